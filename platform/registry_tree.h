// The in-memory tree of one settings hive and the rules its names follow; shared by the store and its
// text format.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegValueEntry {
    std::string name;  // as first created
    RegValue value;
    uint64_t order = 0;  // creation order, for enumeration and the file
};

struct RegKeyNode {
    std::string name;                                            // as first created
    std::map<std::string, RegValueEntry> values;                 // by folded name
    std::map<std::string, std::unique_ptr<RegKeyNode>> subkeys;  // by folded name
    uint64_t nextOrder = 0;
};

// The comparison key of a name: ASCII letters in upper case; a trail byte is never changed (the second
// byte of "ア" is 'A').
std::string RegFoldName(std::string_view cp932);

// True when the text survives the store file's quoted form: no control character, and CP932 -> UTF-8
// -> CP932 gives the same bytes.
bool RegIsPlainText(std::string_view cp932);

// Splits "A\B\C" into its key names at every '\' that is not a trail byte; empty names (doubled or
// trailing separators) are dropped. False when there is no name, a name is longer than
// kRegMaxKeyNameBytes, or the path is deeper than kRegMaxKeyDepth or, its names joined by single
// separators, longer than kRegMaxKeyPathBytes.
bool RegSplitKeyPath(std::string_view path, std::vector<std::string_view>* names);

// A value name: at most kRegMaxValueNameBytes of plain text; empty is the key's default value.
bool RegIsValidValueName(std::string_view name);

// The key below `root` along `names`, or null.
RegKeyNode* RegFindKey(RegKeyNode* root, const std::vector<std::string_view>& names);
// The same, creating what is missing; null when a name to create is not plain text.
RegKeyNode* RegCreateKey(RegKeyNode* root, const std::vector<std::string_view>& names);
// Stores a value; an existing one (any case) keeps its name and its place.
void RegPutValue(RegKeyNode* key, std::string_view name, const RegValue& value);

// The store file. Parse replaces `root`'s content with what `text` holds, skipping bad lines;
// Format writes a text that Parse reads back to the same tree.
void RegParseStoreText(std::string_view text, RegKeyNode* root, StoreProblems* problems);
std::string RegFormatStoreText(const RegKeyNode& root);
// The same, but false (and `out` empty) once the text passes `maxBytes`, so that a text too large to
// be read back is never built whole.
bool RegFormatStoreText(const RegKeyNode& root, size_t maxBytes, std::string* out);

}  // namespace platform
