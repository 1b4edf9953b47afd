// Counts heap allocations through the sanitizers' malloc hook, so a test can tell that code allocates
// nothing without replacing the allocation functions of the whole test program. Without a sanitizer
// runtime there is no hook and the counting tests skip.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace kvtest {

inline std::atomic<bool> g_hookCounting{false};
inline std::atomic<long> g_hookAllocations{0};

inline void CountMallocHook(const volatile void*, std::size_t) {
    if (g_hookCounting.load(std::memory_order_relaxed))
        g_hookAllocations.fetch_add(1, std::memory_order_relaxed);
}
inline void IgnoreFreeHook(const volatile void*) {}

// True once the hook is in place.
inline bool AllocationHookInstalled() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(CountMallocHook, IgnoreFreeHook) != 0;
    return installed;
}

// Counts the allocations made while it lives (or until Stop).
class HookedAllocationCount {
  public:
    HookedAllocationCount() {
        g_hookAllocations = 0;
        g_hookCounting = true;
    }
    ~HookedAllocationCount() { g_hookCounting = false; }
    long Stop() {
        g_hookCounting = false;
        return g_hookAllocations.load();
    }
};

}  // namespace kvtest
