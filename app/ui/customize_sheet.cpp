// The customise sheet itself, the services its pages use, the colours it edits, and the main window's
// ShowCustomizeSheet: the record filled from the program and the windows, the sheet run, and after OK
// the values put back into both.
#include "app/ui/customize_sheet.h"
#include "app/ui/path_page.h"

#include <QColorDialog>
#include <QVBoxLayout>

#include "app/core/kvl_app.h"
#include "app/ui/function_bar.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_tool_bar.h"
#include "app/ui/status_bar.h"
#include "base/log_font.h"
#include "base/profile.h"
#include "editor/com_doc.h"
#include "editor/ui/com_view.h"
#include "editor/ui/text_window.h"
#include "gui/file_dialog.h"
#include "gui/font_dialog.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "platform/sound.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/term_draw.h"
#include "terminal/ui/term_settings_pages_util.h"

using namespace customize;

// ---- Services --------------------------------------------------------------------------------------------

namespace {

// Builds the default dialogs and sound calls the pages use. They are held as function objects, so
// the pages don't depend on the dialog classes and each entry can be replaced on its own.
CustomizeServices MakeServices() {
    CustomizeServices s;
    s.message = [](unsigned id) {
        if (CKvlApp* app = CKvlApp::Current())
            app->MessageBox(resources::LoadString(id), MessageButtons::kOk, MessageIcon::kExclamation);
    };
    s.chooseColor = [](QWidget* parent, uint32_t& color) {
        // A colour is packed with red in the lowest byte, then green, then blue: 0x00FF8000 is red
        // 0, green 0x80 and blue 0xFF. An invalid colour means the dialog was cancelled, and the
        // caller's value then stays as it was.
        const QColor start(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        const QColor chosen = QColorDialog::getColor(start, parent);
        if (!chosen.isValid()) return false;
        color = static_cast<uint32_t>(chosen.red()) | static_cast<uint32_t>(chosen.green()) << 8 |
                static_cast<uint32_t>(chosen.blue()) << 16;
        return true;
    };
    s.chooseFile = [](QWidget* parent, unsigned filterId, const std::string& start) {
        CMySortFileDialog box(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, true, {}, start,
                              ParseFilterString(resources::LoadString(filterId)), parent, false);
        box.setWindowTitle(LoadQString(kIdsBrowseTitle));
        // A cancelled dialog gives an empty string, which the pages test before they change
        // anything.
        return box.DoModal() == CMySortFileDialog::IDOK ? box.GetPathName() : std::string();
    };
    s.chooseFont = [](QWidget* parent, std::string& face, int& points) {
        CKvlApp* app = CKvlApp::Current();
        const int dpi = app ? app->m_nPixelsPerInchY : 96;
        LogFont lf;
        lf.lfFaceName = face;
        // Points become pixels, rounded, and the minus sign asks for the height of the characters
        // and not of the line. At 96 dpi 10 points give -(960 + 36) / 72 = -13, and the way back
        // below gives (13 * 72 + 48) / 96 = 10, so an unchanged size survives the dialog.
        lf.lfHeight = -(points * dpi + 36) / 72;
        CMyFontDialog dialog(CF_FORCEFONTEXIST | CF_NOVERTFONTS, lf, parent, dpi);
        if (dialog.DoModal() != CMyFontDialog::IDOK) return false;
        const LogFont chosen = dialog.GetLogFont();
        face = chosen.lfFaceName;
        points = (std::abs(chosen.lfHeight) * 72 + dpi / 2) / dpi;
        return true;
    };
    // The device is asked for at each call and not remembered, so the sound page follows a device
    // that comes or goes while the sheet is open.
    s.hasWaveDevice = [] { return platform::sound::CurrentOutput().HasDevice(); };
    s.play = [](const std::string& path) { platform::sound::CurrentOutput().PlayAsync(path); };
    return s;
}

CustomizeSheetRunner& Runner() {
    static CustomizeSheetRunner runner;
    return runner;
}

// The inverse of ColorOf, in the same byte order as chooseColor. Alpha is dropped, so a colour
// comes back opaque.
uint32_t RefOf(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
           static_cast<uint32_t>(c.blue()) << 16;
}

QColor ColorOf(uint32_t ref) {
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

// The log view's pair: kept in section Color, where the log view reads it.
constexpr std::string_view kColorSection = "Color";
// Used when the profile has no entry for the log view, and when there is no profile at all.
constexpr uint32_t kLogTextDefault = 0x000000;
constexpr uint32_t kLogBackDefault = 0xFFFFFF;

}  // namespace

// The services are made on the first call and shared from then on. The reference is not const, so
// an entry replaced through it holds for all later callers.
CustomizeServices& GetCustomizeServices() {
    static CustomizeServices services = MakeServices();
    return services;
}

void SetCustomizeSheetRunner(CustomizeSheetRunner runner) { Runner() = std::move(runner); }

// A runner that has been set takes the place of the modal loop and must return a dialog code,
// since ShowCustomizeSheet applies the values only on QDialog::Accepted. Without one the sheet
// runs as usual.
int RunCustomizeSheet(CustomizeSheet& sheet) {
    if (CustomizeSheetRunner runner = Runner()) return runner(sheet);
    return sheet.exec();
}

// ---- Colours ---------------------------------------------------------------------------------------------

ColorTable CurrentColors() {
    // The table gathers pairs from the terminal settings, the profile and the editor's globals.
    // ApplyColors writes each back to the same place, so an element added here needs its
    // counterpart there.
    ColorTable t{};
    const TermColors& term = TermSettings().colors;
    t[COLOR_TERM_TTY] = {term.textNormal, term.backNormal};
    // The screen pair has no fields of its own: it is entries 7 and 0 of the terminal palette, and
    // editing it changes those entries.
    t[COLOR_TERM_SCREEN] = {term.palette[7], term.palette[0]};
    t[COLOR_TERM_SCROLL] = {term.textScroll, term.backScroll};
    t[COLOR_LOG] = {kLogTextDefault, kLogBackDefault};
    if (CProfileApp* app = CProfileApp::Current()) {
        t[COLOR_LOG].text = static_cast<uint32_t>(app->GetProfileInt(kColorSection, "LogText", static_cast<int>(kLogTextDefault)));
        t[COLOR_LOG].back = static_cast<uint32_t>(app->GetProfileInt(kColorSection, "LogBack", static_cast<int>(kLogBackDefault)));
    }
    const EditColors& e = g_editColors;
    t[COLOR_TEXT] = {RefOf(e.textText), RefOf(e.textBack)};
    t[COLOR_CURLINE] = {RefOf(e.curLineText), RefOf(e.curLineBack)};
    t[COLOR_RETURN] = {RefOf(e.returnText), RefOf(e.returnBack)};
    t[COLOR_REM] = {RefOf(e.remText), RefOf(e.remBack)};
    t[COLOR_KEYWORD] = {RefOf(e.keywordText), RefOf(e.keywordBack)};
    t[COLOR_QUOTE] = {RefOf(e.quoteText), RefOf(e.quoteBack)};
    t[COLOR_MACRO_CURLINE] = {RefOf(e.macroCurLineText), RefOf(e.macroCurLineBack)};
    t[COLOR_BREAKPOINT] = {RefOf(e.breakPointText), RefOf(e.breakPointBack)};
    return t;
}

void ApplyColors(const ColorTable& t) {
    TermColors& term = TermSettings().colors;
    term.textNormal = t[COLOR_TERM_TTY].text;
    term.backNormal = t[COLOR_TERM_TTY].back;
    term.palette[7] = t[COLOR_TERM_SCREEN].text;
    term.palette[0] = t[COLOR_TERM_SCREEN].back;
    term.textScroll = t[COLOR_TERM_SCROLL].text;
    term.backScroll = t[COLOR_TERM_SCROLL].back;
    // The log pair exists only in the profile and is written at once. Without a profile it is
    // dropped, while the other colours still take effect in memory.
    if (CProfileApp* app = CProfileApp::Current()) {
        app->WriteProfileInt(kColorSection, "LogText", static_cast<int>(t[COLOR_LOG].text));
        app->WriteProfileInt(kColorSection, "LogBack", static_cast<int>(t[COLOR_LOG].back));
    }
    EditColors& e = g_editColors;
    auto pair = [&t](int element, QColor& text, QColor& back) {
        text = ColorOf(t[static_cast<std::size_t>(element)].text);
        back = ColorOf(t[static_cast<std::size_t>(element)].back);
    };
    pair(COLOR_TEXT, e.textText, e.textBack);
    pair(COLOR_CURLINE, e.curLineText, e.curLineBack);
    pair(COLOR_RETURN, e.returnText, e.returnBack);
    pair(COLOR_REM, e.remText, e.remBack);
    pair(COLOR_KEYWORD, e.keywordText, e.keywordBack);
    pair(COLOR_QUOTE, e.quoteText, e.quoteBack);
    pair(COLOR_MACRO_CURLINE, e.macroCurLineText, e.macroCurLineBack);
    pair(COLOR_BREAKPOINT, e.breakPointText, e.breakPointBack);
}

// ---- The sheet -------------------------------------------------------------------------------------------

CMyPropertyPage* AddPathPage(CustomizeSheet& sheet, CustomizeRecord& record) {
    // The application is dereferenced without a test, so it must exist before a sheet is made.
    CPathPage* page = MakePathPage(*CKvlApp::Current(), record.paths.folders, record.paths.dirSet);
    sheet.AddPage(page);
    return page;
}

CustomizeSheet::CustomizeSheet(CustomizeRecord& record, int storedStartPage, bool stackedTabs)
    : CMyPropertySheet(LoadQString(kIdsCaption), StartSheetIndex(storedStartPage, record.fullForm), stackedTabs) {
    setObjectName(QStringLiteral("CustomizeSheet"));
    // The two pages of the main window's bars come first and only in the full form, so the colour
    // page has index 2 there and index 0 in the short form. The start page is therefore converted
    // with StartSheetIndex, and adding or moving a page shifts what the stored numbers mean.
    if (record.fullForm) {
        AddPage(new CToolbarPage(record));
        AddPage(new CStatusPage(record));
    }
    AddPage(new CColorPage(record));
    AddPage(new CFunctionKeyPage(record));
    AddPage(new CCursorKeyPage(record));
    AddPage(new CSoundPage(record));
    AddPage(new CToolPage(record));
    AddPage(new CKinsokuPage(record));
    AddPathPage(*this, record);
    AddPage(new CTextOptionsPage(record));
    AddPage(new CMessagePage(record));
    AddPage(new CMiscDlg(record));
}

// ---- The main window's part ----------------------------------------------------------------------------

namespace {

// Where the window half of the values goes: the main window's bars and the active terminal.
class MainFrameCustomizeSink final : public ProgramCustomizeSink {
  public:
    // `terminal`: the active terminal whose keys the sheet showed, or null.
    MainFrameCustomizeSink(CMainFrame& frame, CKvlApp& app, CKvlDoc* terminal)
        : ProgramCustomizeSink(app), m_frame(frame), m_pTerminal(terminal) {}

    void StoreToolBars(const ToolBarValues& bars) override {
        for (int bar = 0; bar < kToolBarCount; ++bar) {
            const auto b = static_cast<std::size_t>(bar);
            if (CMainToolBar* toolBar = m_frame.ToolBar(bar)) {
                ToolBarLayout& layout = toolBar->Layout();
                // The record lists just the visible slots, so everything is hidden first;
                // otherwise a button taken off in the sheet would stay. The remembered flag below
                // is set even for a bar that doesn't exist at the moment.
                for (int slot = 0; slot < kToolSlotCount; ++slot) layout.SetVisible(slot, false);
                for (int slot : bars.buttons[b]) layout.SetVisible(slot, true);
            }
            m_frame.SetRememberedBarShown(bar, bars.shown[b]);
        }
        m_frame.m_bToolTips = bars.toolTips;
        m_app.m_bRefreshFrame = true;
    }
    void StoreStatusPanes(const std::vector<int>& panes) override {
        // The list is taken over as it comes, so it must be in the bar's own form: with its
        // leading entry, and without the shift by one that FillCustomizeRecord applies.
        m_frame.StatusBar().m_anVisiblePanes = panes;
        m_frame.ApplyStatusPanes();
    }
    void ShowStatusBar(bool shown) override {
        m_frame.StatusBar().setVisible(shown);
        // A hidden bar needs no fresh texts. A shown one gets its panes updated at once, the
        // connection times only if there is a terminal to take them from.
        if (!shown) return;
        if (m_frame.GetActiveTerminal()) {
            m_frame.UpdateConnectTimePane();
            m_frame.UpdateTotalTimePane(true);
        }
        m_frame.UpdateClockPane(true);
        m_frame.StatusBar().update();
    }
    void StoreColors(const ColorTable& colors) override { ApplyColors(colors); }
    void StoreFunctionKeys(const std::array<FunctionKeySet, kFuncWindowKinds>& sets) override {
        m_frame.m_funcKeys.m_aSets = sets;
    }
    // The stored pointer is compared before it is used, so it is followed only while it is still
    // the active terminal. The namespace is spelled out because the plain name would mean this
    // method.
    void StoreTerminalKeys(const FunctionKeySet& set, bool modified) override {
        // Another terminal may have become the active one while the sheet was open (one handed over by
        // a second start): the keys shown were not its own.
        if (m_pTerminal && m_frame.GetActiveTerminal() == m_pTerminal)
            customize::StoreTerminalKeys(*m_pTerminal, set, modified);
    }
    void ShowFunctionBar(bool visible) override { m_frame.FunctionBar().setVisible(visible); }
    bool RecreateFunctionBar(const FunctionBarValues& bar) override {
        CFunctionBar& fb = m_frame.FunctionBar();
        // The bar is hidden while it is rebuilt, and the new font is set before Create runs. If
        // Create fails, the bar stays hidden and the frame already holds the new values.
        fb.hide();
        m_frame.m_bFunctionGroup5 = bar.group5;
        m_frame.m_strFunctionFontFace = bar.fontFace;
        m_frame.m_nFunctionFontSize = bar.fontSize;
        fb.SetFaceAndSize(bar.fontFace, bar.fontSize);
        if (!fb.Create(bar.group5)) return false;
        fb.setVisible(bar.visible);
        return true;
    }
    void StoreMisc(const MiscValues& misc) override {
        // The base class stores the program's share of these values; the caret shape belongs to
        // the terminal settings and is added here.
        ProgramCustomizeSink::StoreMisc(misc);
        TermSettings().bLineCaret = misc.lineCaret;
    }
    void StoreTextDisplay(const TextValues& text) override {
        g_bSaveTabToSpace = text.saveTabToSpace;
        g_bShowCR = text.showCR;
        g_bShowEOF = text.showEOF;
        g_bShowTab = text.showTab;
        // The editor's windows read their scroll bars from here when they are made.
        m_app.WriteProfileInt("Text", "VertScrollBar", text.vertScrollBar ? 1 : 0);
        m_app.WriteProfileInt("Text", "HorzScrollBar", text.horzScrollBar ? 1 : 0);
    }

  private:
    CMainFrame& m_frame;
    // Null when no terminal was active as the sheet opened. It is not owned.
    CKvlDoc* m_pTerminal;
};

}  // namespace

CustomizeRecord CMainFrame::FillCustomizeRecord(bool fullForm) {
    CustomizeRecord r;
    r.fullForm = fullForm;
    // The program's values go in first, and those that live in globals, the profile or the windows
    // are filled in after them.
    FillProgramValues(m_app, r);
    r.text.vertScrollBar = m_app.GetProfileInt("Text", "VertScrollBar", 1) != 0;
    r.text.horzScrollBar = m_app.GetProfileInt("Text", "HorzScrollBar", 1) != 0;
    r.text.showCR = g_bShowCR;
    r.text.showEOF = g_bShowEOF;
    r.text.showTab = g_bShowTab;
    r.misc.lineCaret = TermSettings().bLineCaret;
    if (fullForm) {
        const std::array<bool, kToolBarCount> visible = ToolBarsVisible();
        for (int bar = 0; bar < kToolBarCount; ++bar) {
            const auto b = static_cast<std::size_t>(bar);
            // This also updates the frame's own remembered flag, so filling the record has an
            // effect on the frame even if the sheet is later cancelled. A bar that doesn't exist
            // leaves its list of buttons empty.
            m_toolBarKinds.m_abBarShown[b] = m_toolBarKinds.ShownToSave(bar, visible);
            r.toolBars.shown[b] = m_toolBarKinds.m_abBarShown[b];
            if (CMainToolBar* toolBar = ToolBar(bar)) r.toolBars.buttons[b] = toolBar->Layout().VisibleSlots();
        }
        r.toolBars.toolTips = m_bToolTips;
        // isHidden tells whether the bar itself was hidden. isVisible would also be false while
        // the main window isn't shown, and the bar would then be recorded as switched off.
        r.status.shown = !m_wndStatusBar->isHidden();
        const std::vector<int>& panes = m_wndStatusBar->m_anVisiblePanes;
        // The first entry of the bar's list is skipped and the others are lowered by one, so {0,
        // 1, 3} becomes {0, 2} in the record.
        for (std::size_t i = 1; i < panes.size(); ++i) r.status.panes.push_back(panes[i] - 1);
    }
    r.colors = CurrentColors();
    // The record's array must be at least as long as the frame's. The terminal's keys are filled
    // in afterwards, and only when one is active.
    std::copy(m_funcKeys.m_aSets.begin(), m_funcKeys.m_aSets.end(), r.keys.sets.begin());
    CKvlDoc* terminal = GetActiveTerminal();
    if (terminal) FillTerminalKeys(*terminal, r);
    r.keys.bar.visible = !m_wndFunctionBar->isHidden();
    r.keys.bar.group5 = m_bFunctionGroup5;
    r.keys.bar.fontFace = m_strFunctionFontFace;
    r.keys.bar.fontSize = m_nFunctionFontSize;
    r.cursorMode = CursorModeOf(terminal);
    return r;
}

void CMainFrame::SetRememberedBarShown(int bar, bool shown) {
    m_toolBarKinds.m_abBarShown[static_cast<std::size_t>(bar)] = shown;
}

void CMainFrame::ShowCustomizeSheet(CMainFrame& main, QWidget* askingFrame) {
    // The full form, with the tool bar and status bar pages, is for the main window or for a call
    // without an asking frame. Another frame gets the short form, and the record's bar values then
    // stay at their defaults.
    const bool fullForm = askingFrame == nullptr || askingFrame == &main;
    CKvlDoc* terminal = main.GetActiveTerminal();
    const CustomizeRecord before = main.FillCustomizeRecord(fullForm);
    // The sheet edits this copy, and ApplyCustomize gets both, so it can tell what changed. The
    // pages refer to the record, so it has to be declared before the sheet and be destroyed after
    // it.
    CustomizeRecord record = before;
    CustomizeSheet sheet(record, main.m_nCustomizePage, main.m_app.m_bStackedTabs);
    const bool ok = RunCustomizeSheet(sheet) == QDialog::Accepted;
    if (ok) {
        MainFrameCustomizeSink sink(main, main.m_app, terminal);
        // When the function bar couldn't be rebuilt, the method ends here: the bar isn't updated
        // and the page number isn't remembered.
        if (ApplyCustomize(before, record, sink) == ApplyResult::kFunctionBarFailed) return;
        main.UpdateFunctionBar();
    }
    // The last page is remembered after Cancel as well as after OK, converted back from the form
    // in use so that the next sheet can start there.
    main.m_nCustomizePage = StoredPage(sheet.m_nLastPage, fullForm);
}
