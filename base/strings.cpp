#include "base/strings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mbcs.h"
#include "platform/codepage.h"
#include "platform/fs.h"

namespace {

constexpr char kFullWidthSpaceLead = '\x81';
constexpr char kFullWidthSpaceTrail = '\x40';

uint8_t Byte(std::string_view s, std::size_t i) {
    return static_cast<uint8_t>(s[i]);
}

// True when s[i] starts a double-byte character; forward walks step over such pairs so that no trail
// byte is ever looked at on its own. The same reading as GetByteType.
bool StartsPair(std::string_view s, std::size_t i) {
    return platform::codepage::CharLength(s, i) == 2;
}

// The caret notation reads a lead byte and whatever byte follows as one pair. A stricter reading would
// break the round trip: a lone lead byte before ESC becomes lead, "^", "[", and "^" (0x5E) is a valid
// trail byte, so the way back would see a pair there.
bool StartsCaretPair(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && platform::codepage::IsLeadByte(Byte(s, i));
}

bool IsSeparatorAt(std::string_view s, std::size_t i, bool colonToo) {
    char c = s[i];
    bool sep = c == '\\' || c == '/' || (colonToo && c == ':');
    return sep && GetByteType(s, static_cast<std::ptrdiff_t>(i)) != 2;
}

// Index of the last '\', '/' or ':' that is a character of its own, or npos.
std::size_t FindLastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsSeparatorAt(path, i, true)) return i;
    }
    return std::string_view::npos;
}

// %NAME% replaced by the variable of the process environment, as stored settings write folders. An
// undefined or empty name stays as written. The expansion is taken only when it fits a path buffer,
// as the settings expect; otherwise the text comes back as it was.
std::string ExpandEnvironment(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (StartsPair(text, i)) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (text[i] != '%') {
            out.push_back(text[i++]);
            continue;
        }
        // Find the closing '%', stepping over double-byte characters of the name.
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != '%') j += StartsPair(text, j) ? 2 : 1;
        if (j >= text.size()) {
            out.append(text.substr(i));
            break;
        }
        std::string_view name = text.substr(i + 1, j - i - 1);
        // Variable names are ASCII; anything else cannot name one, and a NUL would cut the look-up.
        bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return c != '\0' && static_cast<uint8_t>(c) < 0x80;
        });
        const char* value = plain ? std::getenv(std::string(name).c_str()) : nullptr;
        bool lossless = true;
        std::string converted =
            value != nullptr ? platform::fs::FromNativePath(value, &lossless) : std::string();
        // A value with characters code page 932 lacks would come back with stand-ins and name another
        // folder; it is treated as not there.
        if (value != nullptr && lossless) {
            out += converted;
        } else {
            out.append(text.substr(i, j - i + 1));
        }
        i = j + 1;
    }
    if (out.size() >= kMaxPathBuffer) return std::string(text);
    return out;
}

}  // namespace

std::u16string TrimRightBlanksW(std::u16string_view text) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == u' ' || text[n - 1] == u'\u3000')) --n;
    return std::u16string(text.substr(0, n));
}

std::string TrimRightBlanks(std::string_view text) {
    std::size_t n = text.size();
    // A lead byte at the end has lost its trail byte (GetByteType calls it a single byte then; a byte of
    // the lead range that completes a pair is a trail byte and stays).
    if (n > 0 && platform::codepage::IsLeadByte(Byte(text, n - 1)) &&
        GetByteType(text, static_cast<std::ptrdiff_t>(n - 1)) != 2) {
        --n;
    }
    while (n > 0) {
        if (text[n - 1] == ' ') {
            --n;
        } else if (n >= 2 && text[n - 2] == kFullWidthSpaceLead && text[n - 1] == kFullWidthSpaceTrail &&
                   GetByteType(text, static_cast<std::ptrdiff_t>(n - 2)) == 1) {
            // Only a real full-width space: 0x81 can also be the trail byte of a kanji followed by '@'.
            n -= 2;
        } else {
            break;
        }
    }
    return std::string(text.substr(0, n));
}

std::string TrimLeftBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
        } else if (i + 1 < text.size() && text[i] == kFullWidthSpaceLead &&
                   text[i + 1] == kFullWidthSpaceTrail) {
            i += 2;
        } else {
            break;
        }
    }
    return std::string(text.substr(i));
}

std::string CaretToControl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (StartsCaretPair(text, i)) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (text[i] != '^') {
            out.push_back(text[i++]);
            continue;
        }
        if (i + 1 >= text.size()) break;  // a caret at the very end stands for nothing
        uint8_t c = Byte(text, i + 1);
        if (c == '^') {
            out.push_back('^');
        } else if (c >= 0x40 && c <= 0x5F) {
            out.push_back(static_cast<char>(c - 64));
        } else if (c >= 0x60 && c <= 0x7F) {
            out.push_back(static_cast<char>(c - 96));
        } else if (c == '?') {
            out.push_back('\x7F');
        } else if (c == ' ') {
            out.push_back('\0');
        }
        // A caret before a double-byte character drops the whole character: its trail byte alone
        // would be a stray byte sent to the host.
        i += StartsPair(text, i + 1) ? 3 : 2;
    }
    return out;
}

std::string ControlToCaret(std::string_view bytes, bool keepCrLf) {
    std::string out;
    out.reserve(bytes.size() * 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (StartsCaretPair(bytes, i)) {
            out.append(bytes.substr(i, 2));
            i += 2;
            continue;
        }
        uint8_t b = Byte(bytes, i);
        if (keepCrLf && b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out.append("\r\n");
            i += 2;
            continue;
        }
        if (b == '^') {
            out.append("^^");
        } else if (b == 0x1E) {
            out.append("^~");  // "^^" already means the caret itself
        } else if (b == 0) {
            out.append("^ ");
        } else if (b < 0x20) {
            out.push_back('^');
            out.push_back(static_cast<char>(b + 64));
        } else if (b == 0x7F) {
            out.append("^?");
        } else {
            out.push_back(static_cast<char>(b));
        }
        ++i;
    }
    return out;
}

std::string GetFolderPart(std::string_view path) {
    std::size_t pos = FindLastSeparator(path);
    if (pos == std::string_view::npos) return {};
    std::string folder(path.substr(0, pos + 1));
    if (path[pos] == ':') folder.push_back('/');
    return folder;
}

std::string GetFileNamePart(std::string_view path) {
    std::string expanded = ExpandEnvironment(path);
    std::size_t pos = FindLastSeparator(expanded);
    if (pos == std::string::npos) return expanded;
    return expanded.substr(pos + 1);
}

void CopyFileNamePart(std::string_view path, std::span<char, kMaxPathBuffer> buffer) {
    std::string name = GetFileNamePart(path);
    std::size_t n = std::min(name.size(), kMaxPathBuffer - 1);
    // A cut through a double-byte character would leave a lone lead byte, a broken character, at the
    // end of the name; the half character goes instead.
    if (n < name.size() && n > 0 && GetByteType(name, static_cast<std::ptrdiff_t>(n - 1)) == 1) --n;
    std::memcpy(buffer.data(), name.data(), n);
    buffer[n] = '\0';
}

std::string CombineFolderFile(std::string_view file, std::string_view folder) {
    while (!file.empty() && file.back() == ' ') file.remove_suffix(1);
    bool holdsFolder = false;
    for (std::size_t i = 0; i < file.size() && !holdsFolder; ++i) holdsFolder = IsSeparatorAt(file, i, false);
    if (folder.empty() || holdsFolder) return std::string(file);
    std::string path = ExpandEnvironment(folder);
    if (path.empty() || !IsSeparatorAt(path, path.size() - 1, false)) path.push_back('/');
    path.append(file);
    return path;
}

int TakeNextInt(std::string& list) {
    std::size_t comma = list.find(',');
    std::string_view number = std::string_view(list).substr(0, comma);
    std::size_t i = 0;
    while (i < number.size() && (number[i] == ' ' || (number[i] >= '\t' && number[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // Saturates instead of overflowing: a damaged settings value must not become undefined behaviour.
    long long value = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        value = std::min<long long>(value * 10 + (number[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    int result = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    if (comma == std::string::npos) {
        list.clear();
    } else {
        list.erase(0, comma + 1);
    }
    return result;
}

bool SetCurrentFolder(std::string_view path) {
    if (path.empty() || path.size() >= kMaxPathBuffer) return false;
    // The root "/" keeps its only separator.
    if (path.size() > 1 && IsSeparatorAt(path, path.size() - 1, false)) path.remove_suffix(1);
    return platform::fs::SetCurrentFolder(path).ok();
}

std::string FormatMessageText(std::string_view text, std::string_view arg1, std::string_view arg2) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out.append(text[i + 1] == '1' ? arg1 : arg2);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
