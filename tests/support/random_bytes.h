// Test data that does not compress and is the same for the same seed, so a failing case runs again as
// it failed. The archive tests' size bars and the transfer tests' files were set on these sequences:
// keep them.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace kvtest {

// `size` bytes from `Engine` seeded with `seed`: each draw gives its lowest `kBytesPerDraw` bytes, the
// lowest first, and a last draw only as many as are still wanted. One byte a draw of std::mt19937 is
// the common sequence (the transfer models' pair takes it too); `xfertest::RandomBytes` of the
// transfer tests, whose files run to tens of megabytes, takes eight a draw of std::mt19937_64
// (`RandomBytes64`).
template <typename Engine = std::mt19937, std::size_t kBytesPerDraw = 1>
std::string RandomBytes(std::size_t size, unsigned seed) {
    static_assert(kBytesPerDraw >= 1 && kBytesPerDraw <= sizeof(typename Engine::result_type));
    Engine generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += kBytesPerDraw) {
        const auto word = generator();
        for (std::size_t k = 0; k < kBytesPerDraw && i + k < size; ++k)
            bytes[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return bytes;
}

inline std::string RandomBytes64(std::size_t size, unsigned seed) {
    return RandomBytes<std::mt19937_64, 8>(size, seed);
}

}  // namespace kvtest
