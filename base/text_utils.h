// Small text helpers shared across the program: tab expansion, menu mnemonics, macro names, and
// bounded copies into fixed buffers for the code that builds packets and records byte by byte.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The columns from `column` to the next tab stop, the stops every `tabWidth` columns. A width below 1
// counts as 1 (one column per tab) rather than dividing by zero.
template <std::integral Column>
constexpr Column TabAdvance(Column column, int tabWidth) {
    const Column width = tabWidth < 1 ? Column{1} : static_cast<Column>(tabWidth);
    return width - column % width;
}

// ExpandTabs writes at most this many bytes, and a terminator after them.
inline constexpr std::size_t kExpandTabsMaxBytes = 4001;

// A copy of `line` with each tab replaced by spaces up to the next multiple of `tabWidth` (a width
// below 1 counts as 1). Columns are bytes, which is what they are in code page 932. The result is cut
// to kExpandTabsMaxBytes, never inside a double-byte character: a longer expansion loses its tail
// rather than running past the buffer. Returns the length written; out[length] is the terminator.
std::size_t ExpandTabs(std::string_view line, int tabWidth, std::span<char, kExpandTabsMaxBytes + 1> out);
std::string ExpandTabs(std::string_view line, int tabWidth);
// The same expansion without the length limit, appended to `out`; columns count from the start of
// `text`, not of `out`.
void AppendTabsExpanded(std::string& out, std::string_view text, int tabWidth);

// Removes every "&", and every "(" with the three characters after it (the "(&F)" of a Japanese menu
// text), in place. Double-byte characters are kept whole.
void StripMnemonic(std::string& text);

// True for the bytes of a macro name: "A"-"Z", "0"-"9" and "_".
constexpr bool IsMacroNameChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length up to the first NUL, at most n.
std::size_t BoundedLengthA(const char* s, std::size_t n);
std::size_t BoundedLengthW(const char16_t* s, std::size_t n);
// Copies at most n units of src (fewer at its NUL) and terminates: dest must hold n + 1 units.
// Returns the position of the terminator.
char* CopyBoundedA(char* dest, const char* src, std::size_t n);
char16_t* CopyBoundedW(char16_t* dest, const char16_t* src, std::size_t n);
// Copies src with its NUL and returns the position of that NUL; an empty src writes nothing and
// returns dest.
char* AppendStringA(char* dest, const char* src);
char16_t* AppendStringW(char16_t* dest, const char16_t* src);
// Copies n bytes to pos and advances pos past them.
void AppendBytes(uint8_t*& pos, const void* bytes, std::size_t n);
void AppendBytes(char*& pos, const void* bytes, std::size_t n);
