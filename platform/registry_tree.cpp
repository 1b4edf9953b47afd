/*
 * Keeps settings keys as nested maps and finds names regardless of ASCII case. A path is first cut
 * into names by RegSplitKeyPath, whose views point into the caller's text, and RegFindKey or
 * RegCreateKey then walks them down from the root. Every map access goes through RegFoldName,
 * while the nodes keep the spelling first used. Name length and depth are checked only in the
 * split, so names built another way skip those limits.
 */
#include "platform/registry_tree.h"

#include "platform/codepage.h"

namespace platform {

std::string RegFoldName(std::string_view cp932) {
    std::string folded(cp932);
    for (size_t i = 0; i < folded.size(); ++i) {
        auto b = static_cast<uint8_t>(folded[i]);
        // Steps over the trail byte, which may have the value of a small letter; changing it would
        // turn the character into another one and make different names collide.
        if (codepage::IsLeadByte(b) && i + 1 < folded.size()) {
            ++i;
        } else if (b >= 'a' && b <= 'z') {
            folded[i] = static_cast<char>(b - 'a' + 'A');
        }
    }
    return folded;
}

bool RegIsPlainText(std::string_view cp932) {
    for (char c : cp932) {
        auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    bool toOk = true, backOk = true;
    std::string utf8 = codepage::ToUtf8(cp932, &toOk);
    // Both flags and the byte comparison are needed, since two CP932 codes can share one Unicode
    // character and come back as the other code.
    return toOk && codepage::FromUtf8(utf8, &backOk) == cp932 && backOk;
}

bool RegSplitKeyPath(std::string_view path, std::vector<std::string_view>* names) {
    names->clear();
    size_t start = 0;
    size_t joined = 0;  // the path as the file writes it: the names and one '\' between two
    // Runs one step past the end so that the last name, which has no separator after it, is closed
    // by the same code.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            auto b = static_cast<uint8_t>(path[i]);
            if (codepage::IsLeadByte(b) && i + 1 < path.size()) {
                ++i;
                continue;
            }
            if (b != '\\') continue;
        }
        std::string_view name = path.substr(start, i - start);
        start = i + 1;
        if (name.empty()) continue;
        joined += name.size() + (names->empty() ? 0 : 1);
        // The depth is tested before the name is added, so exactly kRegMaxKeyDepth names pass.
        if (name.size() > kRegMaxKeyNameBytes || names->size() == kRegMaxKeyDepth ||
            joined > kRegMaxKeyPathBytes) {
            names->clear();
            return false;
        }
        names->push_back(name);
    }
    return !names->empty();
}

bool RegIsValidValueName(std::string_view name) {
    return name.size() <= kRegMaxValueNameBytes && RegIsPlainText(name);
}

RegKeyNode* RegFindKey(RegKeyNode* root, const std::vector<std::string_view>& names) {
    RegKeyNode* node = root;
    for (std::string_view name : names) {
        auto it = node->subkeys.find(RegFoldName(name));
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

RegKeyNode* RegCreateKey(RegKeyNode* root, const std::vector<std::string_view>& names) {
    // All names checked first, so a refused path leaves no half-created parents behind.
    for (std::string_view name : names)
        if (!RegIsPlainText(name)) return nullptr;
    RegKeyNode* node = root;
    for (std::string_view name : names) {
        auto it = node->subkeys.find(RegFoldName(name));
        if (it == node->subkeys.end()) {
            auto child = std::make_unique<RegKeyNode>();
            child->name = std::string(name);
            it = node->subkeys.emplace(RegFoldName(name), std::move(child)).first;
        }
        node = it->second.get();
    }
    return node;
}

void RegPutValue(RegKeyNode* key, std::string_view name, const RegValue& value) {
    // try_emplace leaves an existing entry alone, so only a new one takes a name and the next
    // order number.
    auto [it, added] = key->values.try_emplace(RegFoldName(name));
    if (added) {
        it->second.name = std::string(name);
        it->second.order = key->nextOrder++;
    }
    it->second.value = value;
}

}  // namespace platform
