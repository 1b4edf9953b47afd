// The main window's tool bars: one QToolBar per bar of the slot table (app/core/tool_bar_table.h), its
// buttons drawn from a small icon table of our own, the search box with its history and the four lists
// that show and change the active terminal's emulation, kanji code and protocols. A bar asks its owner
// for every command's state at idle time and sends it the commands, the list exchange and the request
// to give the focus back to the view.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QToolBar>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/tool_bar_table.h"
#include "base/command_target.h"
#include "terminal/term_options.h"

class CProfileApp;
class QAction;

// The notification a bar sends when the view is to take the focus back.
inline constexpr int NM_RETURN = -4;

// What a bar needs of its owner (the main window).
class ToolBarOwner {
  public:
    virtual ~ToolBarOwner() = default;
    // The command's state; false when nothing handles it (its button is then disabled).
    virtual bool UpdateToolCommand(unsigned id, CommandUi& ui) = 0;
    virtual void RunToolCommand(unsigned id) = 0;
    // NM_GETTERMOPTIONS, NM_SETTERMOPTIONS (with the record) and NM_RETURN (without), from the bar whose
    // window id is `barId`.
    virtual void OnToolBarNotify(unsigned barId, int code, NMTERMOPTIONS* options) = 0;
    // What the tips built on the spot read, once for each update of a bar.
    virtual ToolTipFacts CurrentToolTipFacts() = 0;
    // The search box's text on Enter, already in its history; `previous` with Shift.
    virtual void OnSearchEntered(const std::string& text, bool previous) = 0;
};

// The image of a slot's button: 16 x 15 pixels, one of Qt's standard icons where one fits, else a
// glyph of the icon table on a coloured ground. Null for a separator.
QIcon ToolSlotIcon(int slot);
// The own tip of a slot's command (UTF-8), empty for a separator.
QString ToolSlotTip(int slot);

// A drop-down list of a bar: hands its selection back when it loses the focus and asks for the view's
// focus when its drop-down closes.
class CToolBarComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit CToolBarComboBox(QWidget* parent = nullptr);
    std::function<void()> onFocusLost;
    std::function<void()> onDropDownClosed;

    void hidePopup() override;

  protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The search box: an edit with a drop-down of at most 16 earlier texts.
class CSearchComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit CSearchComboBox(QWidget* parent = nullptr);
    // The history into the list, the first entry selected.
    void SetHistory(const SearchHistory& history);
    const SearchHistory& History() const { return m_history; }
    // AddSearchHistory: a non-empty text first in the list and selected.
    void AddSearchHistory(const std::string& text);

    std::function<void(const std::string& text, bool previous)> onEnter;
    std::function<void()> onEscape;
    std::function<void(unsigned command)> onCommand;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void FillList();
    SearchHistory m_history;
};

class CMainToolBar : public QToolBar {
    Q_OBJECT

  public:
    CMainToolBar(int bar, ToolBarOwner& owner, QWidget* parent = nullptr);
    ~CMainToolBar() override;

    // Reads the layout, names and captions the bar, lays out its buttons. `allowControls`: the bar may
    // hold the search box and the lists. False when the layout could not be made.
    bool Create(CProfileApp& app, bool toolTips, bool allowControls);
    // The buttons again from the visible slots. With no slot visible nothing changes (success); false
    // when a control could not be made.
    bool RebuildLayout();
    void SaveLayout(CProfileApp& app) const;
    // The search history is read and written only while the program keeps its layout between runs.
    void SetHistoryStore(CProfileApp* app) { m_pHistoryStore = app; }
    // The search box's entries written back, as the box goes at the window's end; once.
    void SaveSearchHistory();

    int Bar() const { return m_nBar; }
    unsigned WindowId() const;
    ToolBarLayout& Layout() { return m_layout; }
    void SetToolTips(bool on) { m_bToolTips = on; }
    bool ToolTips() const { return m_bToolTips; }

    // The idle update: each button's state and tip from the owner, each list's value from the active
    // terminal (through NM_GETTERMOPTIONS).
    void OnIdleUpdate();

    CSearchComboBox* SearchBox() const { return m_pSearch; }
    CToolBarComboBox* List(int control) const;
    bool IsPresent(int control) const { return m_abPresent[static_cast<std::size_t>(control)]; }
    // The button of a command on the bar now, or null.
    QAction* ActionOf(unsigned command) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* MakeControl(int control);
    void SendListValue(int control);

    const int m_nBar;
    ToolBarOwner& m_owner;
    ToolBarLayout m_layout;
    CProfileApp* m_pHistoryStore = nullptr;
    bool m_bToolTips = true;
    bool m_bAllowControls = true;
    bool m_bRebuilding = false;
    CSearchComboBox* m_pSearch = nullptr;
    // Emulation, kanji, upload, download: indexed by ToolControl (the search box's place unused).
    std::array<CToolBarComboBox*, kToolControlCount> m_apLists{};
    std::array<bool, kToolControlCount> m_abPresent{};
    std::vector<std::pair<QAction*, unsigned>> m_buttons;
};
