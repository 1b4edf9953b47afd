// The base of every view of the program (terminal, editor, log): the screen fonts they share, the print
// settings, printing a view's text lines page by page with a header, the terminal's printer copy, and
// small view services.
#pragma once

#include <QPoint>
#include <QRect>
#include <QVariant>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/log_font.h"

class QCursor;
class QFont;
class QPainter;
class QPrinter;
class QScrollBar;

// ---- shared screen fonts ---------------------------------------------------------------------------------

// The five faces built from each screen font; the fixed font's are 0..4, the proportional font's 5..9.
enum ScreenFontStyle : int {
    SCREENFONT_NORMAL = 0,
    SCREENFONT_UNDERLINE = 1,
    SCREENFONT_BOLD = 2,
    SCREENFONT_DOUBLE_WIDTH = 3,
    SCREENFONT_DOUBLE_SIZE = 4,
};
inline constexpr int kScreenFontStyles = 5;
inline constexpr int kScreenFontCount = 10;
// Index 0 of the metric tables is the fixed font, 1 the proportional one.
inline constexpr int kFixedFont = 0;
inline constexpr int kPropFont = 1;
inline constexpr int ScreenFontIndex(int font, ScreenFontStyle style) {
    return font * kScreenFontStyles + style;
}

extern LogFont g_lfFont;       // section Font, fixed pitch
extern LogFont g_lfPropFont;   // section PropFont, proportional
extern LogFont g_lfPrintFont;  // section PrintFont
extern int g_nPropFontWidth;   // View PropFontWidth: added to the proportional font's average width
// Null until CreateFonts has built them.
extern std::array<std::unique_ptr<QFont>, kScreenFontCount> g_afontScreen;
extern int g_anCharWidth[2];
extern int g_anLineHeight[2];
extern int g_anScrollLineLimit[2];
extern int g_nPropWideCharWidth;
extern int g_anByteWidth[256];
extern int g_anDoubleByteWidth[256];
// The print font's average width, for every byte, while a view prints.
extern int g_anPrintCharWidth[256];
// The views' cursor; null before LoadSettings.
extern std::unique_ptr<QCursor> g_hViewCursor;

// ---- print settings (section Print) -------------------------------------------------------------------

extern int g_nPrintMarginTop;     // MarginTop, millimetres
extern int g_nPrintMarginBottom;  // MarginBottom
extern int g_nPrintMarginLeft;    // MarginLeft
extern bool g_bPrintPageNum;      // ShowPageNum
extern bool g_bPrintFileName;     // ShowFileName

// The user cancelled printing (the print progress's Cancel). Process-wide: the main window's timer ends
// every terminal's printer copy while it is set. A job that starts clears it.
extern bool g_bPrintUserAbort;

// What a print job is asked to do; OnPreparePrinting fills it.
struct CPrintInfo {
    std::unique_ptr<QPrinter> m_pPrinter;
    // The selection choice is offered (and preset) only when the view has a selection.
    bool m_bOfferSelection = false;
    // The user chose to print the selection.
    bool m_bPrintSelection = false;
    CPrintInfo();
    ~CPrintInfo();
    CPrintInfo(CPrintInfo&&) noexcept;
    CPrintInfo& operator=(CPrintInfo&&) noexcept;
};

class CMyView : public QWidget {
    Q_OBJECT

  public:
    explicit CMyView(QWidget* parent = nullptr);
    // Ends a running terminal print job as EndTerminalPrint does.
    ~CMyView() override;
    CMyView(const CMyView&) = delete;
    CMyView& operator=(const CMyView&) = delete;

    // ---- what the derived views give ----------------------------------------------------------------
    // Draws `count` characters (-1: to the end of the line) of text line `line` from column
    // `firstColumn`, the line's cell starting y below the painter's origin, in the painter's current
    // font. While printing, the font is the print font and a byte is g_anPrintCharWidth wide.
    virtual void DrawLine(QPainter& dc, int y, int line, int firstColumn, int count);
    virtual int GetLineCount() const;
    // The selection in text order (x = column, y = line).
    virtual void GetSelection(QPoint& ptStart, QPoint& ptEnd) const;

    // The print dialog: no page range; the selection choice only with a selection. Printing to a PDF
    // file stays offered, being this platform's way to keep a printout. False when the user cancelled.
    virtual bool OnPreparePrinting(CPrintInfo& info);
    // The view's document title, for the job name and the header; the frame's window text when it has
    // no document.
    virtual std::string GetDocumentTitle() const;

    // No shared horizontal scroll bar; the vertical one is the view's own.
    virtual QScrollBar* GetScrollBarCtrl(Qt::Orientation bar) const;

    // ---- shared state -------------------------------------------------------------------------------
    // Read at start, written at exit.
    static void LoadSettings(CProfileApp& app, int pixelsPerInchY);
    static void SaveSettings(CProfileApp& app);
    // Rebuilds the ten screen fonts and their metrics from the three font settings.
    static void CreateFonts();

    // Prints the view's lines (or its selection) page by page.
    static void PrintView(CMyView* view);

    // The terminal's printer copy: a job in which received bytes are collected and printed at its end.
    bool BeginTerminalPrint(int kanjiCode);
    void AppendTerminalPrintText(const char* bytes, int count);
    void EndTerminalPrint();
    bool IsTerminalPrinting() const { return m_bPrinting; }

    // Page setup (command 57605).
    void OnFilePageSetup();

    // Enter in a list of a tool bar (bars 61440 to 61446) gives the keyboard back to the view.
    void OnToolBarReturn(unsigned barId);

    // Places the input-method composition window at a point of the view.
    void SetCompositionWindowPos(int x, int y);

    // The print dialog, replaceable so that tests print to PDF without a modal dialog; null: the real
    // dialog.
    using PrintPrompt = std::function<bool(CPrintInfo&)>;
    static void SetPrintPrompt(PrintPrompt prompt);

    bool m_bHasSelection = false;

  protected:
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The running terminal print job: its painter on the printer, the printing flag (a page is open)
    // and its printer.
    std::unique_ptr<QPainter> m_pPrintDC;
    bool m_bPrinting = false;
    std::unique_ptr<CPrintInfo> m_pPrintInfo;

  private:
    QPoint m_ptComposition;
    // The printer copy's own state: each terminal collects its own text.
    int m_nTerminalPrintCode = 0;
    std::string m_strTerminalPrintText;
    QRect m_rcTerminalPrint;
    int m_nTerminalPrintLineHeight = 0;
};

// The largest useful position of a scroll range given as the views keep it (minimum .. maximum with a
// page size): maximum + 1 - page size with a page size, else the maximum.
int GetLastScrollPos(int maximum, int pageSize);
// A Qt scroll bar's range already stops at the last useful position.
int GetLastScrollPos(const QScrollBar* bar);
// The window has the keyboard focus.
bool IsFocusWindow(const QWidget* window);
