// A property a fuzz target checks: when it fails the process aborts, so libFuzzer keeps the input that
// broke it.
#pragma once

#include <cstdlib>

namespace kvfuzz {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace kvfuzz
