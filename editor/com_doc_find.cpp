// The search of the editor document through its lines, and the hit in one line that the log view shares.
#include <optional>
#include <string_view>

#include "base/mbcs.h"
#include "editor/com_doc.h"
#include "editor/find_in_line.h"
#include "platform/codepage.h"

// Finds a text in one line or through the document, without matches across a line end. FindInLine
// steps by whole characters, so a match can't begin on a trail byte; searching up, it still scans
// forward and keeps the last match not past `from`. FindInDocument tries the line of the start
// position first, then one line after another towards the end or the beginning, and stops there
// without going round. The hit comes back as two screen positions.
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
        if (i == skipAt || !IsSameText(line.substr(static_cast<std::size_t>(i), text.size()), text, matchCase))
            continue;
        found = i;
        if (down) break;
    }
    return found;
}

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
        // Searching up, a match must start early enough to fit: in a line of 10 bytes a text of 3
        // starts at 7 at the latest. A longer text gives a negative value, but FindInLine has then
        // already returned -1 on the lengths.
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
