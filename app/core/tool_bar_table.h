// The main window's seven tool bars as data: the one table of 94 button slots they are all built from,
// which slots each bar shows by default, the storage of a bar's layout in its section, the search box's
// history, which bars the kind of the active window shows, the texts of the terminal lists and the tool
// tips that are built on the spot. The bars themselves (app/ui/main_tool_bar.*) only draw this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CProfileApp;

inline constexpr int kToolSlotCount = 94;
inline constexpr int kToolBarCount = 7;
// The value name of slot i in a bar's section is string kToolSlotNameBase + i.
inline constexpr unsigned kToolSlotNameBase = 1024;
// A slot's command 0 is a separator.
inline constexpr unsigned kToolSeparator = 0;

enum ToolBarIndex : int {
    BAR_STANDARD = 0,
    BAR_TERMINAL = 1,
    BAR_TEXT = 2,
    BAR_MACRO = 3,
    BAR_LOG = 4,
    BAR_TERMINAL2 = 5,
    BAR_TERMINAL3 = 6,
};

struct ToolBarInfo {
    const char* section;
    unsigned windowId;   // 61440 + index
    unsigned captionId;  // 16736 + index
    bool shownByDefault;
};
extern const std::array<ToolBarInfo, kToolBarCount> kToolBars;

struct ToolSlot {
    unsigned command;  // kToolSeparator for a separator
    uint8_t bars;      // bit b: shown on bar b by default
};
extern const std::array<ToolSlot, kToolSlotCount> kToolSlots;

// The commands whose slots are controls rather than buttons.
inline constexpr unsigned ID_TOOL_SEARCH = 57636;
inline constexpr unsigned ID_TOOL_EMULATION = 169;
inline constexpr unsigned ID_TOOL_KANJI = 170;
inline constexpr unsigned ID_TOOL_DOWNLOAD_PROT = 171;
inline constexpr unsigned ID_TOOL_UPLOAD_PROT = 172;
// What the search box sends its owner.
inline constexpr unsigned ID_FIND_NEXT = 57640;
inline constexpr unsigned ID_FIND_PREVIOUS = 32982;

// The image of a slot in the button bitmap: the number of non-separator slots before it; -1 for a
// separator (and for a slot outside the table).
int ToolSlotImage(int slot);
bool IsToolSeparator(int slot);
// Slots 0-93 in table order.
std::array<bool, kToolSlotCount> ToolBarDefaults(int bar);

// The place of one of the five controls in a bar: the search box and the four terminal lists.
enum ToolControl : int {
    CTRL_SEARCH = 0,
    CTRL_EMULATION,
    CTRL_KANJI,
    CTRL_UPLOAD,
    CTRL_DOWNLOAD,
    kToolControlCount
};
// The control a command stands for, or -1 for a button or a separator.
int ToolControlOf(unsigned command);

// How a list of a bar looks: its width on the bar, the height of its drop-down and its items (string
// ids, code page 932 through resources::LoadString).
struct ToolListInfo {
    int width;
    int listHeight;
    std::vector<unsigned> items;
};
// For the four lists and the search box (which has no items); nullopt for any other command.
std::optional<ToolListInfo> ToolListOf(unsigned command);

// One bar's layout: the visibility of each slot, read from and written to the bar's section as value
// 1024 + slot, a value written only where it differs from the bar's default.
class ToolBarLayout {
  public:
    explicit ToolBarLayout(int bar);

    int Bar() const { return m_nBar; }
    // A stored value other than a number 0 or 1 is damage: that slot keeps its default.
    void Load(CProfileApp& app);
    void Save(CProfileApp& app) const;

    bool IsVisible(int slot) const;
    void SetVisible(int slot, bool visible);
    // The visible slots in table order.
    std::vector<int> VisibleSlots() const;
    const std::array<bool, kToolSlotCount>& Defaults() const { return m_abDefault; }

  private:
    int m_nBar;
    std::array<bool, kToolSlotCount> m_abDefault;
    std::array<bool, kToolSlotCount> m_abVisible;
};

// A bar's `Show` value: 0 or 1; anything else is damage and gives the bar's default.
bool LoadToolBarShown(CProfileApp& app, int bar);
void SaveToolBarShown(CProfileApp& app, int bar, bool shown);

// The search box's history: at most 16 texts, the latest first.
class SearchHistory {
  public:
    static constexpr std::size_t kMaxEntries = 16;
    // A stored text longer than this is cut (never inside a double-byte character).
    static constexpr std::size_t kMaxTextBytes = 255;

    // An equal entry goes, the 16th goes when the list is full, the text comes first; an empty text
    // changes nothing. True when the text was added.
    bool Add(std::string_view text);
    const std::vector<std::string>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

    // Section Search, "History0" to "History15", up to the first empty one; the section is emptied
    // afterwards. A value that is no text ends the list as an empty one does.
    void Load(CProfileApp& app);
    // Every entry from "History0" on.
    void Save(CProfileApp& app) const;

  private:
    std::vector<std::string> m_entries;
};

// Which bars the kind of the active window shows: 0 none, 1 terminal, 2 text, 3 macro, 4 log. Bar k
// (1-4) is the kind's own; the terminal kind also shows bars 5 and 6. The user's show state of each
// bar is remembered while its kind is not active.
class ToolBarKinds {
  public:
    std::array<bool, kToolBarCount> m_abBarShown{};
    int m_nToolBarKind = 0;

    // The kind is left and the new one entered; `visible` is the bars' visibility now and afterwards,
    // `chatShown` the chat bar's. Nothing happens when the kind is unchanged.
    void Switch(int kind, std::array<bool, kToolBarCount>& visible, bool chatWanted, bool& chatShown);
    // The kind of the active view, and every bar shown by the rule of the kind and its remembered state.
    void Restore(int kind, std::array<bool, kToolBarCount>& visible) const;
    // Whether bar i belongs to the kind now active (the standard bar always does).
    bool IsActiveBar(int bar) const;
    // The show state to store for each bar: the active kind's bars as they are, the others as
    // remembered.
    bool ShownToSave(int bar, const std::array<bool, kToolBarCount>& visible) const;
};

// What the tool tips built on the spot read (code page 932).
struct ToolTipFacts {
    std::string fileManagerMenu;
    // The running macro's file name, else the chosen one's; empty when neither.
    std::string macroName;
    bool terminalActive = false;
    bool connected = false;
    std::string downloadProtocol;
    std::string uploadProtocol;
    // The access points' names as the terminal shows them.
    std::array<std::string, 8> accessPointNames;
};
inline constexpr std::size_t kToolTipMaxChars = 80;
// The tip of a command built on the spot, or nullopt when the command's own tip stands. `baseText` is
// that own tip. At most 80 characters, never cut inside a double-byte one.
std::optional<std::string> DynamicToolTip(unsigned command, std::string_view baseText,
                                          const ToolTipFacts& facts);
