/*
 * Decides which slots and which bars of the main window are visible, and keeps those choices in
 * sections of the user's registry settings. The bit masks of the slot table give each bar its
 * starting layout; ToolBarLayout lays stored differences over it and writes back just what still
 * differs. A slot's row number ties together its command, its image and the name of its stored
 * value, so row order matters as much as content. ToolBarKinds remembers the show state of bars
 * whose window kind is inactive, and ShownToSave picks between that memory and the live state. The
 * search history moves between memory and registry: Load empties its section, Save fills it again.
 */
#include "app/core/tool_bar_table.h"

#include <algorithm>

#include "base/profile.h"
#include "base/text_utils.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "resources/string_table.h"

namespace {

// Bit b of a slot's mask stands for bar b, so masks combine freely: T1 | L is 2 + 16 = 18. Seven
// bars take bits 0 to 6 of the uint8_t.
constexpr uint8_t S = 1u << BAR_STANDARD;
constexpr uint8_t T1 = 1u << BAR_TERMINAL;
constexpr uint8_t X = 1u << BAR_TEXT;
constexpr uint8_t M = 1u << BAR_MACRO;
constexpr uint8_t L = 1u << BAR_LOG;
constexpr uint8_t T2 = 1u << BAR_TERMINAL2;
constexpr uint8_t T3 = 1u << BAR_TERMINAL3;
constexpr unsigned kSep = kToolSeparator;

constexpr std::string_view kSearchSection = "Search";
// How many numbered values Load tries. It equals SearchHistory::kMaxEntries, so a loaded list
// cannot grow past the limit that Add keeps.
constexpr int kSearchHistoryValues = 16;

// The value of a layout or show switch: a number 0 or 1, stored as a DWORD. Anything else (another
// type, another length, another number) is not what the program writes.
std::optional<bool> ReadSwitch(const platform::RegKey& key, std::string_view name) {
    std::optional<platform::RegValue> value = key.QueryValue(name);
    if (!value || value->type != platform::RegType::Dword || value->data.size() != 4) return std::nullopt;
    uint32_t v = 0;
    // The bytes are put together lowest first, the order of a registry DWORD: 01 00 00 00 gives 1.
    // The inner cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the
    // higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(value->data[i])) << (8 * i);
    // A 2 is rejected rather than read as true, so the caller falls back to its default.
    if (v > 1) return std::nullopt;
    return v == 1;
}

// Used for reading; the code that writes or deletes values goes through GetSectionKey instead.
// Callers that test the key take a failed open to mean that nothing is stored.
platform::RegKey OpenUserSection(CProfileApp& app, std::string_view section) {
    return app.UserHive().OpenKey(app.AppKeyPath() + "\\" + std::string(section));
}

// Cut to `bytes` without splitting a double-byte character.
std::string CutText(std::string_view text, std::size_t bytes) {
    // Walks whole characters from the start, because a trail byte cannot be told from a
    // single-byte character by looking at it alone. With a limit of 255, a double-byte character
    // starting at offset 254 would end at 256, so the loop stops and 254 bytes remain.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t n = platform::codepage::CharLength(text, at);
        if (at + n > bytes) break;
        at += n;
    }
    return std::string(text.substr(0, at));
}

// Unlike CutText this limit counts characters, not bytes: 80 double-byte characters pass whole as
// 160 bytes. If the last step runs past the end of the text, substr clamps the length.
std::string CutChars(std::string_view text, std::size_t chars) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < chars; ++count)
        at += platform::codepage::CharLength(text, at);
    return std::string(text.substr(0, at));
}

}  // namespace

// Indexed by ToolBarIndex, so the rows must stay in that order. The section name holds both the
// bar's slot values and its Show value; renaming one would cut users off from what they have
// stored.
const std::array<ToolBarInfo, kToolBarCount> kToolBars = {{
    {"StdToolbar", 61440, 16736, true},
    {"TermToolbar", 61441, 16737, true},
    {"TextToolbar", 61442, 16738, true},
    {"MacroToolbar", 61443, 16739, true},
    {"LogToolbar", 61444, 16740, true},
    {"Term2Toolbar", 61445, 16741, true},
    {"Term3Toolbar", 61446, 16742, false},
}};

// The row number is the slot number. Value names come from string 1024 + slot and images from
// counting the rows before, so inserting or moving a row shifts both for the rows after it. A mask
// of 0 means that no bar shows the slot at first, though SetVisible can still turn it on.
const std::array<ToolSlot, kToolSlotCount> kToolSlots = {{
    {57600, S},               // 0
    {57601, S},               // 1
    {57603, S},               // 2
    {kSep, S},                // 3
    {32791, S},               // 4
    {32813, S},               // 5
    {kSep, S},                // 6
    {32789, T1},              // 7
    {32815, T1},              // 8
    {32812, T1 | L},          // 9
    {kSep, T1 | L},           // 10
    {57635, X | M},           // 11
    {57634, T1 | X | M | L},  // 12
    {57637, T1 | X | M},      // 13
    {32808, T1},              // 14
    {32824, L},               // 15
    {32826, 0},               // 16
    {32954, T1 | L},          // 17
    {kSep, T1 | X | M | L},   // 18
    {57643, X | M},           // 19
    {57644, X | M},           // 20
    {kSep, X | M},            // 21
    {57636, S},               // 22
    {kSep, S},                // 23
    {57640, S},               // 24
    {32982, S},               // 25
    {kSep, S},                // 26
    {32802, T1},              // 27
    {32803, 0},               // 28
    {32952, 0},               // 29
    {32959, T1},              // 30
    {kSep, T1},               // 31
    {32770, T1},              // 32
    {32979, T1},              // 33
    {32816, T1},              // 34
    {32817, T1},              // 35
    {32818, T1},              // 36
    {32819, T1},              // 37
    {32846, 0},               // 38
    {32847, 0},               // 39
    {32848, 0},               // 40
    {32849, 0},               // 41
    {kSep, T1},               // 42
    {32836, T1},              // 43
    {32773, 0},               // 44
    {32783, T1},              // 45
    {kSep, T1},               // 46
    {32781, T1},              // 47
    {32782, T1},              // 48
    {32797, T1 | X},          // 49
    {kSep, T1},               // 50
    {32886, S},               // 51
    {32842, S},               // 52
    {32888, 0},               // 53
    {32887, S},               // 54
    {32885, 0},               // 55
    {32972, M},               // 56
    {32892, M},               // 57
    {32841, S},               // 58
    {kSep, S},                // 59
    {32834, S},               // 60
    {32792, S},               // 61
    {kSep, S},                // 62
    {32978, T1},              // 63
    {32977, S},               // 64
    {kSep, S | T1},           // 65
    {32896, T1},              // 66
    {kSep, 0},                // 67
    {57669, S},               // 68
    {kSep, 0},                // 69
    {157, T3},                // 70
    {158, T2},                // 71
    {159, T2},                // 72
    {160, T2},                // 73
    {kSep, T3},               // 74
    {161, T3},                // 75
    {162, T3},                // 76
    {163, T3},                // 77
    {164, T3},                // 78
    {kSep, T3},               // 79
    {165, T3},                // 80
    {166, T3},                // 81
    {167, T3},                // 82
    {168, T3},                // 83
    {kSep, 0},                // 84
    {173, T2},                // 85
    {kSep, T2},               // 86
    {169, T2},                // 87
    {kSep, T2},               // 88
    {170, T2},                // 89
    {kSep, T2},               // 90
    {171, T2},                // 91
    {kSep, T2},               // 92
    {172, T2},                // 93
}};

// A slot number outside the table gives false, so false alone does not prove that the slot is a
// button.
bool IsToolSeparator(int slot) {
    return slot >= 0 && slot < kToolSlotCount && kToolSlots[static_cast<std::size_t>(slot)].command == kSep;
}

int ToolSlotImage(int slot) {
    if (slot < 0 || slot >= kToolSlotCount || IsToolSeparator(slot)) return -1;
    // Separators have no picture in the bitmap and are not counted. For slot 4, slots 0 to 2 count
    // and the separator in slot 3 does not, so the image is 3.
    int image = 0;
    for (int i = 0; i < slot; ++i)
        if (!IsToolSeparator(i)) ++image;
    return image;
}

std::array<bool, kToolSlotCount> ToolBarDefaults(int bar) {
    std::array<bool, kToolSlotCount> shown{};
    if (bar < 0 || bar >= kToolBarCount) return shown;
    // Moves the bar's bit to the lowest place and tests it. Slot 9 has mask 18: for bar 4, 18 >> 4
    // is 1 and the slot shows; for bar 2, 18 >> 2 is 4, whose lowest bit is 0, so it does not.
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = (kToolSlots[i].bars >> bar) & 1u;
    return shown;
}

// Spelled out because the numbers do not run in parallel: commands 171 and 172 are download and
// upload, while the controls put upload (3) before download (4). Subtracting a base from the
// command would swap the two.
int ToolControlOf(unsigned command) {
    switch (command) {
        case ID_TOOL_SEARCH:
            return CTRL_SEARCH;
        case ID_TOOL_EMULATION:
            return CTRL_EMULATION;
        case ID_TOOL_KANJI:
            return CTRL_KANJI;
        case ID_TOOL_UPLOAD_PROT:
            return CTRL_UPLOAD;
        case ID_TOOL_DOWNLOAD_PROT:
            return CTRL_DOWNLOAD;
        default:
            return -1;
    }
}

std::optional<ToolListInfo> ToolListOf(unsigned command) {
    switch (command) {
        case ID_TOOL_SEARCH:
            return ToolListInfo{161, 164, {}};
        case ID_TOOL_EMULATION:
            return ToolListInfo{64, 80, {17625, 17626, 17627}};
        case ID_TOOL_KANJI: {
            ToolListInfo info{98, 164, {}};
            // Nine items, in the order of their string ids.
            for (unsigned id = 17628; id <= 17636; ++id) info.items.push_back(id);
            return info;
        }
        case ID_TOOL_DOWNLOAD_PROT:
        case ID_TOOL_UPLOAD_PROT: {
            // Both directions share one list: string 17610 first, then the twelve strings 2304 to
            // 2315, thirteen items in all. Item 0 is therefore 17610, and 2304 stands at index 1.
            ToolListInfo info{138, 164, {17610}};
            for (unsigned id = 2304; id <= 2315; ++id) info.items.push_back(id);
            return info;
        }
        default:
            return std::nullopt;
    }
}

// ---- A bar's layout ---------------------------------------------------------------------------------------

ToolBarLayout::ToolBarLayout(int bar)
    : m_nBar(bar), m_abDefault(ToolBarDefaults(bar)), m_abVisible(m_abDefault) {}

void ToolBarLayout::Load(CProfileApp& app) {
    // Starting from the defaults drops any unsaved change and gives every slot a value before the
    // stored ones are laid over it. A missing section thus leaves the plain default layout.
    m_abVisible = m_abDefault;
    if (m_nBar < 0 || m_nBar >= kToolBarCount) return;
    platform::RegKey key = OpenUserSection(app, kToolBars[static_cast<std::size_t>(m_nBar)].section);
    if (!key) return;
    for (int slot = 0; slot < kToolSlotCount; ++slot) {
        const std::string_view name = resources::LoadString(kToolSlotNameBase + static_cast<unsigned>(slot));
        // A slot without a name string has no value to look up, so it stays at its default here
        // and is passed over in Save as well.
        if (name.empty()) continue;
        if (std::optional<bool> stored = ReadSwitch(key, name))
            m_abVisible[static_cast<std::size_t>(slot)] = *stored;
    }
}

void ToolBarLayout::Save(CProfileApp& app) const {
    if (m_nBar < 0 || m_nBar >= kToolBarCount) return;
    platform::RegKey key = app.GetSectionKey(kToolBars[static_cast<std::size_t>(m_nBar)].section);
    if (!key) return;
    for (int slot = 0; slot < kToolSlotCount; ++slot) {
        const std::string_view name = resources::LoadString(kToolSlotNameBase + static_cast<unsigned>(slot));
        if (name.empty()) continue;
        const auto i = static_cast<std::size_t>(slot);
        // Storing differences alone means that an untouched slot follows the table if its default
        // mask is changed later. A slot that is on by default and was hidden is written as 0; one
        // that is off by default and was turned on is written as 1.
        if (m_abVisible[i] != m_abDefault[i]) {
            WriteKeyDword(key, name, m_abVisible[i] ? 1u : 0u);
        } else if (key.QueryValue(name)) {
            // A slot put back to its default would otherwise keep the old value and come back changed.
            key.DeleteValue(name);
        }
    }
    key.Close();
}

bool ToolBarLayout::IsVisible(int slot) const {
    return slot >= 0 && slot < kToolSlotCount && m_abVisible[static_cast<std::size_t>(slot)];
}

// Changes memory only; the registry is not touched until Save. A slot outside the table is
// ignored.
void ToolBarLayout::SetVisible(int slot, bool visible) {
    if (slot >= 0 && slot < kToolSlotCount) m_abVisible[static_cast<std::size_t>(slot)] = visible;
}

std::vector<int> ToolBarLayout::VisibleSlots() const {
    std::vector<int> slots;
    for (int slot = 0; slot < kToolSlotCount; ++slot)
        if (m_abVisible[static_cast<std::size_t>(slot)]) slots.push_back(slot);
    return slots;
}

bool LoadToolBarShown(CProfileApp& app, int bar) {
    if (bar < 0 || bar >= kToolBarCount) return false;
    const ToolBarInfo& info = kToolBars[static_cast<std::size_t>(bar)];
    platform::RegKey key = OpenUserSection(app, info.section);
    // Show lives in the same section as the bar's slot values. When it is absent or not a valid
    // switch, the table decides: bars 0 to 5 start shown, bar 6 hidden.
    return ReadSwitch(key, "Show").value_or(info.shownByDefault);
}

// Writes the state even when it equals the default, unlike the slot values, so a later change of
// shownByDefault does not affect a bar saved once.
void SaveToolBarShown(CProfileApp& app, int bar, bool shown) {
    if (bar < 0 || bar >= kToolBarCount) return;
    app.WriteProfileInt(kToolBars[static_cast<std::size_t>(bar)].section, "Show", shown ? 1 : 0);
}

// ---- The search history -----------------------------------------------------------------------------------

bool SearchHistory::Add(std::string_view text) {
    if (text.empty()) return false;
    // Cutting comes before the comparison, so that the text is compared in the form in which
    // entries are kept: two long texts that agree up to the cut are one entry. It also makes a
    // copy, so `text` may be a view of an entry that the next line erases.
    std::string entry = CutText(text, kMaxTextBytes);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
    // This must follow the removal of the equal entry. Repeating a text already in a full list
    // leaves 15 entries and nothing more is dropped; a new text finds 16, so the oldest goes and
    // the insertion brings the list back to 16.
    if (m_entries.size() >= kMaxEntries) m_entries.resize(kMaxEntries - 1);
    m_entries.insert(m_entries.begin(), std::move(entry));
    return true;
}

void SearchHistory::Load(CProfileApp& app) {
    m_entries.clear();
    platform::RegKey key = OpenUserSection(app, kSearchSection);
    if (!key) return;
    for (int i = 0; i < kSearchHistoryValues; ++i) {
        std::optional<platform::RegValue> value = key.QueryValue("History" + std::to_string(i));
        // The numbering has to be unbroken: with History0, History1 and History3 stored, two texts
        // are read.
        if (!value || value->type != platform::RegType::String) break;
        // The text ends at the first null character, or at the end of the data when there is none:
        // find then gives npos, and min picks the size.
        const std::string_view text(value->data.data(), std::min(value->data.find('\0'), value->data.size()));
        if (text.empty()) break;
        std::string entry = CutText(text, kMaxTextBytes);
        // A damaged list may hold a text twice: the box keeps it once, at its first place.
        if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end())
            m_entries.push_back(std::move(entry));
    }
    key.Close();
    // The section is emptied so that the list the box writes at its end is the only one.
    platform::RegKey writable = app.GetSectionKey(kSearchSection);
    // Every value of the section goes, whatever its name. From here on the list is held in memory
    // alone until Save writes it.
    for (const std::string& name : writable.ValueNames()) writable.DeleteValue(name);
    writable.Close();
}

// Writes from History0 upwards and deletes nothing, so it relies on Load having emptied the
// section. Saving 5 entries over 8 old ones would leave History5 to History7 in place, and the
// next Load would read them as part of the list.
void SearchHistory::Save(CProfileApp& app) const {
    platform::RegKey key = app.GetSectionKey(kSearchSection);
    for (std::size_t i = 0; i < m_entries.size() && i < kMaxEntries; ++i)
        WriteKeyString(key, "History" + std::to_string(i), m_entries[i]);
    key.Close();
}

// ---- Bars by window kind ----------------------------------------------------------------------------------

void ToolBarKinds::Switch(int kind, std::array<bool, kToolBarCount>& visible, bool chatWanted,
                          bool& chatShown) {
    // Bars 5 and 6 are not kinds of their own, so the highest kind is BAR_LOG. Leaving early for
    // an unchanged kind keeps the live state of its bars from being replaced by the remembered
    // one.
    if (kind < 0 || kind > BAR_LOG || kind == m_nToolBarKind) return;
    // The old kind's bars are remembered before they are hidden, and all this comes before the new
    // kind's bars are shown. Going from terminal to text stores and hides bars 5, 6 and 1, then
    // gives bar 2 its remembered state.
    if (m_nToolBarKind == BAR_TERMINAL) {
        for (int bar : {BAR_TERMINAL2, BAR_TERMINAL3}) {
            m_abBarShown[static_cast<std::size_t>(bar)] = visible[static_cast<std::size_t>(bar)];
            visible[static_cast<std::size_t>(bar)] = false;
        }
        chatShown = false;
    }
    // Kind 0 is skipped because index 0 is the standard bar, which does not depend on the kind and
    // must not be hidden here.
    if (m_nToolBarKind != 0) {
        const auto old = static_cast<std::size_t>(m_nToolBarKind);
        m_abBarShown[old] = visible[old];
        visible[old] = false;
    }
    if (kind != 0) {
        const auto now = static_cast<std::size_t>(kind);
        visible[now] = m_abBarShown[now];
        if (kind == BAR_TERMINAL) {
            for (int bar : {BAR_TERMINAL2, BAR_TERMINAL3})
                visible[static_cast<std::size_t>(bar)] = m_abBarShown[static_cast<std::size_t>(bar)];
            // The chat bar has no remembered state in this class: leaving the terminal kind hides
            // it, and coming back shows it if the caller still wants it.
            if (chatWanted) chatShown = true;
        }
    }
    m_nToolBarKind = kind;
}

// For kind 1 this holds for bars 0, 1, 5 and 6, for kind 3 for bars 0 and 3, and for kind 0 for
// the standard bar alone.
bool ToolBarKinds::IsActiveBar(int bar) const {
    return bar == BAR_STANDARD || (bar != 0 && bar == m_nToolBarKind) ||
           (m_nToolBarKind == BAR_TERMINAL && (bar == BAR_TERMINAL2 || bar == BAR_TERMINAL3));
}

void ToolBarKinds::Restore(int kind, std::array<bool, kToolBarCount>& visible) const {
    // A copy carries the requested kind, so that IsActiveBar can be asked about it while this
    // object's own m_nToolBarKind stays as it was. m_abBarShown must be filled beforehand: it
    // starts all false, which would hide every bar, the standard one included.
    ToolBarKinds rule = *this;
    rule.m_nToolBarKind = kind;
    for (int bar = 0; bar < kToolBarCount; ++bar)
        visible[static_cast<std::size_t>(bar)] =
            rule.IsActiveBar(bar) && m_abBarShown[static_cast<std::size_t>(bar)];
}

bool ToolBarKinds::ShownToSave(int bar, const std::array<bool, kToolBarCount>& visible) const {
    if (bar < 0 || bar >= kToolBarCount) return false;
    // Switch hides the bars of the kind it leaves, so their live state is false whatever the user
    // chose. With a text window active, a terminal bar that was shown has visible[1] false but
    // m_abBarShown[1] true, and true is what gets stored.
    return IsActiveBar(bar) ? visible[static_cast<std::size_t>(bar)]
                            : m_abBarShown[static_cast<std::size_t>(bar)];
}

// ---- Tool tips built on the spot --------------------------------------------------------------------------

std::optional<std::string> DynamicToolTip(unsigned command, std::string_view baseText,
                                          const ToolTipFacts& facts) {
    std::string text;
    switch (command) {
        case 32792:  // the file manager
            text = facts.fileManagerMenu;
            StripMnemonic(text);
            break;
        case 32842:  // run, step and edit the macro
        case 32885:
        case 32841:
            // Without a macro name there is nothing to add, so the command's own tip stands.
            if (facts.macroName.empty()) return std::nullopt;
            text = std::string(baseText) + " " + facts.macroName;
            break;
        case 32781:  // download, upload
        case 32782:
            if (!facts.terminalActive) return std::nullopt;
            text = std::string(resources::LoadString(command == 32781 ? 16384 : 16385));
            text += " ";
            text += command == 32781 ? facts.downloadProtocol : facts.uploadProtocol;
            // Applied to the joined text, so a mnemonic mark is removed from the protocol name as
            // well as from the leading string.
            StripMnemonic(text);
            break;
        case 32770: {  // connect or disconnect
            if (!facts.terminalActive) return std::nullopt;
            text = std::string(resources::LoadString(facts.connected ? 16393 : 16392));
            // Keeps what stands before the first bracket. Without a bracket, find gives npos and
            // substr returns the whole text.
            text = text.substr(0, text.find('('));
            break;
        }
        default: {
            int ap = -1;
            // Two separate command ranges cover the eight access points: 32816 to 32819 give 0 to
            // 3, and 32846 to 32849 give 4 to 7, so 32847 is index 5. Any other command leaves ap
            // at -1 and returns nullopt below, which also keeps the array index in range.
            if (command >= 32816 && command <= 32819) ap = static_cast<int>(command - 32816);
            if (command >= 32846 && command <= 32849) ap = static_cast<int>(command - 32846) + 4;
            if (ap < 0 || !facts.terminalActive) return std::nullopt;
            text = std::string(resources::LoadString(16386));
            const std::size_t at = text.find("%1");
            // Only the first %1 is replaced; a string without the marker is used as it is.
            if (at != std::string::npos)
                text.replace(at, 2, facts.accessPointNames[static_cast<std::size_t>(ap)]);
            break;
        }
    }
    // An empty result, such as an empty file manager menu text, falls back to the command's own
    // tip instead of showing a blank one.
    if (text.empty()) return std::nullopt;
    return CutChars(text, kToolTipMaxChars);
}
