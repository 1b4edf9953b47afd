#include "transfer/sender_name.h"

#include <cstdint>

#include "platform/codepage.h"
#include "platform/fs.h"

namespace {

// The well-formed UTF-8 sequence at s[i]: its length (1 to 4) and code point, or 0 when the bytes there
// are no UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* cp) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    std::size_t length;
    char32_t value;
    char32_t lowest;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

}  // namespace

std::string TakeSenderName(std::string_view bytes) {
    return platform::fs::ReduceToLastComponent(SenderNameText(bytes));
}

// A colon is never the trail byte of a double-byte character, so the last one found is a colon.
std::string OfferedName(std::string_view path) {
    const std::size_t colon = path.find_last_of(':');
    if (colon != std::string_view::npos) path.remove_prefix(colon + 1);
    return platform::fs::ReduceToLastComponent(path);
}

// Well-formed UTF-8 with at least one character beyond ASCII.
bool IsUtf8Text(std::string_view s) {
    bool beyondAscii = false;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(s, i, &cp);
        if (length == 0) return false;
        beyondAscii |= length > 1;
        i += length;
    }
    return beyondAscii;
}

std::string SenderNameText(std::string_view bytes) {
    // UTF-8 text is taken for UTF-8 even where its bytes also happen to be CP932 (日 is three bytes
    // that CP932 reads as two other characters), for a CP932 name is seldom UTF-8: most of its lead
    // bytes are bytes no UTF-8 character begins with.
    bool lossless = true;
    platform::codepage::ToUtf8(bytes, &lossless);
    if (lossless && !IsUtf8Text(bytes)) return std::string(bytes);

    std::string name;
    name.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(bytes, i, &cp);
        if (length == 0) {
            name += '_';
            ++i;
            continue;
        }
        i += length;
        if (cp < 0x80) {
            name += static_cast<char>(cp);
            continue;
        }
        // Only a character that reads back as itself: iconv's approximate forms name other characters.
        const uint16_t code = cp <= 0xFFFF ? platform::codepage::Utf16ToChar(static_cast<char16_t>(cp)) : 0;
        if (code == 0 || platform::codepage::CharToUtf16(code) != static_cast<char16_t>(cp)) {
            name += '_';
        } else if (code < 0x100) {
            name += static_cast<char>(code);
        } else {
            name += static_cast<char>(code >> 8);
            name += static_cast<char>(code & 0xFF);
        }
    }
    return name;
}
