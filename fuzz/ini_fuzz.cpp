// Profile files from anywhere: parse, read every key, make one change, write out and parse again. Never
// a crash; an unchanged file comes back byte for byte; every value that could be read before reads the
// same afterwards, except the one that was changed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/ini_file.h"

namespace {

struct Entry {
    std::string section, key, value;
};

using kvfuzz::Check;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// What a read gives for a value that was written: blanks trimmed, one pair of quotes taken off.
std::string AsRead(std::string_view v) {
    while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The value to write: the input's last bytes, which may hold anything, line breaks too.
    const std::string value(bytes.substr(bytes.size() - std::min<size_t>(bytes.size(), 12)));

    platform::IniFile ini;
    Check(ini.LoadFromMemory(bytes, "fuzz", platform::IniDamageReport::kQuiet));
    Check(ini.Serialize() == bytes);

    std::vector<Entry> entries;
    const std::vector<std::string> sections = ini.SectionNames();
    for (const std::string& section : sections) {
        Check(ini.HasSection(section));
        for (const std::string& key : ini.KeyNames(section)) {
            std::optional<std::string> v = ini.Find(section, key);
            Check(v.has_value());
            entries.push_back({section, key, *v});
        }
    }

    // One change, chosen by the first byte.
    enum { kSetExisting, kSetNewKey, kSetNewSection, kDeleteKey, kDeleteSection } op;
    op = static_cast<decltype(op)>(selector % 5);
    const size_t pick = selector / 5;
    std::string section, key;
    if ((op == kSetExisting || op == kDeleteKey) && !entries.empty()) {
        section = entries[pick % entries.size()].section;
        key = entries[pick % entries.size()].key;
    } else if (op == kDeleteSection && !sections.empty()) {
        section = sections[pick % sections.size()];
    } else if (op == kSetNewKey && !sections.empty()) {
        section = sections[pick % sections.size()];
        key = "kv\x95\x5C" + std::to_string(pick);
        if (ini.Find(section, key)) return 0;
    } else {
        section = "New\x95\x5C" + std::to_string(pick);
        key = "k";
        if (ini.HasSection(section)) return 0;
        op = kSetNewSection;
    }

    bool changed = false;
    std::string error;
    switch (op) {
        case kSetExisting:
        case kSetNewKey:
        case kSetNewSection:
            changed = ini.SetString(section, key, value, &error);
            if (!changed) Check(ini.Serialize() == bytes && !error.empty());
            if (changed) Check(ini.Find(section, key) == AsRead(value));
            break;
        case kDeleteKey:
            changed = ini.DeleteKey(section, key);
            Check(changed && !ini.Find(section, key));
            break;
        case kDeleteSection:
            changed = ini.DeleteSection(section);
            Check(changed && !ini.HasSection(section));
            break;
    }

    const std::string written = ini.Serialize();
    platform::IniFile again;
    Check(again.LoadFromMemory(written, "fuzz", platform::IniDamageReport::kQuiet));
    Check(again.Serialize() == written);
    Check(again.DamagedLineCount() == ini.DamagedLineCount() || op == kDeleteSection);
    for (const Entry& e : entries) {
        // Names come from SectionNames and KeyNames, which list each once, so only the very strings
        // chosen above name the changed entry.
        const bool sameSection = e.section == section;
        const bool target = sameSection && e.key == key;
        std::optional<std::string> now = again.Find(e.section, e.key);
        if (changed && op == kDeleteSection && sameSection) {
            Check(!now);
        } else if (changed && op == kDeleteKey && target) {
            Check(!now);
        } else if (changed && op == kSetExisting && target) {
            Check(now == AsRead(value));
        } else {
            Check(now == e.value);
        }
    }
    if (changed && op != kDeleteKey && op != kDeleteSection) Check(again.Find(section, key) == AsRead(value));
    return 0;
}
