// The built-in functions on strings, numbers and dates. Text is code page 932: the "character"
// functions count a double-byte character as one, the "B" functions count bytes. Dates are seconds
// since 1970 and their fields those of local time; month and day names are English whatever the
// locale, since macros compare and store them.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "base/strings.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_token.h"
#include "platform/codepage.h"

namespace macro {

namespace {

namespace fn {
// Numeric ids of the built-in names, fixed at compile time, so CallStringFunction and
// CallDateFunction pick a function by comparing the token `t` with integers rather than with text.
// A new function needs an id here and a branch in one of those two. TRUE, FALSE, STRING and TIME
// have no id here because their branches test the `kw` constants.
inline constexpr uint32_t ASC = LibraryKeyword("ASC");
inline constexpr uint32_t CHR = LibraryKeyword("CHR");
inline constexpr uint32_t CINT = LibraryKeyword("CINT");
inline constexpr uint32_t CLNG = LibraryKeyword("CLNG");
inline constexpr uint32_t CSTR = LibraryKeyword("CSTR");
inline constexpr uint32_t CTIME = LibraryKeyword("CTIME");
inline constexpr uint32_t DATE = LibraryKeyword("DATE");
inline constexpr uint32_t DATESERIAL = LibraryKeyword("DATESERIAL");
inline constexpr uint32_t DATEVALUE = LibraryKeyword("DATEVALUE");
inline constexpr uint32_t DAY = LibraryKeyword("DAY");
inline constexpr uint32_t FORMAT = LibraryKeyword("FORMAT");
inline constexpr uint32_t HEX = LibraryKeyword("HEX");
inline constexpr uint32_t HOUR = LibraryKeyword("HOUR");
inline constexpr uint32_t INSTR = LibraryKeyword("INSTR");
inline constexpr uint32_t INSTRB = LibraryKeyword("INSTRB");
inline constexpr uint32_t LCASE = LibraryKeyword("LCASE");
inline constexpr uint32_t LEFT = LibraryKeyword("LEFT");
inline constexpr uint32_t LEFTB = LibraryKeyword("LEFTB");
inline constexpr uint32_t LEN = LibraryKeyword("LEN");
inline constexpr uint32_t LENB = LibraryKeyword("LENB");
inline constexpr uint32_t LTRIM = LibraryKeyword("LTRIM");
inline constexpr uint32_t MID = LibraryKeyword("MID");
inline constexpr uint32_t MIDB = LibraryKeyword("MIDB");
inline constexpr uint32_t MINUTE = LibraryKeyword("MINUTE");
inline constexpr uint32_t MONTH = LibraryKeyword("MONTH");
inline constexpr uint32_t NOW = LibraryKeyword("NOW");
inline constexpr uint32_t RIGHT = LibraryKeyword("RIGHT");
inline constexpr uint32_t RIGHTB = LibraryKeyword("RIGHTB");
inline constexpr uint32_t RTRIM = LibraryKeyword("RTRIM");
inline constexpr uint32_t SECOND = LibraryKeyword("SECOND");
inline constexpr uint32_t SPACE = LibraryKeyword("SPACE");
inline constexpr uint32_t STR = LibraryKeyword("STR");
inline constexpr uint32_t TIMESERIAL = LibraryKeyword("TIMESERIAL");
inline constexpr uint32_t TIMEVALUE = LibraryKeyword("TIMEVALUE");
inline constexpr uint32_t TRIM = LibraryKeyword("TRIM");
inline constexpr uint32_t UCASE = LibraryKeyword("UCASE");
inline constexpr uint32_t VAL = LibraryKeyword("VAL");
inline constexpr uint32_t WEEKDAY = LibraryKeyword("WEEKDAY");
inline constexpr uint32_t YEAR = LibraryKeyword("YEAR");
}  // namespace fn

using platform::codepage::CharLength;
using platform::codepage::IsLeadByte;

// The part of a string the character functions look at.
constexpr std::size_t kLookedAt = 255;

// At most the first `n` bytes of s. It counts bytes, not characters, and a string shorter than `n`
// comes back whole.
std::string_view Head(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

// Byte offset of character `index` (0-based) of s; s.size() when s has fewer characters.
std::size_t CharOffset(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    while (index > 0 && i < s.size()) {
        // Steps over one whole character. Callers pass the result to substr, which throws past the
        // end, so this relies on CharLength never reaching beyond s.size(), even when a lead byte
        // is the last byte.
        i += CharLength(s, i);
        --index;
    }
    return i;
}

// Characters have to be counted from the front: a trail byte can have the value of a lead byte or
// an ASCII letter, so a position in the middle says nothing about where a character starts. "A日"
// is 3 bytes and gives 2.
std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += CharLength(s, i)) ++n;
    return n;
}

// The 1-based character number of the character at byte offset `offset` (a character boundary).
std::size_t CharNumberAt(std::string_view s, std::size_t offset) { return CharCount(s.substr(0, offset)) + 1; }

// Works on Unicode values, by a fixed distance for each block. A value with no capital here comes
// back unchanged, which is how MapCase sees that there is nothing to do.
char16_t UpperOf(char16_t c) {
    if (c >= u'a' && c <= u'z') return c - 0x20;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;                  // full-width Latin
    // U+03C2, the final sigma, is left out because 0x20 below it lies U+03A2, which is not
    // assigned.
    if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return c - 0x20;   // Greek
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;                  // Cyrillic
    // This row sits 0x50 above its capitals, unlike the main Cyrillic letters: U+0451 becomes
    // U+0401.
    if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
    if (c >= 0x2170 && c <= 0x217F) return c - 0x10;                  // small Roman numerals
    return c;
}

// The mirror of UpperOf, block by block. The ranges and exceptions of the two must stay matched,
// or UCASE and LCASE would no longer cover the same letters.
char16_t LowerOf(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 0x20;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    // U+03A2 is the unassigned gap among the Greek capitals; adding 0x20 would turn it into a
    // final sigma.
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c >= 0x2160 && c <= 0x216F) return c + 0x10;
    return c;
}

// Case mapping character by character: single bytes only for ASCII letters (half-width katakana
// have no case), double-byte characters through their Unicode letter where the mapped letter has a
// code page 932 form of its own; anything else stays as it is.
std::string MapCase(std::string_view s, bool upper) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = CharLength(s, i);
        // Taken as unsigned because a plain char may be signed: a lead byte such as 0x93 would
        // otherwise be sign-extended and spoil the code built by the shift below.
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (n == 1) {
            char c = s[i];
            if (upper && b >= 'a' && b <= 'z') c = static_cast<char>(b - 0x20);
            if (!upper && b >= 'A' && b <= 'Z') c = static_cast<char>(b + 0x20);
            out.push_back(c);
        } else {
            // Reads a second byte without a check, so it depends on CharLength giving more than 1
            // only when that byte is present.
            const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(s[i + 1]));
            const char16_t u = platform::codepage::CharToUtf16(code);
            const char16_t m = upper ? UpperOf(u) : LowerOf(u);
            uint16_t mapped = code;
            if (u != 0 && m != u) {
                uint16_t c = platform::codepage::Utf16ToChar(m);
                // Accepts the mapped letter only if it is a double-byte code that converts back to
                // the same Unicode letter, which keeps out a substitute character. Full-width ａ,
                // 0x8281, goes to U+FF41, then U+FF21, then 0x8260. Since a double-byte character
                // is replaced only by another, the byte length of the string never changes.
                if (c > 0xFF && platform::codepage::CharToUtf16(c) == m) mapped = c;
            }
            out.push_back(static_cast<char>(mapped >> 8));
            out.push_back(static_cast<char>(mapped & 0xFF));
        }
        i += n;
    }
    return out;
}

// Leading white space and a sign, then digits of the base, as a signed 32-bit value that saturates.
int64_t ReadNumber(std::string_view s, int base) {
    // The text need not be a number as a whole: reading stops at the first character that is no
    // digit of the base, and text with no digits gives 0. Hexadecimal letters count only as
    // capitals, so MacroVal raises the text first.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // The magnitude may be one larger below zero, as in a 32-bit integer: "-2147483648" is exact,
    // while "2147483648" becomes 2147483647.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (d >= base) break;
        // Clamped at every digit, not at the end. v never exceeds 2^31 before the multiplication,
        // so a digit string of any length cannot overflow the 64 bits.
        v = std::min(v * base + d, limit);
    }
    return negative ? -v : v;
}

// Splits a date into local fields, into a tm the caller owns. It returns false when the library
// cannot represent the date, and the callers must then not use the fields.
bool LocalFields(int64_t date, std::tm& tm) {
    std::time_t t = static_cast<std::time_t>(date);
    return localtime_r(&t, &tm) != nullptr;
}

// Local fields to a date; tm_isdst is left for the library to find.
bool FromFields(std::tm tm, int64_t& out) {
    // tm is a copy, so mktime may normalise it without touching the caller's fields. The -1
    // matters when the fields came from localtime_r and were then changed: the old daylight-saving
    // flag may not suit the new time.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // -1 is how mktime reports failure; `out` keeps its old value then.
    if (t == static_cast<std::time_t>(-1)) return false;
    out = static_cast<int64_t>(t);
    return true;
}

// Exactly two digits with a leading zero, for fields from 0 to 99: 5 gives "05". From a larger
// number only the last two digits would remain.
void Append2(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// Decimal without padding or grouping, independent of the locale. The longest 64-bit value takes
// 20 characters with its sign, so the buffer suffices and the result of to_chars needs no check.
void AppendNumber(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Indexed by tm_mon, which counts from 0, and the weekday table below by tm_wday, where 0 is
// Sunday; the order of the entries is therefore fixed.
constexpr const char* kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// 日 月 火 水 木 金 土
constexpr const char* kWeekdayKanji[7] = {"\x93\xFA", "\x8C\x8E", "\x89\xCE", "\x90\x85",
                                          "\x96\xD8", "\x8B\xE0", "\x93\x79"};

// For branches that read their last argument with EvaluateExpression instead of ReadArguments: it
// checks that nothing follows the argument. The token is only looked at, so p still points to it
// afterwards.
bool ListEndsHere(const uint32_t* p) { return *p == MT_END || *p == MT_RPAREN || *p == kw::ELSE; }

// Folds ASCII letters only and ignores the locale, which is enough for the English format names it
// is compared with.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 0x20);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 0x20);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Builds the text for FORMAT. The name is matched without regard to case, and an empty one means
// "General Date". An unknown name falls through all the branches and gives an empty string, as
// does a date that has no local fields; neither is reported as an error.
std::string MacroFormatDate(int64_t date, std::string_view name) {
    std::tm tm{};
    if (!LocalFields(date, tm)) return {};
    const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
    std::string out;
    auto time_hms = [&] {
        Append2(out, tm.tm_hour);
        out.push_back(':');
        Append2(out, tm.tm_min);
        out.push_back(':');
        Append2(out, tm.tm_sec);
    };
    // Month and day are padded here, giving "2024/03/05 09:05:07", while "Short Date" writes the
    // same day as "2024/3/5".
    if (name.empty() || SameNoCase(name, "General Date")) {
        AppendNumber(out, year);
        out.push_back('/');
        Append2(out, month);
        out.push_back('/');
        Append2(out, day);
        out.push_back(' ');
        time_hms();
    } else if (SameNoCase(name, "Long Date")) {
        AppendNumber(out, year);
        // The space after each sign is part of the result: "2024年 3月 5日 火曜日". It also ends the hex
        // escape, which would swallow a hexadecimal digit placed directly behind it.
        out += "\x94\x4E ";  // 年
        AppendNumber(out, month);
        out += "\x8C\x8E ";  // 月
        AppendNumber(out, day);
        out += "\x93\xFA ";  // 日
        out += kWeekdayKanji[tm.tm_wday];
        out += "\x97\x6A\x93\xFA";  // 曜日
    } else if (SameNoCase(name, "Medium Date")) {
        AppendNumber(out, year);
        out.push_back('/');
        out += kMonthAbbreviations[tm.tm_mon];
        out.push_back('/');
        AppendNumber(out, day);
    } else if (SameNoCase(name, "Short Date")) {
        AppendNumber(out, year);
        out.push_back('/');
        AppendNumber(out, month);
        out.push_back('/');
        AppendNumber(out, day);
    } else if (SameNoCase(name, "Long Time")) {
        time_hms();
    } else if (SameNoCase(name, "Medium Time")) {
        // Hours 0 and 12 are both shown as 12, and AM or PM tells them apart: 00:05 gives "12:05
        // AM", 12:05 gives "12:05 PM" and 13:05 gives "01:05 PM".
        const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        Append2(out, h12);
        out.push_back(':');
        Append2(out, tm.tm_min);
        out += tm.tm_hour < 12 ? " AM" : " PM";
    } else if (SameNoCase(name, "Short Time")) {
        Append2(out, tm.tm_hour);
        out.push_back(':');
        Append2(out, tm.tm_min);
    }
    return out;
}

// Raises the ASCII letters in a copy, so that "&h1f" is found and read like "&H1F". Bytes inside
// double-byte characters may change too, but the copy is used only to find the prefix and read
// digits, and is then dropped.
int64_t MacroVal(std::string_view text) {
    std::string up(text);
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    // The prefix may stand anywhere and whatever precedes it is ignored: "x&H1F" gives 31. Without
    // it the text is read as decimal from its start, so "12abc" gives 12.
    const std::size_t hex = up.find("&H");
    if (hex != std::string::npos) return ReadNumber(std::string_view(up).substr(hex + 2), 16);
    return ReadNumber(up, 10);
}

int MacroDateSerial(int64_t year, int64_t month, int64_t day, int64_t& out) {
    // Two-digit years: 70 to 99 become 1970 to 1999, and 0 to 38 become 2000 to 2038. Years 39 to
    // 69 belong to neither span, stay as they are and are refused by the range check below.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 38)
        year += 2000;
    // The day is checked against 31 whatever the month. mktime carries the excess over, so 30
    // February 2023 becomes 2 March 2023.
    if (year < 1970 || year > 2038 || month < 1 || month > 12 || day < 1 || day > 31) return IDS_ARG_OUT_OF_RANGE;
    // The time fields stay zero, so the result is local midnight at the start of that day.
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    return FromFields(tm, out) ? 0 : IDS_ARG_OUT_OF_RANGE;
}

int MacroTimeSerial(int64_t hour, int64_t minute, int64_t second, int64_t today, int64_t& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return IDS_ARG_OUT_OF_RANGE;
    std::tm tm{};
    // The day is taken from `today`, which may be any moment of it; only the time of day is
    // replaced. Going through local fields keeps the result on the local calendar day.
    if (!LocalFields(today, tm)) return IDS_ARG_OUT_OF_RANGE;
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    return FromFields(tm, out) ? 0 : IDS_ARG_OUT_OF_RANGE;
}

// Reads the text as a date with a time, then drops the time. This goes through local fields
// because local midnight is generally not a multiple of 86400 seconds. An error code from
// MacroDateFromText is passed on unchanged.
int MacroDateValue(std::string_view text, int64_t now, int64_t& out) {
    int64_t d = 0;
    int r = MacroDateFromText(text, now, d);
    if (r) return r;
    std::tm tm{};
    if (!LocalFields(d, tm)) return IDS_ARG_OUT_OF_RANGE;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    return FromFields(tm, out) ? 0 : IDS_ARG_OUT_OF_RANGE;
}

// Returns 0 on success, an IDS_ code on an error, or kMacroNotMine when `t` belongs to no branch
// here. p is the caller's own position and moves on as arguments are read. Only out.text or
// out.value is filled, and out.type is never set here. Several branches append to `out` or return
// without writing to it, so it must arrive with empty text and a zero value.
int CMacroInterpreter::CallStringFunction(uint32_t t, const uint32_t*& p, MacroValue& out) {
    MacroValue a[3];
    int r = 0;
    auto bounded = [](int64_t n, int64_t lo, int64_t hi) { return n >= lo && n <= hi; };

    // No argument list is read for these two, so p does not move.
    if (t == kw::TRUE || t == kw::FALSE) {
        out.value = t == kw::TRUE ? -1 : 0;
        return 0;
    }
    if (t == fn::LEN || t == fn::LENB) {
        if ((r = ReadArguments(p, "s", a))) return r;
        out.value = static_cast<int64_t>(t == fn::LEN ? CharCount(a[0].text) : a[0].text.size());
        return 0;
    }
    if (t == fn::LEFT || t == fn::LEFTB || t == fn::RIGHT || t == fn::RIGHTB) {
        if ((r = ReadArguments(p, "si", a))) return r;
        if (!bounded(a[1].value, 0, 255)) return IDS_ARG_OUT_OF_RANGE;
        const std::size_t n = static_cast<std::size_t>(a[1].value);
        std::string_view s = a[0].text;
        if (t == fn::LEFT) {
            // n is at most 255, but it counts characters, which could take up to 510 bytes; the
            // cut keeps the result within 255 bytes. LEFTB needs no such cut because its n already
            // counts bytes.
            s = Head(s, kLookedAt);
            out.text.assign(s.substr(0, CharOffset(s, n)));
        } else if (t == fn::LEFTB) {
            out.text.assign(Head(s, n));
        } else if (t == fn::RIGHT) {
            const std::size_t count = CharCount(s);
            // The end can only be found by counting from the front: for "A日月" and 1, count is 3,
            // two characters are skipped, which is 3 bytes, and "月" is left. When n is not less
            // than the count, the offset is 0 and the whole string is returned.
            out.text.assign(s.substr(CharOffset(s, count > n ? count - n : 0)));
        } else {
            out.text.assign(s.substr(s.size() > n ? s.size() - n : 0));
        }
        return 0;
    }
    if (t == fn::MID || t == fn::MIDB) {
        if ((r = ReadArguments(p, "siI", a))) return r;
        // The third argument may be left out; a[2] then does not hold an integer, and 255, the
        // largest length allowed, stands for the rest.
        const int64_t start = a[1].value, length = a[2].type == MVT_INTEGER ? a[2].value : 255;
        // MID accepts a start of 0 and gives an empty string for it, whereas MIDB treats 0 as out
        // of range.
        if (!bounded(start, t == fn::MID ? 0 : 1, 255) || !bounded(length, 0, 255)) return IDS_ARG_OUT_OF_RANGE;
        std::string_view s = a[0].text;
        if (start == 0 || length == 0) return 0;
        if (t == fn::MID) {
            s = Head(s, kLookedAt);
            // Both offsets count characters, the second from where the first ended. For "日A月" with
            // start 2 and length 2, `from` is 2 and `to` is 2 + 3 = 5, which gives "A月". A start
            // behind the end makes both equal to the size and the result empty.
            const std::size_t from = CharOffset(s, static_cast<std::size_t>(start - 1));
            const std::size_t to = from + CharOffset(s.substr(from), static_cast<std::size_t>(length));
            out.text.assign(s.substr(from, to - from));
        } else if (static_cast<std::size_t>(start) <= s.size()) {
            out.text.assign(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
        }
        return 0;
    }
    if (t == fn::INSTR || t == fn::INSTRB) {
        // The start is there when the first argument is an integer.
        MacroValue first;
        // The first argument decides the form of the call, so it is read alone before
        // ReadArguments can be given a fixed pattern for the others.
        if ((r = EvaluateExpression(p, first, 1))) return r;
        int64_t start = 1;
        if (first.type == MVT_INTEGER) {
            start = first.value;
            if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
            ++p;
            if ((r = ReadArguments(p, "ss", a))) return r;
        } else {
            if (first.type != MVT_STRING) return first.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
            a[0] = std::move(first);
            if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
            ++p;
            if ((r = ReadArguments(p, "s", a + 1))) return r;
        }
        if (!bounded(start, 1, 255)) return IDS_ARG_OUT_OF_RANGE;
        const std::string_view s = Head(a[0].text, kLookedAt), needle = a[1].text;
        out.value = 0;
        // An empty needle would match at once at the start position; here it counts as not found
        // and gives 0.
        if (needle.empty()) return 0;
        if (t == fn::INSTRB) {
            // Start and result are byte numbers from 1. A start beyond the string is harmless, as
            // find then reports no match. For "日月" and "月" this gives 3, where INSTR gives 2.
            const std::size_t at = s.find(needle, static_cast<std::size_t>(start - 1));
            if (at != std::string_view::npos) out.value = static_cast<int64_t>(at + 1);
            return 0;
        }
        // Only a match that starts on a character counts: a trail byte is no place to begin.
        for (std::size_t i = CharOffset(s, static_cast<std::size_t>(start - 1)); i < s.size(); i += CharLength(s, i)) {
            if (s.substr(i, needle.size()) == needle) {
                out.value = static_cast<int64_t>(CharNumberAt(s, i));
                break;
            }
        }
        return 0;
    }
    if (t == fn::LTRIM || t == fn::RTRIM || t == fn::TRIM || t == fn::UCASE || t == fn::LCASE) {
        if ((r = ReadArguments(p, "s", a))) return r;
        if (t == fn::LTRIM)
            out.text = TrimLeftBlanks(a[0].text);
        else if (t == fn::RTRIM)
            out.text = TrimRightBlanks(a[0].text);
        else if (t == fn::TRIM)
            out.text = TrimLeftBlanks(TrimRightBlanks(a[0].text));
        else
            out.text = MapCase(a[0].text, t == fn::UCASE);
        return 0;
    }
    if (t == fn::SPACE) {
        if ((r = ReadArguments(p, "i", a))) return r;
        // Tested before the string is built, so a huge count is refused without allocating. Zero
        // or a negative count is no error and gives an empty string.
        if (a[0].value > static_cast<int64_t>(kMacroMaxStringBytes)) return IDS_MACRO_FAILED;
        if (a[0].value > 0) out.text.assign(static_cast<std::size_t>(a[0].value), ' ');
        return 0;
    }
    if (t == kw::STRING) {
        // The byte may be given as a number or as a string: the second argument is read as it comes.
        if ((r = EvaluateExpression(p, a[0], 1))) return r;
        if (a[0].type != MVT_INTEGER) return a[0].type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
        if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
        ++p;
        if ((r = EvaluateExpression(p, a[1], 1))) return r;
        if (!ListEndsHere(p)) return IDS_SYNTAX_ERROR;
        char c;
        if (a[1].type == MVT_INTEGER) {
            // Only the low byte of the number is used: 321 is 0x141 and repeats 0x41, "A".
            c = static_cast<char>(static_cast<uint64_t>(a[1].value) & 0xFF);
        } else if (a[1].type == MVT_STRING) {
            if (a[1].text.empty()) return IDS_ARG_OUT_OF_RANGE;
            c = a[1].text[0];
        } else {
            return IDS_SYNTAX_ERROR;
        }
        if (a[0].value > static_cast<int64_t>(kMacroMaxStringBytes)) return IDS_MACRO_FAILED;
        if (a[0].value > 0) out.text.assign(static_cast<std::size_t>(a[0].value), c);
        return 0;
    }
    if (t == fn::ASC) {
        if ((r = ReadArguments(p, "s", a))) return r;
        const std::string& s = a[0].text;
        if (s.empty()) return IDS_ARG_OUT_OF_RANGE;
        // A double-byte character gives lead * 256 + trail, so 日 (0x93FA) is 37882. A single byte
        // is taken as signed, which makes half-width katakana negative: 0xB1 gives -79. CHR
        // accepts such values.
        if (CharLength(s, 0) == 2)
            out.value = static_cast<uint8_t>(s[0]) * 256 + static_cast<uint8_t>(s[1]);
        else
            out.value = static_cast<int8_t>(s[0]);
        return 0;
    }
    if (t == fn::CHR) {
        if ((r = ReadArguments(p, "i", a))) return r;
        const int64_t n = a[0].value;
        // Negative numbers come this way too and are reduced to their low byte: -79 gives 0xB1,
        // the reverse of ASC. Zero gives an empty string rather than a zero byte.
        if (n < 256) {
            const char c = static_cast<char>(static_cast<uint64_t>(n) & 0xFF);
            if (c != 0) out.text.assign(1, c);
            return 0;
        }
        // A larger number must fit in two bytes and have a valid lead byte as its upper half; the
        // lower half is not examined.
        if (n > 0xFFFF || !IsLeadByte(static_cast<uint8_t>(n >> 8))) return IDS_ARG_OUT_OF_RANGE;
        out.text.push_back(static_cast<char>(n >> 8));
        out.text.push_back(static_cast<char>(n & 0xFF));
        return 0;
    }
    if (t == fn::STR || t == fn::HEX) {
        if ((r = ReadArguments(p, "i", a))) return r;
        char buf[24];
        auto res = t == fn::STR ? std::to_chars(buf, buf + sizeof buf, a[0].value)
                                : std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(a[0].value), 16);
        out.text.assign(buf, res.ptr);
        // to_chars writes hexadecimal letters in lower case, so they are raised here.
        if (t == fn::HEX)
            for (char& c : out.text)
                if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 0x20);
        return 0;
    }
    if (t == fn::CSTR || t == fn::CINT || t == fn::CLNG || t == fn::CTIME) {
        MacroValue x;
        // These conversions take a string, an integer or a date, so the argument is read as it
        // comes and its type tested in each branch, with ListEndsHere making sure it is the only
        // one.
        if ((r = EvaluateExpression(p, x, 1))) return r;
        if (!ListEndsHere(p)) return IDS_SYNTAX_ERROR;
        if (t == fn::CSTR) {
            if (x.type == MVT_STRING)
                out.text = std::move(x.text);
            else if (x.type == MVT_INTEGER)
                AppendNumber(out.text, x.value);
            else if (x.type == MVT_DATE)
                out.text = MacroDateText(x.value);
            else
                return IDS_SYNTAX_ERROR;
            return 0;
        }
        if (t == fn::CTIME) {
            if (x.type == MVT_STRING) return MacroDateFromText(x.text, static_cast<int64_t>(std::time(nullptr)), out.value);
            if (x.type != MVT_INTEGER && x.type != MVT_DATE) return IDS_SYNTAX_ERROR;
            out.value = x.value;
            return 0;
        }
        // A string goes through MacroVal, so "&H1F" is understood and text without digits gives 0,
        // not an error. A date gives its seconds since 1970.
        if (x.type == MVT_STRING)
            out.value = MacroVal(x.text);
        else if (x.type == MVT_INTEGER || x.type == MVT_DATE)
            out.value = x.value;
        else
            return IDS_SYNTAX_ERROR;
        return 0;
    }
    if (t == fn::VAL) {
        if ((r = ReadArguments(p, "s", a))) return r;
        out.value = MacroVal(a[0].text);
        return 0;
    }
    if (t == fn::FORMAT) {
        // The format name may be left out; a[1].text is then empty, which MacroFormatDate reads as
        // "General Date".
        if ((r = ReadArguments(p, "dS", a))) return r;
        out.text = MacroFormatDate(a[0].value, a[1].text);
        return 0;
    }
    return kMacroNotMine;
}

// Follows the same rules for the return code, p and `out` as CallStringFunction.
int CMacroInterpreter::CallDateFunction(uint32_t t, const uint32_t*& p, MacroValue& out) {
    MacroValue a[3];
    int r = 0;
    // The clock is read once, so that all fields of one result come from the same moment. DATE and
    // TIME are two calls, however, and may fall on either side of midnight.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (t == fn::NOW) {
        out.value = now;
        return 0;
    }
    if (t == fn::DATE || t == kw::TIME) {
        std::tm tm{};
        if (!LocalFields(now, tm)) return IDS_ARG_OUT_OF_RANGE;
        std::string& s = out.text;
        // DATE and TIME return text, not a date value: "2024-03-05" and "09:05:07". The fixed
        // widths make such texts sort in order of time.
        if (t == fn::DATE) {
            AppendNumber(s, tm.tm_year + 1900);
            s.push_back('-');
            Append2(s, tm.tm_mon + 1);
            s.push_back('-');
            Append2(s, tm.tm_mday);
        } else {
            Append2(s, tm.tm_hour);
            s.push_back(':');
            Append2(s, tm.tm_min);
            s.push_back(':');
            Append2(s, tm.tm_sec);
        }
        return 0;
    }
    if (t == fn::YEAR || t == fn::MONTH || t == fn::DAY || t == fn::HOUR || t == fn::MINUTE || t == fn::SECOND ||
        t == fn::WEEKDAY) {
        if ((r = ReadArguments(p, "d", a))) return r;
        std::tm tm{};
        if (!LocalFields(a[0].value, tm)) return IDS_ARG_OUT_OF_RANGE;
        if (t == fn::YEAR) out.value = tm.tm_year + 1900;
        if (t == fn::MONTH) out.value = tm.tm_mon + 1;
        if (t == fn::DAY) out.value = tm.tm_mday;
        if (t == fn::HOUR) out.value = tm.tm_hour;
        if (t == fn::MINUTE) out.value = tm.tm_min;
        if (t == fn::SECOND) out.value = tm.tm_sec;
        // Counted from 1 for Sunday to 7 for Saturday, while tm_wday starts at 0.
        if (t == fn::WEEKDAY) out.value = tm.tm_wday + 1;
        return 0;
    }
    if (t == fn::DATESERIAL || t == fn::TIMESERIAL) {
        if ((r = ReadArguments(p, "iii", a))) return r;
        return t == fn::DATESERIAL ? MacroDateSerial(a[0].value, a[1].value, a[2].value, out.value)
                                   : MacroTimeSerial(a[0].value, a[1].value, a[2].value, now, out.value);
    }
    if (t == fn::DATEVALUE || t == fn::TIMEVALUE) {
        if ((r = ReadArguments(p, "s", a))) return r;
        // DATEVALUE cuts the result back to midnight; TIMEVALUE returns what MacroDateFromText
        // found, with its time. Both pass `now` on to it.
        return t == fn::DATEVALUE ? MacroDateValue(a[0].text, now, out.value)
                                  : MacroDateFromText(a[0].text, now, out.value);
    }
    return kMacroNotMine;
}

}  // namespace macro
