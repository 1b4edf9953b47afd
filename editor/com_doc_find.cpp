// The search of the editor document through its lines.
#include <optional>
#include <string_view>

#include "base/mbcs.h"
#include "editor/com_doc.h"
#include "platform/codepage.h"

namespace {

unsigned char FoldAscii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - ('a' - 'A')) : b;
}

// Whether the bytes at `at` are the text. Without case, ASCII letters fold; the double-byte-aware
// comparison must agree as well, so that the trail byte of a character (which may look like a letter)
// never matches a letter of another case.
bool Matches(std::string_view line, std::size_t at, std::string_view text, bool matchCase) {
    const std::string_view there = line.substr(at, text.size());
    if (matchCase) return there == text;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (FoldAscii(there[i]) != FoldAscii(text[i])) return false;
    return CompareNoCaseN(there, text, text.size(), true) == 0;
}

// The hit in one line: down, the first at or after `from`; up, the last at or before `from`. Only
// character starts are candidates; the candidate at `skipAt` is passed over. -1 when there is none.
int32_t FindInLine(std::string_view line, std::string_view text, bool down, bool matchCase, int32_t from,
                   int32_t skipAt) {
    const auto n = static_cast<int32_t>(text.size());
    const auto length = static_cast<int32_t>(line.size());
    if (n > length) return -1;
    const int32_t last = length - n;
    int32_t found = -1;
    for (int32_t i = 0; i <= last;
         i += static_cast<int32_t>(platform::codepage::CharLength(line, static_cast<std::size_t>(i)))) {
        if (down && i < from) continue;
        if (!down && i > from) break;
        if (i == skipAt || !Matches(line, static_cast<std::size_t>(i), text, matchCase)) continue;
        found = i;
        if (down) break;
    }
    return found;
}

}  // namespace

std::optional<FindHit> CComDoc::FindInDocument(std::string_view text, bool down, bool matchCase, bool skip,
                                               ScreenPos start) const {
    if (text.empty() || LineCount() == 0) return std::nullopt;
    const auto n = static_cast<int32_t>(text.size());
    const TextPos from = PositionFromScreen(0, -1, start.column, start.row);
    auto hitAt = [&](int32_t line, int32_t offset) {
        return FindHit{ScreenFromPosition({offset, line}), ScreenFromPosition({offset + n, line})};
    };
    {
        const std::string& line = Line(from.line).Text();
        const int32_t first = down ? from.offset : std::min(from.offset, static_cast<int32_t>(line.size()) - n);
        const int32_t offset = FindInLine(line, text, down, matchCase, first, skip ? first : -1);
        if (offset >= 0) return hitAt(from.line, offset);
    }
    const int32_t step = down ? 1 : -1;
    for (int32_t l = from.line + step; l >= 0 && l < LineCount(); l += step) {
        const std::string& line = Line(l).Text();
        const int32_t offset =
            FindInLine(line, text, down, matchCase, down ? 0 : static_cast<int32_t>(line.size()) - n, -1);
        if (offset >= 0) return hitAt(l, offset);
    }
    return std::nullopt;
}
