/*
 * Carries out the registry statements of macros on the two hives of the current application
 * object. Both setters wrap their argument in a typed value and share one write path, which folds
 * its failures into a single message id. Both getters share one lookup and fall back to the
 * caller's default when it gives nothing of the right type. Text is cut to the macro's buffer size
 * when read, not when written.
 */
#include "base/macro_registry.h"

#include <optional>

#include "base/profile.h"
#include "platform/codepage.h"

using platform::RegistryHive;
using platform::RegKey;
using platform::RegType;
using platform::RegValue;

namespace {

// What the macro's string buffer of 256 bytes holds.
constexpr size_t kMaxMacroText = 255;

// Null when there is no application object or the root is neither of the two; the getters then end
// up with their default.
RegistryHive* RootHive(uint32_t root) {
    CProfileApp* app = CProfileApp::Current();
    if (!app) return nullptr;
    if (root == kRegRootCurrentUser) return &app->UserHive();
    if (root == kRegRootLocalMachine) {
        app->MachineHive().Refresh();  // the administration tool may have written it since
        return &app->MachineHive();
    }
    return nullptr;
}

int SetValue(uint32_t root, std::string_view subkey, std::string_view value, const RegValue& data) {
    RegistryHive* hive = RootHive(root);
    RegKey key = hive ? hive->CreateKey(subkey) : RegKey();
    // Close counts as part of the write, so its failure is reported just like that of SetValue.
    if (!key.SetValue(value, data) || !key.Close()) return kIdsRegistryWriteFailed;
    return 0;
}

std::optional<RegValue> GetValue(uint32_t root, std::string_view subkey, std::string_view value) {
    RegistryHive* hive = RootHive(root);
    if (!hive) return std::nullopt;
    return hive->OpenKey(subkey).QueryValue(value);
}

// The longest start of `text` of at most kMaxMacroText bytes that does not split a double-byte character.
std::string Bounded(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    size_t end = 0;
    while (end < text.size()) {
        // A lead byte that ends the text counts as one byte, so the scan stays inside the view.
        // With 254 single bytes before a double-byte character, 254 + 2 exceeds 255 and the result
        // stops at 254 bytes.
        size_t len =
            platform::codepage::IsLeadByte(static_cast<uint8_t>(text[end])) && end + 1 < text.size() ? 2 : 1;
        if (end + len > kMaxMacroText) break;
        end += len;
    }
    return std::string(text.substr(0, end));
}

}  // namespace

int RegSetString(uint32_t root, std::string_view subkey, std::string_view value, std::string_view text) {
    return SetValue(root, subkey, value, RegValue::String(text.substr(0, text.find('\0'))));
}

int RegSetDword(uint32_t root, std::string_view subkey, std::string_view value, uint32_t number) {
    return SetValue(root, subkey, value, RegValue::Dword(number));
}

std::string RegGetString(uint32_t root, std::string_view subkey, std::string_view value,
                         std::string_view lpszDefault) {
    std::optional<RegValue> v = GetValue(root, subkey, value);
    // The view points into v, which outlives the call; Bounded returns its own copy.
    return Bounded(v && v->type == RegType::String ? std::string_view(v->data) : lpszDefault);
}

uint32_t RegGetDword(uint32_t root, std::string_view subkey, std::string_view value, uint32_t dwDefault) {
    std::optional<RegValue> v = GetValue(root, subkey, value);
    if (!v || v->type != RegType::Dword || v->data.size() != 4) return dwDefault;
    uint32_t d = 0;
    // The data is stored low byte first, so the loop starts at the last byte: 78 56 34 12 gives
    // 0x12345678. The cast keeps bytes from 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i) d = d << 8 | static_cast<uint8_t>(v->data[i]);
    return d;
}
