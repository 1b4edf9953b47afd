// The customise sheet's page indexes, the order of its steps after OK, and the program-wide half of
// where the values come from and go.
#include "app/customize/customize.h"

#include <algorithm>

#include "base/profile.h"
#include "base/strings.h"
#include "editor/com_doc.h"
#include "editor/com_line.h"
#include "app/core/app_ids.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace customize {

// ---- Pages ---------------------------------------------------------------------------------------------

int SheetPageCount(bool fullForm) { return fullForm ? kPageCount : kPageCount - kBarPageCount; }

// In the short form the sheet starts at the colour page, so index 0 gives page 2 and index 9 gives
// page 11. Index 10 is past its ten pages and gives -1.
int PageAt(int sheetIndex, bool fullForm) {
    if (sheetIndex < 0 || sheetIndex >= SheetPageCount(fullForm)) return -1;
    return fullForm ? sheetIndex : sheetIndex + kBarPageCount;
}

// The stored number is checked against the full page count in both forms, because it is kept in
// full-sheet numbering. In the short form a stored 5 opens index 3, while a stored 1, a bar page,
// opens index 0.
int StartSheetIndex(int storedPage, bool fullForm) {
    if (storedPage < 0 || storedPage >= kPageCount) return 0;
    if (fullForm) return storedPage;
    return storedPage >= kBarPageCount ? storedPage - kBarPageCount : 0;
}

// Converting through PageAt keeps the stored number independent of the form. Index 3 of the short
// form is stored as 5, which StartSheetIndex turns back into 3 there and into 5 in the full form.
// An index outside the sheet is stored as page 0.
int StoredPage(int sheetIndex, bool fullForm) {
    const int page = PageAt(sheetIndex, fullForm);
    return page < 0 ? 0 : page;
}

// ---- After OK --------------------------------------------------------------------------------------------

namespace {

// All four parts of the key count, so a new label alone already makes the terminal's set modified.
bool SameKey(const FunctionKeySet& a, const FunctionKeySet& b, int i) {
    const auto k = static_cast<std::size_t>(i);
    return a.anFuncKind[k] == b.anFuncKind[k] && a.astrFuncString[k] == b.astrFuncString[k] &&
           a.awFuncCommand[k] == b.awFuncCommand[k] && a.astrFuncLabel[k] == b.astrFuncLabel[k];
}

// These are the same seven fields that StoreTextWrap writes. A field added there must be added
// here too, or a change to it alone would not be stored.
bool SameWrap(const TextValues& a, const TextValues& b) {
    return a.marginNormal == b.marginNormal && a.marginQuote == b.marginQuote && a.wordWrap == b.wordWrap &&
           a.faceWrap == b.faceWrap && a.kinsokuWrap == b.kinsokuWrap && a.tabSpace == b.tabSpace &&
           a.quoteMark == b.quoteMark;
}

}  // namespace

// Most groups are stored whether or not they changed. The comparisons with `before` guard the
// steps that cause further work, such as rebuilding a bar, renewing titles or wrapping texts
// again. Nothing is rolled back when the function-key bar fails.
ApplyResult ApplyCustomize(const CustomizeRecord& before, const CustomizeRecord& after, CustomizeSink& sink) {
    // The short form has no bar pages, so the tool bars and the status bar are left as they are.
    if (after.fullForm) {
        if (after.toolBars != before.toolBars) sink.StoreToolBars(after.toolBars);
        if (after.status.panes != before.status.panes) {
            // The record numbers the choices from 0, while the status bar keeps 0 for its message
            // pane. Choices {0, 4} therefore become {0, 1, 5}.
            std::vector<int> panes = {0};
            for (int pane : after.status.panes) panes.push_back(pane + 1);
            sink.StoreStatusPanes(panes);
        }
        // Called even when nothing changed, and after the panes so that the bar appears with its
        // new set.
        sink.ShowStatusBar(after.status.shown);
    }
    sink.StoreColors(after.colors);

    // The record holds five sets. Only the window kinds go here; the terminal's own set, the last
    // one, is passed on separately below.
    std::array<FunctionKeySet, kFuncWindowKinds> kinds;
    std::copy_n(after.keys.sets.begin(), kFuncWindowKinds, kinds.begin());
    sink.StoreFunctionKeys(kinds);
    if (after.keys.hasTerminal) {
        const FunctionKeySet& was = before.keys.sets[kTerminalKeySet];
        const FunctionKeySet& now = after.keys.sets[kTerminalKeySet];
        // The set is handed over even when no key differs; this flag only tells the sink whether
        // the terminal counts as changed.
        bool modified = false;
        for (int i = 0; i < kFunctionKeyCount; ++i) modified = modified || !SameKey(was, now, i);
        sink.StoreTerminalKeys(now, modified);
    }

    const FunctionBarValues& bar = after.keys.bar;
    const FunctionBarValues& oldBar = before.keys.bar;
    // A change of visibility alone needs no new bar. A change of grouping, face or size does, and
    // the new bar then gets its visibility from the same values.
    if (bar.group5 == oldBar.group5 && bar.fontFace == oldBar.fontFace && bar.fontSize == oldBar.fontSize) {
        sink.ShowFunctionBar(bar.visible);
    } else if (!sink.RecreateFunctionBar(bar)) {
        // The tool bars, status bar, colours and key sets stored above stay in force. Everything
        // below is skipped, including the refresh of the views.
        return ApplyResult::kFunctionBarFailed;
    }

    sink.StoreCursorKeys(after.cursorKeys);
    sink.StoreSounds(after.sounds);

    // Worked on as a copy because `after` is const. A tool that is ticked but has an empty command
    // is stored as disabled, while a tool left unticked keeps its command and stays off.
    ToolValues tools = after.tools;
    for (int i = 0; i < kExternalToolCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        tools.enables[k] = tools.enables[k] && !tools.commands[k].empty();
    }
    sink.StoreTools(tools);
    sink.StoreMessages(after.messages);

    sink.StoreMisc(after.misc);
    // Kept out of StoreMisc and called only on a change, because storing it also asks for every
    // window title to be renewed.
    if (after.misc.fullPathTitle != before.misc.fullPathTitle) sink.StoreFullPathTitle(after.misc.fullPathTitle);
    sink.WriteAllowMultiInst(after.misc.allowMultiInst);

    sink.StoreTextDisplay(after.text);
    // The display switches are always stored, but the wrap values only on a change, since storing
    // them makes the texts wrap again.
    if (!SameWrap(after.text, before.text)) sink.StoreTextWrap(after.text);

    sink.StorePaths(after.paths);
    sink.StoreKinsoku(after.kinsoku.begin, after.kinsoku.end, FaceMarkTableOf(after.kinsoku.words));
    // Comes last so that the views are refreshed with all the new values in place.
    sink.RefreshViews();
    return ApplyResult::kApplied;
}

// ---- The program-wide half -----------------------------------------------------------------------------

namespace {

// The order is that of PathValues::folders. Both filling and storing go through this list, so an
// entry moved here moves in both directions, but the page's own indexes would then no longer
// match. The pointers lead into the application object and are valid only as long as it is.
std::array<FolderPair*, kFolderCount> Folders(CKvlApp& app) {
    return {&app.m_strTermDir, &app.m_strTextDir,  &app.m_strSendDir, &app.m_strReceiveDir,
            &app.m_strExtractDir, &app.m_strLogDir, &app.m_strMacroDir};
}

}  // namespace

// Copies the values, so edits on the sheet do not touch the program until they are stored. The
// line caret, the scroll bars and the switches that show line ends, end of file and tabs are not
// set here and keep what the record already held.
void FillProgramValues(CKvlApp& app, CustomizeRecord& r) {
    r.cursorKeys = g_aszKeySequence;

    r.sounds.files = app.m_szSoundFile;
    // Filled for the page only; StoreSounds does not write the folder back.
    r.sounds.folder = app.m_strProgramDir;
    r.sounds.enable = app.m_bEnableSound;

    r.tools.commands = app.m_strToolCommand;
    r.tools.dirs = app.m_strToolDir;
    r.tools.enables = app.m_bToolEnable;
    r.tools.fileManagerMenu = app.m_strFileManagerMenu;
    r.tools.userTools = app.m_aUserTools;

    MessageValues& m = r.messages;
    m.hangUp = app.m_bPromptHangUp;
    m.disconnected = app.m_bPromptDisconnected;
    m.exit = app.m_bPromptExit;
    m.waveNotFound = app.m_bPromptWaveNotFound;
    m.lhaDllNotFound = app.m_bPromptLhaDllNotFound;
    m.commError = app.m_bPromptCommError;
    m.cdNotDetected = app.m_bPromptCDNotDetected;
    m.openNewFile = g_bPromptOpenNewFile;
    m.removeEmpty = g_bPromptRemoveEmpty;
    m.tapiIdNotFound = app.m_bPromptTapiIdNotFound;
    m.deleteScreen = app.m_bPromptDeleteScreen;

    MiscValues& o = r.misc;
    // Inverted here and inverted again in StoreMisc, so the two lines must change together.
    o.autoSave = !app.m_bPromptSave;
    o.autoLoad = app.m_bAutoLoad;
    o.fullPathTitle = app.m_bUseFullPathTitle;
    o.lhaBackground = app.m_bLhaBackground;
    o.hardwareDisconnect = g_bHardwareDisconnect;
    o.closeCommWhenDisconnected = g_bCloseCommWhenDisconnected;
    o.recordHistory = g_bRecordHistory;
    // Read from the settings store, not from a member of the application, and off by default.
    // WriteAllowMultiInst writes the same entry.
    o.allowMultiInst = GetProfileIntById(app, "Settings", app_ids::kAllowMultiInst, 0) != 0;
    o.visualBell = g_bVisualBell;
    o.logExclusive = g_bLogExclusive;
    o.saveTapiConfig = g_bSaveTapiConfig;
    o.limitWindowSize = app.m_bLimitWindowSize;
    o.stackedTabs = app.m_bStackedTabs;
    o.showTransferAnimation = app.m_bShowTransferAVI;

    r.kinsoku.begin = g_strKinsokuBegin;
    r.kinsoku.end = g_strKinsokuEnd;
    // Empty slots are dropped here, so storing the words again closes any gaps between them.
    r.kinsoku.words = FaceMarkWords(g_aszFaceMark);

    const auto folders = Folders(app);
    for (int i = 0; i < kFolderCount; ++i) r.paths.folders[static_cast<std::size_t>(i)] = *folders[static_cast<std::size_t>(i)];
    r.paths.dirSet = app.m_nDirSet;

    TextValues& t = r.text;
    t.marginNormal = g_nMarginNormal;
    t.marginQuote = g_nMarginQuote;
    t.tabSpace = g_nTabSpace;
    t.quoteMark = g_strQuotePrefix;
    t.wordWrap = g_bWordWrap;
    t.faceWrap = g_bFaceWrap;
    t.kinsokuWrap = g_bKinsokuWrap;
    // Neither SameWrap nor StoreTextWrap looks at this value, so changing it alone does not wrap
    // the texts again.
    t.saveTabToSpace = g_bSaveTabToSpace;
}

void ProgramCustomizeSink::StoreCursorKeys(const KeySequenceTable& table) {
    for (int t = 0; t < kKeyTableCount; ++t)
        for (int k = 0; k < kKeyCount; ++k) {
            // The view covers the whole cell, trailing zero bytes included, and not just the text
            // before the first NUL.
            const auto& cell = table[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
            SetKeySequence(t, k, std::string_view(cell.data(), cell.size()));
        }
}

void ProgramCustomizeSink::StoreSounds(const SoundValues& sounds) {
    for (int i = 0; i < kSoundEventCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        m_app.m_szSoundFile[k] = sounds.files[k].substr(0, kMaxSoundFileChars);
    }
    m_app.m_bEnableSound = sounds.enable;
}

void ProgramCustomizeSink::StoreTools(const ToolValues& tools) {
    m_app.m_strToolCommand = tools.commands;
    m_app.m_strToolDir = tools.dirs;
    m_app.m_bToolEnable = tools.enables;
    m_app.m_strFileManagerMenu = tools.fileManagerMenu;
    m_app.m_aUserTools.clear();
    for (const CUserTool& tool : tools.userTools) {
        // Tools beyond the limit are dropped; the first ones are kept in their order.
        if (static_cast<int>(m_app.m_aUserTools.size()) == kMaxUserTools) break;
        m_app.m_aUserTools.push_back(tool);
    }
}

void ProgramCustomizeSink::StoreMessages(const MessageValues& m) {
    m_app.m_bPromptHangUp = m.hangUp;
    m_app.m_bPromptDisconnected = m.disconnected;
    m_app.m_bPromptExit = m.exit;
    m_app.m_bPromptWaveNotFound = m.waveNotFound;
    m_app.m_bPromptLhaDllNotFound = m.lhaDllNotFound;
    m_app.m_bPromptCommError = m.commError;
    m_app.m_bPromptCDNotDetected = m.cdNotDetected;
    g_bPromptOpenNewFile = m.openNewFile;
    g_bPromptRemoveEmpty = m.removeEmpty;
    m_app.m_bPromptTapiIdNotFound = m.tapiIdNotFound;
    m_app.m_bPromptDeleteScreen = m.deleteScreen;
}

void ProgramCustomizeSink::StoreMisc(const MiscValues& o) {
    m_app.m_bPromptSave = !o.autoSave;
    m_app.m_bAutoLoad = o.autoLoad;
    m_app.m_bLhaBackground = o.lhaBackground;
    g_bHardwareDisconnect = o.hardwareDisconnect;
    g_bCloseCommWhenDisconnected = o.closeCommWhenDisconnected;
    g_bRecordHistory = o.recordHistory;
    g_bVisualBell = o.visualBell;
    g_bLogExclusive = o.logExclusive;
    g_bSaveTapiConfig = o.saveTapiConfig;
    m_app.m_bStackedTabs = o.stackedTabs;
    m_app.m_bShowTransferAVI = o.showTransferAnimation;
    m_app.m_bLimitWindowSize = o.limitWindowSize;
}

// Only raises a flag for the titles; they are not redrawn within this call.
void ProgramCustomizeSink::StoreFullPathTitle(bool fullPath) {
    m_app.m_bUseFullPathTitle = fullPath;
    m_app.m_bRefreshTitles = true;
}

void ProgramCustomizeSink::WriteAllowMultiInst(bool allow) {
    WriteProfileBoolById(m_app, "Settings", app_ids::kAllowMultiInst, allow ? 1 : 0);
}

// Out-of-range numbers are pulled to the nearest limit, not refused: a margin of 300 becomes 240,
// a margin of 5 becomes 16 and a tab width of 0 becomes 1. The texts are not wrapped here, only
// flagged for it.
void ProgramCustomizeSink::StoreTextWrap(const TextValues& t) {
    g_nMarginNormal = std::clamp(t.marginNormal, kMarginMin, kMarginMax);
    g_nMarginQuote = std::clamp(t.marginQuote, kMarginMin, kMarginMax);
    g_nTabSpace = std::clamp(t.tabSpace, kTabMin, kTabMax);
    g_strQuotePrefix = t.quoteMark;
    g_bWordWrap = t.wordWrap;
    g_bFaceWrap = t.faceWrap;
    g_bKinsokuWrap = t.kinsokuWrap;
    m_app.m_bReformatText = true;
}

void ProgramCustomizeSink::StorePaths(const PathValues& paths) {
    const auto folders = Folders(m_app);
    for (int i = 0; i < kFolderCount; ++i) *folders[static_cast<std::size_t>(i)] = paths.folders[static_cast<std::size_t>(i)];
    // Any value other than 1 is stored as 0.
    m_app.m_nDirSet = paths.dirSet == 1 ? 1 : 0;
}

void ProgramCustomizeSink::StoreKinsoku(const std::string& begin, const std::string& end, const FaceMarkTable& words) {
    g_strKinsokuBegin = begin;
    g_strKinsokuEnd = end;
    g_aszFaceMark = words;
}

void ProgramCustomizeSink::RefreshViews() { m_app.m_bRefreshViews = true; }

// ---- The active terminal -------------------------------------------------------------------------------

std::string TerminalKeySetName(std::string_view title) {
    // The cut comes before the file name is taken, so a path separator after the "+" has no
    // effect. Without a "+" the position is npos and the whole title is used.
    const std::size_t plus = title.find('+');
    return GetFileNamePart(title.substr(0, plus));
}

// Turning `hasTerminal` on is what makes ApplyCustomize hand this set back; while it is off, the
// terminal's step is skipped.
void FillTerminalKeys(const CKvlDoc& doc, CustomizeRecord& record) {
    FunctionKeySet& set = record.keys.sets[kTerminalKeySet];
    set.anFuncKind = doc.m_anFuncKind;
    set.awFuncCommand = doc.m_awFuncCommand;
    set.astrFuncString = doc.m_astrFuncString;
    set.astrFuncLabel = doc.m_astrFuncLabel;
    record.keys.hasTerminal = true;
    record.keys.terminalName = TerminalKeySetName(doc.GetTitle());
}

void StoreTerminalKeys(CKvlDoc& doc, const FunctionKeySet& set, bool modified) {
    // The flag is only ever raised here. An unchanged set does not clear a mark left by an earlier
    // edit.
    if (modified) doc.SetModifiedFlag(true);
    doc.m_anFuncKind = set.anFuncKind;
    doc.m_awFuncCommand = set.awFuncCommand;
    doc.m_astrFuncString = set.astrFuncString;
    doc.m_astrFuncLabel = set.astrFuncLabel;
}

// The cursor mode is asked for only under VT100 emulation. An emulation that is none of the three
// named here falls through to the normal VT100 table.
int CursorModeOf(const CKvlDoc* doc) {
    if (!doc) return KEYTABLE_TTY;
    if (doc->m_nEmulation == EMU_VT52) return KEYTABLE_VT52;
    if (doc->m_nEmulation == EMU_VT100 && doc->Emulator().m_bAppCursorMode) return KEYTABLE_VT100_APP;
    return doc->m_nEmulation == EMU_TTY ? KEYTABLE_TTY : KEYTABLE_VT100;
}

// ---- The pages' rules -----------------------------------------------------------------------------------

std::string FunctionKeyStringFromEdit(std::string_view edit) {
    // Cut before the conversion, so the limit counts the notation as typed: "^M" uses two
    // characters of it although it is stored as one byte.
    return CaretToControl(edit.substr(0, kFuncStringMax));
}

// Two limits apply in turn, characters of the edit and then bytes of the result. Ten double-byte
// characters pass the first, but they take 20 bytes, so only seven of them, 14 bytes, are kept; an
// eighth would need 16.
std::string CursorKeyFromEdit(std::string_view edit) {
    // The edit's first 15 characters, a double-byte character being one.
    std::size_t n = 0;
    for (int chars = 0; n < edit.size() && chars < kKeySequenceBytes - 1; ++chars)
        n += platform::codepage::CharLength(edit, n);
    const std::string bytes = CaretToControl(edit.substr(0, n));
    std::size_t kept = 0;
    while (kept < bytes.size()) {
        const std::size_t len = platform::codepage::CharLength(bytes, kept);
        // Stops before a character that would not fit whole. The limit is one less than the cell,
        // which leaves room for a NUL.
        if (kept + len > kKeySequenceBytes - 1) break;
        kept += len;
    }
    return bytes.substr(0, kept);
}

// Negative kinds show as 0.
int ShownKeyKind(int kind) { return std::clamp(kind, 0, 3); }

bool BarMayCarry(int bar, int slot) { return bar == BAR_STANDARD || slot != kFindBoxSlot; }

bool StoredBarShown(bool shown, const std::vector<int>& buttons) { return shown && !buttons.empty(); }

std::vector<std::string> FaceMarkWords(const FaceMarkTable& table) {
    std::vector<std::string> words;
    for (const auto& slot : table) {
        // The search ends at the slot's own end, so a slot filled without a NUL gives its full
        // width and nothing beyond it is read.
        const std::string_view word(slot.data(), std::find(slot.begin(), slot.end(), '\0') - slot.begin());
        if (!word.empty()) words.emplace_back(word);
    }
    return words;
}

FaceMarkTable FaceMarkTableOf(const std::vector<std::string>& words) {
    // The braces zero the whole table. That gives every word its closing NUL and leaves the unused
    // slots empty.
    FaceMarkTable table{};
    std::size_t slot = 0;
    for (const std::string& word : words) {
        // Words beyond the last slot are dropped.
        if (slot == table.size()) break;
        // An empty word takes no slot: "a", "", "b" fill slots 0 and 1.
        if (word.empty()) continue;
        std::size_t n = 0;
        while (n < word.size()) {
            const std::size_t len = platform::codepage::CharLength(word, n);
            // Cuts between characters, not inside one. Eight double-byte characters, 16 bytes, are
            // cut to seven, 14 bytes.
            if (n + len > kMaxFaceMarkBytes) break;
            n += len;
        }
        std::copy_n(word.data(), n, table[slot].data());
        ++slot;
    }
    return table;
}

// The length is counted in bytes, so seven double-byte characters pass and eight are refused.
bool FaceMarkTooLong(std::string_view word) { return word.size() > kMaxFaceMarkBytes; }

// A width of 12 becomes 10 and a negative one becomes 0.
int ClampPropFontWidth(int width) { return std::clamp(width, kPropFontWidthMin, kPropFontWidthMax); }

}  // namespace customize
