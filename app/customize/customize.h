// The customise sheet's core: the record of every value its twelve pages edit (copied from the program
// when the sheet opens, back only after OK), the page index rules of its two forms, the order in which
// the values go back and what is written only when it changed, and the pages' own rules. No window
// here: app/ui/customize_sheet.h shows the pages over this record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kvl_app.h"
#include "app/bars/function_key_table.h"
#include "app/core/tool_bar_table.h"
#include "terminal/function_keys.h"
#include "terminal/global_settings.h"
#include "terminal/key_tables.h"

class CKvlDoc;

namespace customize {

// ---- Pages ---------------------------------------------------------------------------------------------

// The pages of the full sheet in the order they are added; the start page is stored in these indexes.
enum Page : int {
    kToolbarPage = 0,
    kStatusPage = 1,
    kColorPage = 2,
    kFunctionKeyPage = 3,
    kCursorKeyPage = 4,
    kSoundPage = 5,
    kToolPage = 6,
    kKinsokuPage = 7,
    kPathPage = 8,
    kTextOptionsPage = 9,
    kMessagePage = 10,
    kMiscPage = 11,
};
inline constexpr int kPageCount = 12;
// Opened from a frame other than the main window the two bar pages are left out.
inline constexpr int kBarPageCount = 2;

int SheetPageCount(bool fullForm);
// The page (of the table above) shown at a sheet index; -1 outside the sheet.
int PageAt(int sheetIndex, bool fullForm);
// The sheet index to open on for the stored start page: outside 0..11 the first page; in the short
// form the bar pages and the first page alike give its first page.
int StartSheetIndex(int storedPage, bool fullForm);
// The start page stored for the sheet index active at closing.
int StoredPage(int sheetIndex, bool fullForm);

// ---- Ids -------------------------------------------------------------------------------------------------

inline constexpr unsigned kIdsCaption = 17685;
inline constexpr unsigned kIdsFindBoxOnlyOnStandard = 18275;
inline constexpr unsigned kIdsWordTooLong = 18233;
inline constexpr unsigned kIdsSeparatorEntry = 17665;
inline constexpr unsigned kIdsSoundFilter = 16457;
inline constexpr unsigned kIdsProgramFilter = 16454;
inline constexpr unsigned kIdsMacroFilter = 16456;
inline constexpr unsigned kIdsBrowseTitle = 16648;
// Value names of section Settings.
inline constexpr unsigned kIdCustomizePage = 1698;
inline constexpr unsigned kIdLastToolbar = 2055;
inline constexpr unsigned kIdLastFunctionKey = 1580;
inline constexpr unsigned kIdLastShift = 1581;
inline constexpr unsigned kIdLastKey = 1656;
// The commands that open the sheet and the two small dialogs.
inline constexpr unsigned ID_CUSTOMIZE = 32977;
inline constexpr unsigned ID_EDIT_PHRASES = 32994;
inline constexpr unsigned ID_PROP_FONT_WIDTH = 33012;

// ---- The record --------------------------------------------------------------------------------------

struct ToolBarValues {
    // Each bar's buttons: slots of the 94-slot table, in table order.
    std::array<std::vector<int>, kToolBarCount> buttons;
    std::array<bool, kToolBarCount> shown{};
    bool toolTips = true;
    bool operator==(const ToolBarValues&) const = default;
};

inline constexpr int kStatusPaneChoices = 13;
inline constexpr int kMaxStatusPanes = 14;
struct StatusValues {
    bool shown = true;
    // The shown panes after the message pane, numbered 0..12 (the status bar's 1..13).
    std::vector<int> panes;
};

// A 32-bit 0x00BBGGRR colour of text and background.
struct ColorPair {
    uint32_t text = 0;
    uint32_t back = 0xFFFFFF;
    bool operator==(const ColorPair&) const = default;
};
enum ColorElement : int {
    COLOR_TERM_TTY = 0,      // TextNormal, BackNormal
    COLOR_TERM_SCREEN = 1,   // TextTerm, BackTerm (the palette's ends)
    COLOR_TERM_SCROLL = 2,   // TextScroll, BackScroll
    COLOR_LOG = 3,           // LogText, LogBack
    COLOR_TEXT = 4,          // TextText, TextBack
    COLOR_CURLINE = 5,       // CurLineText, CurLineBack
    COLOR_RETURN = 6,        // ReturnText, ReturnBack
    COLOR_REM = 7,           // RemText, RemBack
    COLOR_KEYWORD = 8,       // KeywordText, KeywordBack
    COLOR_QUOTE = 9,         // QuoteText, QuoteBack
    COLOR_MACRO_CURLINE = 10,  // MacroCurLineText, MacroCurLineBack
    COLOR_BREAKPOINT = 11,   // BreakPointText, BreakPointBack
};
inline constexpr int kColorElementCount = 12;
using ColorTable = std::array<ColorPair, kColorElementCount>;

struct FunctionBarValues {
    bool visible = true;
    bool group5 = false;
    std::string fontFace;  // at most 31 characters
    int fontSize = 8;      // points
};
// The key sets of the page: the four window kinds, then the active terminal's own.
inline constexpr int kTerminalKeySet = 4;
inline constexpr int kKeySetCount = 5;
struct FunctionKeyValues {
    std::array<FunctionKeySet, kKeySetCount> sets;
    bool hasTerminal = false;
    std::string terminalName;
    FunctionBarValues bar;
};

struct SoundValues {
    std::array<std::string, kSoundEventCount> files;
    std::string folder;
    bool enable = true;
};

struct ToolValues {
    std::array<std::string, kExternalToolCount> commands;
    std::array<std::string, kExternalToolCount> dirs;
    std::array<bool, kExternalToolCount> enables{};
    std::string fileManagerMenu;
    std::vector<CUserTool> userTools;
};

struct MessageValues {
    bool hangUp = false, disconnected = false, exit = true, waveNotFound = false, lhaDllNotFound = false,
         commError = false, cdNotDetected = true, openNewFile = true, removeEmpty = true, tapiIdNotFound = true,
         deleteScreen = true;
};

struct MiscValues {
    bool autoSave = false;  // the inverse of m_bPromptSave
    bool autoLoad = true, fullPathTitle = false, lhaBackground = false, hardwareDisconnect = false,
         closeCommWhenDisconnected = false, recordHistory = false, allowMultiInst = false, visualBell = false,
         logExclusive = false, lineCaret = true, saveTapiConfig = false, limitWindowSize = false,
         stackedTabs = true, showTransferAnimation = true;
};

using FaceMarkTable = std::array<std::array<char, kFaceMarkBytes>, kFaceMarkCount>;
inline constexpr std::size_t kMaxFaceMarkBytes = kFaceMarkBytes - 1;
inline constexpr std::size_t kMaxKinsokuChars = 256;
struct KinsokuValues {
    std::string begin, end;
    // The non-empty entries of the table, in its order.
    std::vector<std::string> words;
};

inline constexpr int kFolderCount = 7;
struct PathValues {
    // Terminal files, text, upload, download, extraction, log, macro.
    std::array<FolderPair, kFolderCount> folders;
    int dirSet = 0;
};

inline constexpr int kMarginMin = 16, kMarginMax = 240, kTabMin = 1, kTabMax = 16;
struct TextValues {
    int marginNormal = 72, marginQuote = 72, tabSpace = 8;
    std::string quoteMark;
    bool wordWrap = false, faceWrap = false, kinsokuWrap = false;
    bool vertScrollBar = true, horzScrollBar = true, saveTabToSpace = false, showCR = false, showEOF = false,
         showTab = false;
};

struct CustomizeRecord {
    bool fullForm = true;
    ToolBarValues toolBars;
    StatusValues status;
    ColorTable colors{};
    FunctionKeyValues keys;
    KeySequenceTable cursorKeys{};
    int cursorMode = 0;
    SoundValues sounds;
    ToolValues tools;
    MessageValues messages;
    MiscValues misc;
    KinsokuValues kinsoku;
    PathValues paths;
    TextValues text;
};

// ---- Where the values go after OK ------------------------------------------------------------------

// What takes the values. The steps call it in their order; what is only written on a change is called
// only then.
class CustomizeSink {
  public:
    virtual ~CustomizeSink() = default;
    // The seven bars' buttons and show states and the tool-tip switch; the frame is rebuilt at idle.
    virtual void StoreToolBars(const ToolBarValues& bars) = 0;
    // The status bar's panes in its own numbers, the message pane first; the bar then shows them.
    virtual void StoreStatusPanes(const std::vector<int>& panes) = 0;
    // Shown or hidden, the layout recalculated, the time panes and the clock refreshed when shown.
    virtual void ShowStatusBar(bool shown) = 0;
    virtual void StoreColors(const ColorTable& colors) = 0;
    virtual void StoreFunctionKeys(const std::array<FunctionKeySet, kFuncWindowKinds>& sets) = 0;
    // The active terminal's own set; `modified`: some key differs from what it had.
    virtual void StoreTerminalKeys(const FunctionKeySet& set, bool modified) = 0;
    virtual void ShowFunctionBar(bool visible) = 0;
    // The bar made again with a new grouping or font; false when it could not be made.
    virtual bool RecreateFunctionBar(const FunctionBarValues& bar) = 0;
    virtual void StoreCursorKeys(const KeySequenceTable& table) = 0;
    virtual void StoreSounds(const SoundValues& sounds) = 0;
    // Every enable flag whose command is empty comes already off.
    virtual void StoreTools(const ToolValues& tools) = 0;
    virtual void StoreMessages(const MessageValues& messages) = 0;
    // Everything of the Other page but the full-path title and AllowMultiInst.
    virtual void StoreMisc(const MiscValues& misc) = 0;
    // The full-path title switch, and the window titles renewed.
    virtual void StoreFullPathTitle(bool fullPath) = 0;
    // AllowMultiInst into the settings at once: a second start asks it before this one ends.
    virtual void WriteAllowMultiInst(bool allow) = 0;
    virtual void StoreTextDisplay(const TextValues& text) = 0;
    // The wrap widths, modes, tab width and quote mark; the texts are wrapped again at idle.
    virtual void StoreTextWrap(const TextValues& text) = 0;
    virtual void StorePaths(const PathValues& paths) = 0;
    // The 32 slots of the non-split word table, the slots beyond the words empty.
    virtual void StoreKinsoku(const std::string& begin, const std::string& end, const FaceMarkTable& words) = 0;
    virtual void RefreshViews() = 0;
};

enum class ApplyResult {
    kApplied,
    // The function-key bar could not be made again: nothing after it was applied, and the start page is
    // not to be stored.
    kFunctionBarFailed,
};
// The values of `after` back into the program, in the sheet's order; `before` is the record as it was
// filled, so that only what changed is written where that matters.
ApplyResult ApplyCustomize(const CustomizeRecord& before, const CustomizeRecord& after, CustomizeSink& sink);

// The program-wide half of the sink: the application object, the terminals' and the editor's shared
// settings, the key tables, the kinsoku sets and the settings store. The windows' half stays abstract.
class ProgramCustomizeSink : public CustomizeSink {
  public:
    explicit ProgramCustomizeSink(CKvlApp& app) : m_app(app) {}
    void StoreCursorKeys(const KeySequenceTable& table) override;
    void StoreSounds(const SoundValues& sounds) override;
    void StoreTools(const ToolValues& tools) override;
    void StoreMessages(const MessageValues& messages) override;
    void StoreMisc(const MiscValues& misc) override;
    void StoreFullPathTitle(bool fullPath) override;
    void WriteAllowMultiInst(bool allow) override;
    void StoreTextWrap(const TextValues& text) override;
    void StorePaths(const PathValues& paths) override;
    void StoreKinsoku(const std::string& begin, const std::string& end, const FaceMarkTable& words) override;
    void RefreshViews() override;

  protected:
    CKvlApp& m_app;
};

// The program-wide parts of the record from the application object and the shared settings (sounds,
// tools, messages, the Other page, kinsoku, folders, text wrap, cursor keys). The window parts are the
// window's to fill.
void FillProgramValues(CKvlApp& app, CustomizeRecord& record);
// The active terminal's own keys into set 4 and its name; `hasTerminal` on.
void FillTerminalKeys(const CKvlDoc& doc, CustomizeRecord& record);
// The set back into the terminal; a change marks it modified.
void StoreTerminalKeys(CKvlDoc& doc, const FunctionKeySet& set, bool modified);
// The terminal's name in the key-set list: its title up to the first "+", the file-name part only.
std::string TerminalKeySetName(std::string_view title);
// The mode the cursor-key page shows first: VT52 3, VT100 in application cursor mode 2, else the
// emulation (0 TTY, 1 VT100); 0 without a terminal.
int CursorModeOf(const CKvlDoc* doc);

// ---- The pages' rules -----------------------------------------------------------------------------------

// The 77 commands a function key may run, as the command list shows them (UTF-8).
struct CommandEntry {
    const char* name;
    uint16_t id;
};
inline constexpr int kFunctionKeyCommandCount = 77;
extern const std::array<CommandEntry, kFunctionKeyCommandCount> kFunctionKeyCommands;
// The list position of a command; -1 when it is not among them.
int CommandListIndex(uint16_t command);
// The command at a list position; 0 for none.
uint16_t CommandAtListIndex(int index);

// What a key's string edit (caret notation, at most 79 characters) is stored as.
std::string FunctionKeyStringFromEdit(std::string_view edit);
// What a cursor key's edit is stored as: its first 15 characters in bytes, at most 15 bytes, never cut
// inside a double-byte character.
std::string CursorKeyFromEdit(std::string_view edit);
// A key as the page loads it: kinds above 3 show as 3.
int ShownKeyKind(int kind);

// The tool-bar page's check of a bar it is leaving: a bar other than the standard one may not carry the
// find box's slot.
inline constexpr int kFindBoxSlot = 22;
bool BarMayCarry(int bar, int slot);
// A bar without buttons is stored as not shown.
bool StoredBarShown(bool shown, const std::vector<int>& buttons);

// The non-split words of the table, in slot order, empty slots left out.
std::vector<std::string> FaceMarkWords(const FaceMarkTable& table);
// The table of the words: each in its slot in order, every slot after them empty. A word longer than
// 15 bytes is refused earlier by the page; here it is cut so that a slot keeps its NUL.
FaceMarkTable FaceMarkTableOf(const std::vector<std::string>& words);
// A word the kinsoku page refuses (message 18233): more than 15 half-width characters (bytes).
bool FaceMarkTooLong(std::string_view word);

// The proportional font's width step is 0 to 10 wherever it is read.
inline constexpr int kPropFontWidthMin = 0;
inline constexpr int kPropFontWidthMax = 10;
int ClampPropFontWidth(int width);

}  // namespace customize
