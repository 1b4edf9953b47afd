// Counting and failing allocations for the tests that prove a path allocates nothing, or that it
// survives running out of memory. Linking this library replaces the program's global allocation
// functions; they behave as the standard ones unless a test arms them.
#pragma once

#include <cstddef>

namespace kvtest {

// Counts the allocations made in its scope.
class CountAllocations {
  public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
    // Stops counting; the allocations counted so far.
    long Stop();
};

// Makes allocations of sizes in [from, to] fail in its scope.
class FailAllocations {
  public:
    FailAllocations(std::size_t from, std::size_t to);
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
};

}  // namespace kvtest
