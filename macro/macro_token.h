// The macro tokeniser: line preparation, token codes, the keyword table with its attribute words, and
// the colour runs of an editor line. It knows nothing of the interpreter, so the editor can colour
// with it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_utils.h"

namespace macro {

enum MacroToken : uint32_t {
    MT_END = 0,
    MT_NAME = 1,
    MT_INTEGER = 2,
    MT_STRING = 3,
    MT_PLUS = 5,
    MT_COMMA = 6,
    MT_MINUS = 7,
    MT_UNKNOWN = 8,
    MT_EQUAL = 9,
    MT_NOT_EQUAL = 10,
    MT_GREATER = 11,
    MT_GREATER_EQUAL = 12,
    MT_LESS = 13,
    MT_LESS_EQUAL = 14,
    MT_LPAREN = 15,
    MT_RPAREN = 16,
    MT_SEMICOLON = 17,
    MT_HASH = 18,
    MT_DOLLAR = 19,
    MT_AMPERSAND = 20,
    MT_PERCENT = 21,
    MT_INT_NAME = 22,
    MT_STR_NAME = 23,
    MT_COLON = 24,
    MT_STAR = 25,
    MT_SLASH = 26,
    MT_BACKSLASH = 27,
    MT_KEYWORD_FIRST = 32,
    MT_KEYWORD_LAST = 268,
    MT_READ_WRITE = 269,
    MT_LINE_INPUT = 270,
    // "$INCLUDE" has a code of its own: the keyword table's position 134 belongs to INIFILE, and a
    // shared code would let the loader take "INIFILE" statements for inclusions.
    MT_DOLLAR_INCLUDE = 271,
    MT_COUNT = 272,
};

inline constexpr int kMacroKeywordCount = 237;
inline constexpr std::size_t kMacroKeywordMaxLength = 31;

// Attribute bits of a token code.
inline constexpr uint32_t MTA_KIND = 0x03;
inline constexpr uint32_t MTA_STATEMENT = 0x08;
inline constexpr uint32_t MTA_FUNCTION = 0x10;
inline constexpr uint32_t MTA_PROPERTY = 0x20;
inline constexpr uint32_t MTA_ASSIGN = 0x40;
inline constexpr uint32_t MTA_TERMINAL = 0x80;
inline constexpr uint32_t MTA_SYNC = 0x100;

struct MacroKeyword {
    std::string_view word;
    uint32_t attributes;
};
// Sorted in ascending byte order; entry i is token i + 32.
inline constexpr MacroKeyword MacroKeywordTable[kMacroKeywordCount] = {
#include "macro/macro_keyword_table.inc"
};

// The token of a keyword by its exact upper-case spelling, or MT_UNKNOWN: the range is halved from
// its middle entry on.
constexpr uint32_t KeywordToken(std::string_view word) {
    int lo = 0, hi = kMacroKeywordCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        std::string_view w = MacroKeywordTable[mid].word;
        if (w == word) return MT_KEYWORD_FIRST + static_cast<uint32_t>(mid);
        if (w < word)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return MT_UNKNOWN;
}

// The attribute word of any token code (0 for codes outside the table).
uint32_t MacroTokenAttributes(uint32_t token);

// Keywords the interpreter names.
namespace kw {
#define KV_MACRO_KEYWORD(name) inline constexpr uint32_t name = KeywordToken(#name);
#include "macro/macro_keywords.inc"
#undef KV_MACRO_KEYWORD
}  // namespace kw

// Looks the word at text[pos] up (an upper-cased line): a keyword token with pos moved past it (and
// past a "$" the keyword's kind allows), or MT_UNKNOWN with pos unchanged.
uint32_t LookupKeyword(std::string_view text, std::size_t& pos);

// One source line made ready for the tokeniser: upper case outside literals, cut at a comment quote,
// at a line feed and before a lead byte that has lost its trail byte.
std::string PrepareMacroLine(std::string_view line);

// The next token of a prepared line from pos. `text` gets a name, a literal's decoded bytes or the
// digits; `value` a number (saturated at 2147483647).
uint32_t NextMacroToken(std::string_view line, std::size_t& pos, std::string& text, int64_t& value);

// The colour runs of one editor line: (offset, kind) pairs, kinds 1 normal, 4 comment, 5 keyword,
// 6 string, ended by (0, 0). At most `capacity` entries are written, the end pair included: a line
// that needs more runs keeps its first capacity - 1. Returns the number of runs (without the end).
inline constexpr int kColorNormal = 1;
inline constexpr int kColorComment = 4;
inline constexpr int kColorKeyword = 5;
inline constexpr int kColorString = 6;
int ColorMacroLine(std::string_view line, int* offsets, int* kinds, int capacity);

}  // namespace macro
