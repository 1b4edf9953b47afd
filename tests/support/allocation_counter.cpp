/*
 * Replaces the ordinary global new and delete with versions over malloc and free that can count
 * requests or refuse sizes in a range. The scope objects switch this through process-wide atomics,
 * so requests from every thread are affected. Scopes of one kind do not nest: the end of an inner
 * one also disarms the outer.
 */
#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Allocations whose size lies in [g_failFrom, g_failTo] fail while g_failTo is not 0.
std::atomic<std::size_t> g_failFrom{0};
std::atomic<std::size_t> g_failTo{0};

void* Allocate(std::size_t size) noexcept {
    // Counted before the size check, so a refused request counts too.
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t failTo = g_failTo.load(std::memory_order_relaxed);
    if (failTo != 0 && size >= g_failFrom.load(std::memory_order_relaxed) && size <= failTo) return nullptr;
    // malloc(0) may return null, which the throwing forms would take for exhaustion.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace kvtest {

CountAllocations::CountAllocations() {
    g_allocations = 0;
    g_counting = true;
}
CountAllocations::~CountAllocations() { g_counting = false; }
long CountAllocations::Stop() {
    g_counting = false;
    return g_allocations.load();
}

FailAllocations::FailAllocations(std::size_t from, std::size_t to) {
    // The lower bound goes first, because a nonzero g_failTo is what arms the check.
    g_failFrom = from;
    g_failTo = to;
}
FailAllocations::~FailAllocations() { g_failTo = 0; }

}  // namespace kvtest

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
