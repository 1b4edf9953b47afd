// A place in a text that the editor and the terminal view both speak of: the offset in the line (a byte,
// or a cell of a UTF-8 screen) and the line's index. Places compare by line first, then by offset.
#pragma once

#include <compare>
#include <cstdint>

struct TextPos {
    int32_t offset = 0;
    int32_t line = 0;
    friend constexpr bool operator==(const TextPos&, const TextPos&) = default;
    friend constexpr std::strong_ordering operator<=>(const TextPos& a, const TextPos& b) {
        if (auto c = a.line <=> b.line; c != 0) return c;
        return a.offset <=> b.offset;
    }
};
