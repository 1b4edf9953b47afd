/*
 * Turns macro source lines into tokens for an interpreter and into colour runs for an editor. A
 * line goes through PrepareMacroLine once, because keywords, names and hex digits are matched in
 * upper case only; NextMacroToken is then called repeatedly with the same pos until it returns
 * MT_END. Punctuation and literals are decoded there, while words and decimal numbers go on to
 * ReadWord, which asks LookupKeyword first. ColorMacroLine takes the raw line and upper-cases its
 * own copy, sharing just the keyword look-up. No state survives between calls: position, text and
 * value belong to the caller.
 */
#include "macro/macro_token.h"

#include "platform/codepage.h"

namespace macro {

namespace {

using platform::codepage::CharLength;
using platform::codepage::IsLeadByte;

constexpr int64_t kLiteralMax = 2147483647;

// Reads past the end as 0, so look-ahead such as pos + 1 needs no bounds check. A real NUL byte
// looks the same, which is why loops also compare the position with size().
uint8_t At(std::string_view s, std::size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }

// Lower-case digits are not accepted; the input must already be upper-cased.
bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsNameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

void SkipBlanks(std::string_view s, std::size_t& pos) {
    while (pos < s.size()) {
        uint8_t c = At(s, pos);
        if (c == ' ' || c == '\t') {
            // The double-byte space (0x81 0x40 in Shift-JIS) counts as a blank, but only as a
            // whole pair.
            ++pos;
        } else if (c == 0x81 && At(s, pos + 1) == 0x40) {
            pos += 2;
        } else {
            break;
        }
    }
}

}  // namespace

uint32_t MacroTokenAttributes(uint32_t token) {
    // Codes 32 to 268 map to table entries 0 to 236, so the range must stay in step with
    // kMacroKeywordCount.
    if (token >= MT_KEYWORD_FIRST && token <= MT_KEYWORD_LAST)
        return MacroKeywordTable[token - MT_KEYWORD_FIRST].attributes;
    switch (token) {
        case MT_END:
        case MT_NAME:
        case MT_INT_NAME:
        case MT_STR_NAME:
        case MT_LINE_INPUT:
            return MTA_STATEMENT;
        default:
            return 0;
    }
}

// The whole run of name characters, up to the length limit, must equal a keyword, so a longer name
// that merely begins with one does not match. Callers rely on pos staying put on failure: they
// then read the same characters as a name.
uint32_t LookupKeyword(std::string_view text, std::size_t& pos) {
    std::size_t end = pos;
    while (end < text.size() && end - pos < kMacroKeywordMaxLength && IsMacroNameChar(At(text, end))) ++end;
    if (end == pos) return MT_UNKNOWN;
    uint32_t token = KeywordToken(text.substr(pos, end - pos));
    if (token == MT_UNKNOWN) return MT_UNKNOWN;
    if (At(text, end) == '$') {
        // The low attribute bit permits a "$" ending. Without it the word is no keyword at all,
        // and ReadWord goes on to read it as a string name.
        if ((MacroTokenAttributes(token) & 1) == 0) return MT_UNKNOWN;
        ++end;
    }
    pos = end;
    return token;
}

std::string PrepareMacroLine(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    bool literal = false;
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        uint8_t c = At(line, i);
        if (c == '\n') break;
        // Both bytes are copied untouched, since a trail byte can have the value of a lower-case
        // letter or of "^" and would otherwise be changed or start an escape.
        if (IsLeadByte(c)) {
            if (i + 1 >= line.size()) break;  // a lead byte that lost its trail byte
            out.push_back(static_cast<char>(c));
            out.push_back(line[i + 1]);
            ++i;
            escaped = false;
            continue;
        }
        if (!literal && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 0x20);
        // An escaped character is copied before the quote tests, so ^" neither opens nor closes a
        // literal. The caret itself stays in the output, because NextMacroToken decodes it later.
        if (escaped) {
            out.push_back(static_cast<char>(c));
            escaped = false;
            continue;
        }
        if (c == '^') {
            escaped = true;
        } else if (c == '"') {
            literal = !literal;
        } else if (c == '\'' && !literal) {
            break;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

namespace {

int64_t Saturate(int64_t v) { return v > kLiteralMax ? kLiteralMax : v; }

// The default case: a keyword, a name, a number, or one skipped character.
uint32_t ReadWord(std::string_view s, std::size_t& pos, std::string& text, int64_t& value) {
    std::size_t start = pos;
    uint32_t token = LookupKeyword(s, pos);
    if (token != MT_UNKNOWN) {
        text.assign(s.substr(start, pos - start));
        // The look-ahead works on copies of the position. Unless the second word completes READ
        // WRITE or LINE INPUT, pos stays right behind the first word; when it does, text still
        // holds only the first.
        std::size_t after = pos;
        SkipBlanks(s, after);
        if (token == kw::READ || token == kw::LINE) {
            std::size_t probe = after;
            uint32_t next = LookupKeyword(s, probe);
            if (token == kw::READ && next == kw::WRITE) {
                pos = probe;
                return MT_READ_WRITE;
            }
            if (token == kw::LINE && next == kw::INPUT) {
                pos = probe;
                return MT_LINE_INPUT;
            }
        }
        // A remark swallows the rest of the line here, since PrepareMacroLine cuts only at the
        // comment quote.
        if (token == kw::REM) {
            pos = s.size();
            return MT_END;
        }
        return token;
    }
    uint8_t c = At(s, pos);
    if (IsNameStart(c)) {
        while (pos < s.size() && IsMacroNameChar(At(s, pos))) ++pos;
        text.assign(s.substr(start, pos - start));
        // The suffix is consumed but left out of text: A$ and A% both give "A" and differ only in
        // the token code.
        uint8_t suffix = At(s, pos);
        if (suffix == '$') {
            ++pos;
            return MT_STR_NAME;
        }
        if (suffix == '%' || suffix == '&') {
            ++pos;
            return MT_INT_NAME;
        }
        return MT_NAME;
    }
    if (IsDigit(c)) {
        int64_t v = 0;
        while (pos < s.size() && IsDigit(At(s, pos))) {
            // Clamping after every digit keeps the 64-bit product from overflowing however long
            // the number is: 2147483650 reaches 214748365, then 2147483650, and is held at
            // 2147483647.
            v = Saturate(v * 10 + (At(s, pos) - '0'));
            ++pos;
        }
        text.assign(s.substr(start, pos - start));
        value = v;
        return MT_INTEGER;
    }
    // Steps over a whole double-byte character, so its trail byte is never read as a token of its
    // own.
    pos += pos < s.size() ? CharLength(s, pos) : 0;
    return MT_UNKNOWN;
}

}  // namespace

uint32_t NextMacroToken(std::string_view s, std::size_t& pos, std::string& text, int64_t& value) {
    text.clear();
    value = 0;
    SkipBlanks(s, pos);
    uint8_t c = At(s, pos);
    // The end is repeatable: pos is left at size(), so a further call returns MT_END again.
    if (pos >= s.size() || c == '\n' || c == '\'') {
        pos = s.size();
        return MT_END;
    }
    switch (c) {
        case '!':
            if (At(s, pos + 1) == '=') {
                pos += 2;
                return MT_NOT_EQUAL;
            }
            return ReadWord(s, pos, text, value);
        case '"': {
            std::size_t i = pos + 1;
            while (true) {
                // An unclosed literal uses up the line and yields MT_UNKNOWN with empty text, not
                // a partial string.
                if (i >= s.size() || At(s, i) == '\n') {
                    pos = s.size();
                    text.clear();
                    return MT_UNKNOWN;
                }
                uint8_t b = At(s, i);
                if (b == '"') {
                    pos = i + 1;
                    return MT_STRING;
                }
                if (IsLeadByte(b) && i + 1 < s.size()) {
                    text.append(s.substr(i, 2));
                    i += 2;
                    continue;
                }
                if (b == '^' && i + 1 < s.size()) {
                    uint8_t n = At(s, i + 1);
                    // Must precede the range tests: "^" is 0x5E and would otherwise decode to the
                    // control byte 0x1E.
                    if (n == '"' || n == '^') {
                        text.push_back(static_cast<char>(n));
                        i += 2;
                        continue;
                    }
                    // Caret notation for control bytes: ^M is 0x4D - 0x40 = 0x0D, and the next
                    // range gives ^m the same result, 0x6D - 0x60. ^@ yields 0, so text may
                    // contain NUL bytes. A caret before a character outside these cases, as in ^1,
                    // is kept as an ordinary character.
                    if (n >= 0x40 && n <= 0x5F) {
                        text.push_back(static_cast<char>(n - 0x40));
                        i += 2;
                        continue;
                    }
                    if (n >= 0x60 && n <= 0x7F) {
                        text.push_back(static_cast<char>(n - 0x60));
                        i += 2;
                        continue;
                    }
                    if (n == '?') {
                        text.push_back('\x7f');
                        i += 2;
                        continue;
                    }
                }
                text.push_back(static_cast<char>(b));
                ++i;
            }
        }
        case '#': ++pos; return MT_HASH;
        case '%': ++pos; return MT_PERCENT;
        case '(': ++pos; return MT_LPAREN;
        case ')': ++pos; return MT_RPAREN;
        case '*': ++pos; return MT_STAR;
        case '+': ++pos; return MT_PLUS;
        case ',': ++pos; return MT_COMMA;
        case '-': ++pos; return MT_MINUS;
        case '/': ++pos; return MT_SLASH;
        case ':': ++pos; return MT_COLON;
        case ';': ++pos; return MT_SEMICOLON;
        case '\\': ++pos; return MT_BACKSLASH;
        case '$': {
            std::size_t probe = pos + 1;
            // INCLUDE must follow the "$" directly, as no blanks are skipped; otherwise the sign
            // is a token by itself.
            if (LookupKeyword(s, probe) == kw::INCLUDE) {
                pos = probe;
                text = "$INCLUDE";
                return MT_DOLLAR_INCLUDE;
            }
            ++pos;
            return MT_DOLLAR;
        }
        case '&': {
            uint8_t h = At(s, pos + 1);
            if (h != 'H' && h != 'h') {
                ++pos;
                return MT_AMPERSAND;
            }
            if (IsHexDigit(At(s, pos + 2))) {
                std::size_t i = pos + 2;
                int64_t v = 0;
                while (i < s.size() && IsHexDigit(At(s, i))) {
                    uint8_t d = At(s, i);
                    // &H1F gives 1, then 1 * 16 + 15 = 31. Large values clamp instead of turning
                    // negative: &HFFFFFFFF becomes 2147483647.
                    v = Saturate(v * 16 + (d <= '9' ? d - '0' : d - 'A' + 10));
                    ++i;
                }
                text.assign(s.substr(pos + 2, i - pos - 2));
                value = v;
                pos = i;
                return MT_INTEGER;
            }
            pos += 2;
            if (pos >= s.size()) return MT_END;
            return ReadWord(s, pos, text, value);
        }
        case '<':
            if (At(s, pos + 1) == '=') {
                pos += 2;
                return MT_LESS_EQUAL;
            }
            if (At(s, pos + 1) == '>') {
                pos += 2;
                return MT_NOT_EQUAL;
            }
            ++pos;
            return MT_LESS;
        case '>':
            if (At(s, pos + 1) == '=') {
                pos += 2;
                return MT_GREATER_EQUAL;
            }
            ++pos;
            return MT_GREATER;
        case '=':
            // "=" and "==" share one token, so a caller cannot tell which was written.
            pos += At(s, pos + 1) == '=' ? 2 : 1;
            return MT_EQUAL;
        default:
            return ReadWord(s, pos, text, value);
    }
}

// Offsets are byte positions in the caller's line, valid because upper-casing never changes a
// length. Text before the first run is normal: X="AB" 'C gives (2, string) and (7, comment), with
// no run for X.
int ColorMacroLine(std::string_view line, int* offsets, int* kinds, int capacity) {
    if (capacity <= 0) return 0;
    // An upper-cased copy for the keyword look-up; trail bytes of double-byte characters stay.
    std::string up(line);
    for (std::size_t i = 0; i < up.size();) {
        std::size_t n = CharLength(up, i);
        if (n == 1 && up[i] >= 'a' && up[i] <= 'z') up[i] = static_cast<char>(up[i] - 0x20);
        i += n;
    }
    int count = 0;
    int current = kColorNormal;
    auto record = [&](std::size_t offset, int kind) {
        current = kind;
        // One slot stays reserved for the end pair. When the arrays are full the scan goes on but
        // further runs are dropped.
        if (count < capacity - 1) {
            offsets[count] = static_cast<int>(offset);
            kinds[count] = kind;
            ++count;
        }
    };
    std::size_t i = 0;
    const std::size_t n = up.size();
    while (i < n) {
        uint8_t c = At(up, i);
        // The escaped character is skipped with its caret, so ^" opens no string and ^' no
        // comment.
        if (c == '^') {
            if (i + 1 >= n) break;
            i += 1 + CharLength(up, i + 1);
        } else if (c == '\'') {
            record(i, kColorComment);
            break;
        } else if (c == '"') {
            // Strings separated by nothing but spaces share one run.
            if (current != kColorString) record(i, kColorString);
            std::size_t j = i + 1;
            while (j < n && At(up, j) != '"') {
                if (At(up, j) == '^')
                    j += j + 1 < n ? 1 + CharLength(up, j + 1) : 1;
                else
                    j += CharLength(up, j);
            }
            // An unclosed string is coloured to the end of the line.
            i = j < n ? j + 1 : n;
        } else if (c == '$') {
            std::size_t probe = i + 1;
            if (LookupKeyword(up, probe) == kw::INCLUDE) {
                record(i, kColorKeyword);
                i = probe;
            } else {
                ++i;
            }
        } else if (IsNameStart(c)) {
            std::size_t probe = i;
            uint32_t token = LookupKeyword(up, probe);
            if (token == kw::REM) {
                record(i, kColorComment);
                break;
            }
            if (token != MT_UNKNOWN) {
                record(i, kColorKeyword);
                i = probe;
            } else {
                // The name is passed over whole, so a keyword spelled inside it is not coloured.
                if (current != kColorNormal) record(i, kColorNormal);
                while (i < n && IsMacroNameChar(At(up, i))) ++i;
            }
        } else if (c == ' ') {
            // A space keeps the current colour and starts no run, unlike a tab, which falls to the
            // last branch.
            ++i;
        } else {
            if (current != kColorNormal) record(i, kColorNormal);
            i += CharLength(up, i);
        }
    }
    offsets[count] = 0;
    kinds[count] = 0;
    return count;
}

}  // namespace macro
