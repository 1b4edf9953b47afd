/*
 * Builds the default function keys of each window kind, lays the user's profile over them and
 * writes changes back. Load keeps two copies of the result: one to be edited and one that records
 * what was loaded. Save compares the two and writes only the values that differ, so untouched
 * defaults do not enter the profile. Kinds are stored as string-table texts, and values that are
 * unknown, too long or out of range are screened while loading.
 */
#include "app/bars/function_key_table.h"

#include <string_view>

#include "base/profile.h"
#include "resources/string_table.h"

namespace {

// Indexed by window kind, so the order must be that of FUNC_TERMINAL, FUNC_TEXT, FUNC_MACRO and
// FUNC_LOG.
constexpr std::string_view kSections[kFuncWindowKinds] = {"FuncTerm", "FuncText", "FuncMacro", "FuncLog"};

// Value-name prefixes and kind texts, string-table entries.
constexpr unsigned kIdFunction = 1570;
constexpr unsigned kIdString = 1619;
constexpr unsigned kIdCommand = 1549;
constexpr unsigned kIdTitle = 1625;
constexpr unsigned kIdMacro = 1589;
constexpr unsigned kIdNone = 1599;

// The window kinds a default key belongs to, as bits.
constexpr unsigned kAll = 0xF;
constexpr unsigned kTerm = 1u << FUNC_TERMINAL;
constexpr unsigned kText = 1u << FUNC_TEXT;
constexpr unsigned kMacro = 1u << FUNC_MACRO;
constexpr unsigned kLog = 1u << FUNC_LOG;

// One default command key, given to each window kind whose bit is set in kinds. The caption is a
// string-table id, and the key counts from 0.
struct DefaultKey {
    unsigned kinds;
    int group;
    int key;  // 0 = F1
    unsigned caption;
    uint16_t command;
};

// Rows that share a window kind must not name the same group and key, since the later row would
// overwrite the earlier. Separate kinds may: group 0, key 4 connects in a terminal and runs the
// macro in a macro window.
constexpr DefaultKey kDefaultKeys[] = {
    {kAll, 0, 0, 16576, 57670},           // help
    {kAll, 0, 1, 16579, 57601},           // open a file
    {kAll, 0, 2, 16585, 57640},           // find next
    {kAll, 1, 2, 16591, 32982},           // find previous
    {kAll, 1, 3, 16583, 32812},           // open a log
    {kAll, 0, 5, 16586, 57680},           // next pane
    {kAll, 0, 6, 16582, 32813},           // open a text
    {kAll, 1, 9, 16592, 32830},           // the context menu
    {kTerm, 0, 3, 16584, 32815},          // today's log
    {kTerm, 0, 4, 16580, 32770},          // connect
    {kTerm | kText, 1, 6, 16578, 32797},  // send a text
    {kMacro, 0, 4, 16587, 32842},         // run the macro
    {kMacro, 0, 7, 16589, 32885},         // single step
    {kMacro, 0, 8, 16590, 32972},         // break point here
    {kLog, 0, 7, 16588, 32971},           // reload
};

// Joins prefix, group and key, both counted from 0: Shift+F3 is group 1, key 2 and ends in "1,2".
// The numbers are part of the stored format, so changing them would lose the saved keys.
std::string ValueName(unsigned prefix, int group, int key) {
    std::string name(resources::LoadString(prefix));
    name += std::to_string(group);
    name += ',';
    name += std::to_string(key);
    return name;
}

std::string KindText(int kind) {
    switch (kind) {
        case FKEY_STRING:
            return std::string(resources::LoadString(kIdString));
        case FKEY_COMMAND:
            return std::string(resources::LoadString(kIdCommand));
        case FKEY_MACRO:
            return std::string(resources::LoadString(kIdMacro));
        default:
            return std::string(resources::LoadString(kIdNone));
    }
}

// -1 for a text that names no kind.
int KindOfText(std::string_view text) {
    // The match is exact against the same texts that SaveKey writes, so changing one of those
    // string-table entries makes stored kinds unknown.
    for (int kind : {FKEY_NONE, FKEY_STRING, FKEY_COMMAND, FKEY_MACRO})
        if (text == KindText(kind)) return kind;
    return -1;
}

// Expects set to hold the defaults already. A missing value leaves the default in place, as does
// an unknown kind, a command out of range or a label that is too long.
void LoadKey(CProfileApp& app, std::string_view section, int group, int key, FunctionKeySet& set) {
    const std::size_t i = static_cast<std::size_t>(FuncIndex(group, key));
    const int present = set.anFuncKind[i];
    // A key that is none by default reads as none without a stored kind.
    const std::string fallback = present == FKEY_STRING || present == FKEY_COMMAND ? KindText(present) : "";
    const std::string kindText = app.GetProfileString(section, ValueName(kIdFunction, group, key), fallback);
    int kind = kindText.empty() ? FKEY_NONE : KindOfText(kindText);
    // An unknown kind text keeps the default kind, so F1 stays the help command. An empty text, by
    // contrast, means none.
    if (kind < 0) kind = present;
    set.anFuncKind[i] = kind;
    if (kind == FKEY_STRING || kind == FKEY_MACRO) {
        const std::size_t limit = kind == FKEY_STRING ? kFuncStringMax : kFuncMacroMax;
        std::string text = app.GetProfileString(section, ValueName(kIdString, group, key), "");
        // A text over the limit is dropped whole, not cut, so the key cannot send half a string or
        // name the wrong macro file.
        set.astrFuncString[i] = text.size() <= limit ? std::move(text) : std::string();
    } else if (kind == FKEY_COMMAND) {
        const int command =
            app.GetProfileInt(section, ValueName(kIdCommand, group, key), set.awFuncCommand[i]);
        // Tested before narrowing to 16 bits, where 65536 would become 0.
        if (command >= 0 && command <= 0xFFFF) set.awFuncCommand[i] = static_cast<uint16_t>(command);
    }
    std::string label = app.GetProfileString(section, ValueName(kIdTitle, group, key), set.astrFuncLabel[i]);
    if (label.size() <= kFuncLabelMax) set.astrFuncLabel[i] = std::move(label);
}

// Writes only the values the current kind uses. When a command key becomes none, its old command
// number stays in the profile, and LoadKey ignores it while the kind is none.
void SaveKey(CProfileApp& app, std::string_view section, int group, int key, const FunctionKeySet& now,
             const FunctionKeySet& loaded) {
    const std::size_t i = static_cast<std::size_t>(FuncIndex(group, key));
    int kind = now.anFuncKind[i];
    if (kind < FKEY_NONE || kind > FKEY_MACRO) kind = FKEY_NONE;
    // Turning a default command key off must store the text for none. With no stored kind, LoadKey
    // would fall back to the command kind and the key would return at the next start.
    if (kind != loaded.anFuncKind[i])
        app.WriteProfileString(section, ValueName(kIdFunction, group, key), KindText(kind));
    // String and macro keys share one stored text value; the kind decides how it is read.
    if ((kind == FKEY_STRING || kind == FKEY_MACRO) && now.astrFuncString[i] != loaded.astrFuncString[i])
        app.WriteProfileString(section, ValueName(kIdString, group, key), now.astrFuncString[i]);
    if (kind == FKEY_COMMAND && now.awFuncCommand[i] != loaded.awFuncCommand[i])
        app.WriteProfileInt(section, ValueName(kIdCommand, group, key), now.awFuncCommand[i]);
    if (now.astrFuncLabel[i] != loaded.astrFuncLabel[i])
        app.WriteProfileString(section, ValueName(kIdTitle, group, key), now.astrFuncLabel[i]);
}

}  // namespace

FunctionKeySet DefaultFunctionKeys(int windowKind) {
    FunctionKeySet set;
    for (int group = 0; group < kFunctionKeyGroups; ++group) {
        for (int key = 0; key < kFunctionKeysPerGroup; ++key) {
            const std::size_t i = static_cast<std::size_t>(FuncIndex(group, key));
            // Each key starts as none with a plain label, and the rows of kDefaultKeys then
            // replace some of them.
            set.anFuncKind[i] = FKEY_NONE;
            set.awFuncCommand[i] = 0;
            set.astrFuncString[i].clear();
            // The label counts from 1 although key counts from 0: group 1, key 2 gives "S - F3".
            set.astrFuncLabel[i] = (group == 1 ? "S - F" : "F") + std::to_string(key + 1);
        }
    }
    for (const DefaultKey& d : kDefaultKeys) {
        // For FUNC_MACRO the tested bit is 1 << 2 = 4, which is set in kAll (15) but not in kTerm
        // | kText (3).
        if ((d.kinds & (1u << windowKind)) == 0) continue;
        const std::size_t i = static_cast<std::size_t>(FuncIndex(d.group, d.key));
        set.anFuncKind[i] = FKEY_COMMAND;
        set.awFuncCommand[i] = d.command;
        set.astrFuncLabel[i] = std::string(resources::LoadString(d.caption));
    }
    return set;
}

// Both copies start equal, so a Save before any Load writes nothing.
MainFunctionKeys::MainFunctionKeys() {
    for (int kind = 0; kind < kFuncWindowKinds; ++kind) {
        m_aSets[static_cast<std::size_t>(kind)] = DefaultFunctionKeys(kind);
        m_aLoaded[static_cast<std::size_t>(kind)] = m_aSets[static_cast<std::size_t>(kind)];
    }
}

void MainFunctionKeys::Load(CProfileApp& app) {
    for (int kind = 0; kind < kFuncWindowKinds; ++kind) {
        // Starts from fresh defaults, so a repeated Load carries over no unsaved edits.
        FunctionKeySet set = DefaultFunctionKeys(kind);
        for (int group = 0; group < kFunctionKeyGroups; ++group)
            for (int key = 0; key < kFunctionKeysPerGroup; ++key)
                LoadKey(app, kSections[kind], group, key, set);
        // The copy must be taken before the move on the next line, which leaves set without
        // dependable contents.
        m_aLoaded[static_cast<std::size_t>(kind)] = set;
        m_aSets[static_cast<std::size_t>(kind)] = std::move(set);
    }
}

// The comparison is with the last Load, or with the defaults if there was none. Saving does not
// change the loaded copy.
void MainFunctionKeys::Save(CProfileApp& app) const {
    for (int kind = 0; kind < kFuncWindowKinds; ++kind)
        for (int group = 0; group < kFunctionKeyGroups; ++group)
            for (int key = 0; key < kFunctionKeysPerGroup; ++key)
                SaveKey(app, kSections[kind], group, key, m_aSets[static_cast<std::size_t>(kind)],
                        m_aLoaded[static_cast<std::size_t>(kind)]);
}
