// What the special-character chooser of a UTF-8 terminal offers, without the window: its categories,
// the characters of each, the line a character is listed by, and the recently chosen characters kept
// in the settings (section Settings, values RecentChars and CharsCategory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

enum SpecialCharCategory : int {
    kCharsC0 = 0,        // "C0 コントロール"
    kCharsLatin1 = 1,    // "ラテン-1 補助"
    kCharsLatinExt = 2,  // "ラテン拡張"
    kCharsRecent = 3,    // "最近使った文字"
};
inline constexpr int kSpecialCharCategories = 4;
// The category names: string base + category.
inline constexpr unsigned kIdsCharsCategoryFirst = 174;

// At most this many characters are kept as recently used.
inline constexpr std::size_t kMaxRecentChars = 32;
// A reader takes at most this many units of one stored entry.
inline constexpr std::size_t kMaxRecentEntryUnits = 1000;

// The characters a category lists, in order; the recent category lists the first unit of each
// non-empty entry of `recent`.
std::vector<char16_t> SpecialCharsOf(int category, const std::vector<std::u16string>& recent);
// "%04X    %c" for the character; control characters add "  (^%c)" with their caret letter.
std::u16string SpecialCharLine(char16_t ch);
// The hexadecimal code typed into the chooser's edit; 0 (no character) when it is empty, holds
// anything but hexadecimal digits or names more than one UTF-16 unit.
char16_t ParseSpecialCharCode(std::u16string_view text);
// `ch` first in the recent list, an equal entry taken out first, and the list cut to kMaxRecentChars.
void PutRecentChar(std::vector<std::u16string>& recent, char16_t ch);

// RecentChars of an open Settings key: the entries, most recent first. A value that is not there,
// does not begin as written, or ends inside an entry gives the entries that are whole before that.
std::vector<std::u16string> LoadRecentChars(const platform::RegKey& key);
bool SaveRecentChars(platform::RegKey& key, const std::vector<std::u16string>& recent);
// CharsCategory of an open Settings key; outside 0 to 3 it is 0.
int LoadCharsCategory(const platform::RegKey& key);
bool SaveCharsCategory(platform::RegKey& key, int category);
