#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <mutex>

namespace platform::codepage {
namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char kReplacementByte = '?';

struct Tables {
    // Indexed by a single byte (below 0x100) or by lead << 8 | trail; 0 where CP932 has no character.
    std::array<char16_t, 0x10000> toUnicode{};
    // Indexed by the UTF-16 unit; 0 where iconv writes nothing.
    std::array<uint16_t, 0x10000> fromUnicode{};
};

Tables g_tables;
std::once_flag g_once;

// One CP932 code through iconv, or 0 when iconv refuses it.
char16_t DecodeOne(iconv_t cd, uint16_t code, bool doubleByte) {
    char in[2];
    size_t inLeft = 0;
    if (doubleByte) {
        in[0] = static_cast<char>(code >> 8);
        in[1] = static_cast<char>(code & 0xFF);
        inLeft = 2;
    } else {
        in[0] = static_cast<char>(code);
        inLeft = 1;
    }
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
        outPtr - out != 2)
        return 0;
    return static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
}

// One BMP character through iconv, or 0 when iconv refuses it.
uint16_t EncodeOne(iconv_t cd, char16_t ch) {
    char in[2] = {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
    switch (outPtr - out) {
        case 1:
            return static_cast<uint8_t>(out[0]);
        case 2:
            return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
        default:
            return 0;
    }
}

void BuildTables() {
    Tables& t = g_tables;
    iconv_t dec = iconv_open("UTF-16LE", "CP932");
    iconv_t enc = iconv_open("CP932", "UTF-16LE");
    if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
        // Without the gconv modules only the arithmetic part of the code page is known: ASCII and the
        // half-width katakana. Every double-byte code then reads as unmapped rather than failing.
        for (unsigned b = 0; b < 0x80; ++b) t.toUnicode[b] = static_cast<char16_t>(b);
        for (unsigned b = 0xA1; b <= 0xDF; ++b) t.toUnicode[b] = static_cast<char16_t>(0xFF61 + (b - 0xA1));
        for (unsigned b = 0; b < 0x100; ++b)
            if (t.toUnicode[b] != 0) t.fromUnicode[t.toUnicode[b]] = static_cast<uint16_t>(b);
    } else {
        for (unsigned b = 0; b < 0x100; ++b)
            if (!IsLeadByte(static_cast<uint8_t>(b)))
                t.toUnicode[b] = DecodeOne(dec, static_cast<uint16_t>(b), false);
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<uint8_t>(lead))) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsTrailByte(static_cast<uint8_t>(trail))) continue;
                const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
                t.toUnicode[code] = DecodeOne(dec, code, true);
            }
        }
        for (unsigned ch = 1; ch < 0x10000; ++ch) {
            if (ch >= 0xD800 && ch <= 0xDFFF) continue;  // a lone surrogate is no character
            t.fromUnicode[ch] = EncodeOne(enc, static_cast<char16_t>(ch));
        }
    }
    if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
    if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
}

const Tables& GetTables() {
    std::call_once(g_once, BuildTables);
    return g_tables;
}

void MarkLoss(bool* lossless) {
    if (lossless) *lossless = false;
}

// Walks CP932 text one character at a time, applying the replacement rules of the header.
template <typename Sink>
void DecodeEach(const Tables& t, std::string_view cp932, bool* lossless, Sink&& sink) {
    const size_t n = cp932.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(cp932[i]);
        char16_t ch;
        if (IsLeadByte(b) && i + 1 < n && IsTrailByte(static_cast<uint8_t>(cp932[i + 1]))) {
            ch = t.toUnicode[static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(cp932[i + 1]))];
            i += 2;
        } else {
            i += 1;
            if (b == 0) {  // U+0000: the one character whose table entry is 0
                sink(u'\0');
                continue;
            }
            ch = t.toUnicode[b];
        }
        if (ch == 0) {
            ch = kReplacementChar;
            MarkLoss(lossless);
        }
        sink(ch);
    }
}

// Writes the CP932 form of one code point (any value up to U+10FFFF), at most two bytes, and returns
// the position after it.
char* EncodeCodePoint(const Tables& t, char32_t cp, char* out, bool* lossless) {
    if (cp == 0) {
        *out++ = '\0';
        return out;
    }
    const uint16_t code = cp < 0x10000 ? t.fromUnicode[cp] : 0;
    if (code == 0) {
        *out++ = kReplacementByte;
        MarkLoss(lossless);
        return out;
    }
    if (code < 0x100) {
        *out++ = static_cast<char>(code);
    } else {
        *out++ = static_cast<char>(code >> 8);
        *out++ = static_cast<char>(code & 0xFF);
    }
    if (t.toUnicode[code] != cp) MarkLoss(lossless);  // an approximate form
    return out;
}

bool IsHighSurrogate(char32_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}

bool IsLowSurrogate(char32_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

}  // namespace

char16_t CharToUtf16(uint16_t cp932) {
    return GetTables().toUnicode[cp932];
}

uint16_t Utf16ToChar(char16_t ch) {
    return GetTables().fromUnicode[ch];
}

std::u16string ToUtf16(std::string_view cp932, bool* lossless) {
    const Tables& t = GetTables();
    std::u16string out(cp932.size(), u'\0');  // one unit per byte at most
    char16_t* w = out.data();
    DecodeEach(t, cp932, lossless, [&w](char16_t ch) { *w++ = ch; });
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

std::string ToUtf8(std::string_view cp932, bool* lossless) {
    const Tables& t = GetTables();
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    DecodeEach(t, cp932, lossless, [&out](char16_t ch) { AppendUtf8(ch, out); });
    return out;
}

std::string FromUtf16(std::u16string_view utf16, bool* lossless) {
    const Tables& t = GetTables();
    std::string out(utf16.size() * 2, '\0');  // two bytes per unit at most
    char* w = out.data();
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t ch = utf16[i];
        if (ch >= 0xD800 && ch <= 0xDFFF) {
            // Outside the BMP (a pair) or broken (a lone half): either way one character CP932 lacks.
            if (ch <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) ++i;
            *w++ = kReplacementByte;
            MarkLoss(lossless);
            continue;
        }
        w = EncodeCodePoint(t, ch, w, lossless);
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

std::string FromUtf8(std::string_view utf8, bool* lossless) {
    const Tables& t = GetTables();
    // Never longer than the input: a character of one UTF-8 byte gives one byte, a longer one two at
    // most, a broken sequence one "?".
    std::string out(utf8.size(), '\0');
    char* w = out.data();
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) {
            w = EncodeCodePoint(t, b, w, lossless);
            ++i;
            continue;
        }
        // Well-formed sequences (Unicode table 3-7): the length, the first code point bits and the
        // range of the second byte, which excludes overlong forms, surrogates and values past U+10FFFF.
        size_t len = 0;
        char32_t cp = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        size_t used = 1;
        bool complete = len != 0;
        while (complete && used < len) {
            if (i + used >= n) {
                complete = false;
                break;
            }
            const uint8_t c = static_cast<uint8_t>(utf8[i + used]);
            if (c < lo || c > hi) {
                complete = false;
                break;
            }
            cp = cp << 6 | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++used;
        }
        i += used;  // a broken sequence is replaced up to the first byte that cannot continue it
        if (!complete) {
            *w++ = kReplacementByte;
            MarkLoss(lossless);
            continue;
        }
        w = EncodeCodePoint(t, cp, w, lossless);
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

void AppendUtf8(char32_t cp, std::string& out) {
    char bytes[kMaxUtf8Bytes];
    out.append(bytes, static_cast<size_t>(EncodeUtf8(cp, bytes)));
}

void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out) {
    const size_t n = utf16.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = utf16[i];
        if (IsHighSurrogate(cp) && i + 1 < n && IsLowSurrogate(utf16[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
            ++i;
        }
        AppendUtf8(cp, out);
    }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Three bytes a unit at most: a pair is two units and four bytes.
    out.reserve(utf16.size() * 3);
    AppendUtf16AsUtf8(utf16, out);
    return out;
}

}  // namespace platform::codepage
