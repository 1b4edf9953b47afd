/*
 * Expands tabs and strips menu mnemonics in code page 932 text, and copies strings and raw bytes
 * into buffers the caller has sized. The text functions step over double-byte characters where a
 * trail byte could be mistaken for a character of its own. The copy functions share templates for
 * char and char16_t and return or advance the write position, so that calls can be chained.
 */
#include "base/text_utils.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

std::size_t ExpandTabs(std::string_view line, int tabWidth, std::span<char, kExpandTabsMaxBytes + 1> out) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < line.size() && n < kExpandTabsMaxBytes) {
        uint8_t b = static_cast<uint8_t>(line[i]);
        if (b == '\t') {
            // At column 5 with width 8 the stop is 8, so three spaces are written. At column 4000
            // it would be 4008 and is cut to 4001, leaving the last element for the terminator.
            const std::size_t stop = std::min(n + TabAdvance(n, tabWidth), kExpandTabsMaxBytes);
            std::memset(out.data() + n, ' ', stop - n);
            n = stop;
            ++i;
        } else if (platform::codepage::CharLength(line, i) == 2) {
            if (n + 2 > kExpandTabsMaxBytes) break;  // the character would be cut in half
            out[n++] = line[i];
            out[n++] = line[i + 1];
            i += 2;
        } else {
            out[n++] = line[i++];
        }
    }
    out[n] = '\0';
    return n;
}

std::string ExpandTabs(std::string_view line, int tabWidth) {
    char buffer[kExpandTabsMaxBytes + 1];
    std::size_t n = ExpandTabs(line, tabWidth, buffer);
    return std::string(buffer, n);
}

void AppendTabsExpanded(std::string& out, std::string_view text, int tabWidth) {
    // A tab is never the second byte of a double-byte character, so bytes can be taken one by one.
    std::size_t column = 0;
    for (const char c : text) {
        if (c == '\t') {
            const std::size_t n = TabAdvance(column, tabWidth);
            out.append(n, ' ');
            column += n;
        } else {
            out.push_back(c);
            ++column;
        }
    }
}

// Compacts the text in place: out never passes i, so a write cannot reach a byte that is still to
// be read.
void StripMnemonic(std::string& text) {
    auto charLength = [&](std::size_t i) { return platform::codepage::CharLength(text, i); };
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            ++i;
        } else if (text[i] == '(') {
            // The "(" and the three characters after it, as far as the text goes.
            ++i;
            // Counts characters, not bytes, so a double-byte one is skipped whole. In "File(&F)"
            // the three are "&", "F" and ")", which leaves "File".
            for (int k = 0; k < 3 && i < text.size(); ++k) i += charLength(i);
        } else {
            std::size_t len = charLength(i);
            for (std::size_t k = 0; k < len; ++k) text[out++] = text[i++];
        }
    }
    text.resize(out);
}

namespace {

template <typename Char>
std::size_t BoundedLength(const Char* s, std::size_t n) {
    // The count is tested before the unit is read, so a source that fills all n units needs no
    // NUL.
    std::size_t len = 0;
    while (len < n && s[len] != Char{}) ++len;
    return len;
}

template <typename Char>
Char* CopyBounded(Char* dest, const Char* src, std::size_t n) {
    std::size_t len = BoundedLength(src, n);
    std::memcpy(dest, src, len * sizeof(Char));
    dest[len] = Char{};
    return dest + len;
}

template <typename Char>
Char* AppendString(Char* dest, const Char* src) {
    // Nothing is written here, not even a NUL, so dest keeps whatever it held. In a chain that is
    // the terminator left by the call before.
    if (src[0] == Char{}) return dest;
    std::size_t len = 0;
    while (src[len] != Char{}) ++len;
    std::memcpy(dest, src, (len + 1) * sizeof(Char));
    return dest + len;
}

}  // namespace

std::size_t BoundedLengthA(const char* s, std::size_t n) {
    return BoundedLength(s, n);
}
std::size_t BoundedLengthW(const char16_t* s, std::size_t n) {
    return BoundedLength(s, n);
}
char* CopyBoundedA(char* dest, const char* src, std::size_t n) {
    return CopyBounded(dest, src, n);
}
char16_t* CopyBoundedW(char16_t* dest, const char16_t* src, std::size_t n) {
    return CopyBounded(dest, src, n);
}
char* AppendStringA(char* dest, const char* src) {
    return AppendString(dest, src);
}
char16_t* AppendStringW(char16_t* dest, const char16_t* src) {
    return AppendString(dest, src);
}

// Advances the caller's own pointer, so successive calls lay fields end to end. No terminator is
// added and no room is checked: the caller must provide n bytes.
void AppendBytes(uint8_t*& pos, const void* bytes, std::size_t n) {
    if (n == 0) return;  // memcpy from a null pointer is undefined even for no bytes
    std::memcpy(pos, bytes, n);
    pos += n;
}

void AppendBytes(char*& pos, const void* bytes, std::size_t n) {
    if (n == 0) return;
    std::memcpy(pos, bytes, n);
    pos += n;
}
