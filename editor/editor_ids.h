// String-table ids of the editor documents' value names and messages.
#pragma once

#include <string_view>

namespace editor_ids {

// Both section names are literal strings, while the constants below are numbers to be looked up in
// the string table.
inline constexpr std::string_view kSectionText = "Text";
inline constexpr std::string_view kSectionPrompt = "Prompt";

inline constexpr unsigned kMarginNormal = 1770;
inline constexpr unsigned kMarginQuote = 1771;
inline constexpr unsigned kTabSpace = 1772;
inline constexpr unsigned kWordWrap = 1773;
inline constexpr unsigned kFaceWrap = 1774;
inline constexpr unsigned kKinsokuWrap = 1775;
inline constexpr unsigned kPrefix = 1776;
inline constexpr unsigned kSaveTabToSpace = 1777;
inline constexpr unsigned kOpenNewFile = 1778;
inline constexpr unsigned kRemoveEmpty = 1779;

inline constexpr unsigned kTooManyLines = 18258;
inline constexpr unsigned kReloadDiscards = 18259;
inline constexpr unsigned kEmptyRemovesFile = 18261;
inline constexpr unsigned kBadFileName = 61696;
// The log document shows this one too: for a path that is no regular file, a reader thread that
// cannot start, and a read that fails before the first rows are there.
inline constexpr unsigned kOpenFailed = 61697;
inline constexpr unsigned kSaveFailed = 61698;

}  // namespace editor_ids
