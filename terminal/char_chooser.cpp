/*
 * Supplies the data behind a chooser of special characters: the characters of a category, the text
 * line for one of them, the value of a typed hexadecimal code, and a recent list that persists in
 * a registry key. The recent list belongs to the caller: it is loaded from the key, reordered in
 * memory as characters are picked, handed back in to list the recent category, and stored only
 * when the save function is called. Nothing is cached between calls.
 */
#include "terminal/char_chooser.h"

#include <algorithm>
#include <cstdint>

#include "base/profile.h"

namespace {

constexpr std::string_view kRecentChars = "RecentChars";
constexpr std::string_view kCharsCategory = "CharsCategory";
// The first DWORD of the value: the layout it was written in.
constexpr uint32_t kRecentCharsMark = 0x00FF0200;

// Assembles the value from the highest byte down, so the stored order is little-endian: bytes 00
// 02 FF 00 give 0x00FF0200. The caller must have checked that four bytes exist at the offset.
uint32_t ReadDword(std::string_view bytes, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

void AppendDword(std::string& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
}

void AppendHex4(std::u16string& line, unsigned v) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) line.push_back(kHex[(v >> shift) & 15]);
}

bool IsControl(char16_t ch) {
    return ch < 0x20 || ch == 0x7F;
}

}  // namespace

std::vector<char16_t> SpecialCharsOf(int category, const std::vector<std::u16string>& recent) {
    std::vector<char16_t> chars;
    switch (category) {
        case kCharsC0:
            // NUL, LF and CR are no characters to type: the line and the terminal give them meaning.
            for (char16_t ch = 0x01; ch <= 0x1F; ++ch)
                if (ch != 0x0A && ch != 0x0D) chars.push_back(ch);
            chars.push_back(0x7F);
            break;
        case kCharsLatin1:
            for (char16_t ch = 0xA1; ch <= 0xFE; ++ch) chars.push_back(ch);
            break;
        case kCharsLatinExt:
            for (char16_t ch = 0x100; ch <= 0x17E; ++ch) chars.push_back(ch);
            break;
        case kCharsRecent:
            // An entry loaded from the settings may hold several units or none. Because empty ones
            // are skipped, a position in the result need not be the same position in the recent
            // list.
            for (const std::u16string& entry : recent)
                if (!entry.empty()) chars.push_back(entry.front());
            break;
        default:
            break;
    }
    return chars;
}

std::u16string SpecialCharLine(char16_t ch) {
    std::u16string line;
    AppendHex4(line, ch);
    line += u"    ";
    line.push_back(ch);
    if (IsControl(ch)) {
        line += u"  (^";
        // Adding 64 turns 0x01 into A and 0x1B into [. For 0x7F the sum would be 0xBF, hence its
        // own case.
        line.push_back(ch == 0x7F ? u'?' : static_cast<char16_t>(ch + 64));
        line.push_back(u')');
    }
    return line;
}

char16_t ParseSpecialCharCode(std::u16string_view text) {
    if (text.empty()) return 0;
    uint32_t value = 0;
    for (const char16_t c : text) {
        uint32_t digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return 0;
        }
        value = value << 4 | digit;
        // Checked after each digit, so the shift can never overflow 32 bits however long the text
        // is. Leading zeros pass: 00041 gives 0x41, while 10000 gives 0.
        if (value > 0xFFFF) return 0;
    }
    return static_cast<char16_t>(value);
}

void PutRecentChar(std::vector<std::u16string>& recent, char16_t ch) {
    const std::u16string entry(1, ch);
    // Removing the equal entry first means that choosing a listed character again moves it up
    // without pushing the oldest one out.
    recent.erase(std::remove(recent.begin(), recent.end(), entry), recent.end());
    recent.insert(recent.begin(), entry);
    if (recent.size() > kMaxRecentChars) recent.resize(kMaxRecentChars);
}

std::vector<std::u16string> LoadRecentChars(const platform::RegKey& key) {
    std::vector<std::u16string> recent;
    const std::optional<platform::RegValue> value = key.QueryValue(kRecentChars);
    if (!value || value->type != platform::RegType::Binary) return recent;
    const std::string_view bytes = value->data;
    if (bytes.size() < 8 || ReadDword(bytes, 0) != kRecentCharsMark) return recent;
    const uint32_t count = ReadDword(bytes, 4);
    std::size_t at = 8;
    // The count and each length are checked against what is stored: a damaged value gives its whole
    // entries and nothing read past its end.
    for (uint32_t n = 0; n < count && bytes.size() - at >= 4; ++n) {
        const uint32_t units = ReadDword(bytes, at);
        at += 4;
        // Dividing the remaining bytes, rather than doubling the stored length, keeps a huge
        // length from wrapping around on a 32-bit size.
        if (units > (bytes.size() - at) / 2) break;
        std::u16string entry;
        const std::size_t taken = std::min<std::size_t>(units, kMaxRecentEntryUnits);
        for (std::size_t i = 0; i < taken; ++i)
            entry.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[at + 2 * i]) |
                                                  static_cast<uint8_t>(bytes[at + 2 * i + 1]) << 8));
        // Skips the full stored length, even when the entry was cut to the limit, so that the next
        // length is read from the right place.
        at += std::size_t{units} * 2;
        recent.push_back(std::move(entry));
    }
    return recent;
}

bool SaveRecentChars(platform::RegKey& key, const std::vector<std::u16string>& recent) {
    std::string bytes;
    AppendDword(bytes, kRecentCharsMark);
    AppendDword(bytes, static_cast<uint32_t>(recent.size()));
    for (const std::u16string& entry : recent) {
        AppendDword(bytes, static_cast<uint32_t>(entry.size()));
        for (const char16_t unit : entry) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
    }
    return key.SetValue(kRecentChars, platform::RegValue::Binary(bytes));
}

int LoadCharsCategory(const platform::RegKey& key) {
    // Read as signed, a stored 0xFFFFFFFF becomes -1 and falls back to category 0.
    const auto category = static_cast<int32_t>(ReadKeyDword(key, kCharsCategory, 0));
    return category >= 0 && category < kSpecialCharCategories ? category : 0;
}

bool SaveCharsCategory(platform::RegKey& key, int category) {
    return WriteKeyDword(key, kCharsCategory, static_cast<uint32_t>(category));
}
