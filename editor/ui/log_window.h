// The log windows: a log document (CLogDoc, read on its worker thread) inside the document the
// application sees (CLogDocument), its child frames (CLogFrame) and the read-only view of its 80-column
// rows (CLogView) with its selection, copy, copy-only drag, search and context menu. The log template
// of the program makes them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_target.h"
#include "base/doc_template.h"
#include "editor/log_doc.h"
#include "editor/log_view_state.h"
#include "gui/child_frame.h"
#include "gui/my_view.h"
#include "platform/document.h"

class QMdiArea;
class QMenu;
class QScrollBar;
class QTimer;
class CProfileApp;

// Section Color: the log views' text and background (0x00BBGGRR).
extern uint32_t g_clrLogText;
extern uint32_t g_clrLogBack;

// What the log windows ask of the rest of the program, filled in at start. Until it is: no status
// texts, no decoding, no find dialog, and the context menu's commands go to the view itself.
struct LogWindowServices {
    // The main window's message pane (string id).
    std::function<void(unsigned id)> showStatus;
    // A log was read whole: every log document of that path is to be updated (RefreshLogViews).
    std::function<void(const std::string& path)> logLoaded;
    // A context-menu command, as the main window routes it.
    std::function<void(unsigned id)> runCommand;
    // Base64 / uudecode of the selected text (code page 932, CR LF).
    std::function<void(const std::string& text)> decodeText;
    // ISH restore: the library is there; the extraction of the selection's temporary file.
    std::function<bool()> ishLibraryPresent;
    std::function<void(const std::string& path)> extractArchive;
    // Find: the find dialog for the view; the text that find next looks for and its match-case choice.
    std::function<void(class CLogView&)> openFindDialog;
    // Ctrl+F: the tool bar's search box takes the selection and the focus; false without a box.
    std::function<bool(class CLogView&)> focusSearchBox;
    std::function<std::string()> findNextText;
    std::function<bool()> findMatchCase;
    // No hit: the status text and the beep of a search that found nothing.
    std::function<void(std::string_view text)> searchNotFound;
};
LogWindowServices& GetLogWindowServices();

class CLogView : public CMyView, public CLogViewState, public platform::View, public CommandTarget {
    Q_OBJECT

  public:
    static constexpr unsigned ID_EDIT_COPY = 57634;
    static constexpr unsigned ID_EDIT_COPY_KEY = 32853;
    static constexpr unsigned ID_EDIT_QUOTED_COPY = 32824;
    static constexpr unsigned ID_EDIT_SELECT_ALL = 57642;
    static constexpr unsigned ID_EDIT_ISH_RESTORE = 32954;
    static constexpr unsigned ID_EDIT_DECODE = 33000;
    static constexpr unsigned ID_EDIT_FIND = 57636;
    static constexpr unsigned ID_EDIT_FIND_BOX = 32856;
    static constexpr unsigned ID_EDIT_REPEAT = 57640;
    static constexpr unsigned ID_EDIT_FIND_PREV = 32982;
    static constexpr unsigned ID_CONTEXT_MENU = 32830;
    static constexpr unsigned ID_FILE_PRINT = 57607;

    explicit CLogView(CLogDoc& doc, QWidget* parent = nullptr);
    ~CLogView() override;

    void OnUpdate(platform::View* sender, std::intptr_t hint, platform::HintObject* object) override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // For printing: row text from a column (to column 80 with -1).
    void DrawLine(QPainter& dc, int y, int line, int firstColumn, int count) override;
    int GetLineCount() const override;
    void GetSelection(QPoint& ptStart, QPoint& ptEnd) const override;

    // The section Color values, and the context menu they come with.
    static void LoadSettings(CProfileApp& app);
    static void SaveSettings(CProfileApp& app);

    // The selection's text to the clipboard (with the quote mark before every row when asked); the
    // selection is dropped. False without a selection.
    bool CopySelection(bool quoted);
    // Searches from the selection or the visible rows; the hit becomes the selection and is scrolled
    // into view. False (with the not-found notice) when nothing was found.
    bool FindNext(std::string_view text, bool down, bool matchCase);

    int32_t TopRow() const { return m_nTopRow; }
    int LeftColumn() const { return m_nLeftColumn; }
    const LogScrollSizes& Sizes() const { return m_sizes; }
    // Scrolls so that `row` is the top row (within the range); refused one short of the end while the
    // log is still read.
    void ScrollToRow(int32_t row);
    void ScrollToColumn(int column);
    void UpdateScrollSizes();

    int CellWidth() const;
    int LineHeight() const;
    // The cell a client point hits (the nearest boundary), and whether it lies in the left margin.
    LogPos HitTest(QPoint point, bool* inMargin = nullptr) const;
    QRect CellsRect(int32_t row, int fromColumn, int toColumn) const;
    // The context menu 21768 at a client point.
    void ShowContextMenu(QPoint at);
    // A new log window shows all 80 columns and 25 rows.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void RepaintRows(int32_t first, int32_t last) override;
    // Offers the selection for a copy-only drag; true when it was dropped somewhere.
    virtual bool StartDrag();

  private:
    CLogDoc& LogDoc() const { return m_logDoc; }
    void SyncFromBars();
    void OnAutoScroll();
    void UpdateCursor(QPoint at);
    void RunMenuCommand(unsigned id);
    void RefuseEndWhileLoading();

    CLogDoc& m_logDoc;
    QScrollBar* m_pVert = nullptr;
    QScrollBar* m_pHorz = nullptr;
    QTimer* m_pScrollTimer = nullptr;
    LogScrollSizes m_sizes;
    int32_t m_nTopRow = 0;
    int m_nLeftColumn = 0;
    bool m_bSizesKnown = false;
    bool m_bSyncing = false;
    bool m_bMouseDown = false;
    QPoint m_ptLastMouse;
    int m_nWheelRemainder = 0;
};

class CLogDocument;

class CLogFrame : public CMyChildFrame {
    Q_OBJECT

  public:
    CLogFrame(CLogDocument* doc, QWidget* parent = nullptr);
    CLogView* ActiveLogView() const;
    std::function<bool(CLogFrame&)> m_canClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// The log document of the program: its reader's notices reach the user-interface thread as posted
// calls, which look the document up again by path, as it may have gone meanwhile.
class CProgramLogDoc : public CLogDoc {
  public:
    ~CProgramLogDoc() override;
    void PostStatusText(unsigned id) override;
    void PostLogLoaded(const std::string& path) override;

  protected:
    void Beep() override;
    void ShowStatusMessage(unsigned id) override;
};

class CLogDocument : public AppDocument, public CommandTarget {
  public:
    static constexpr unsigned ID_FILE_RELOAD = 32971;

    CLogDocument(AppDocTemplate& tmpl, QMdiArea* area);
    ~CLogDocument() override;

    CLogDoc& Doc() { return m_doc; }
    // Opens the log (an empty path: an empty log); false when it could not (the document said why).
    bool Open(std::string_view path);
    CLogFrame* CreateFrame();
    std::vector<CLogFrame*> Frames() const;

    DocKind GetDocKind() const override { return DOCKIND_LOG; }
    std::string GetPathName() const override { return m_doc.GetPathName(); }
    void SetPathName(std::string_view path, bool addToRecentList) override;
    bool IsModified() const override { return false; }
    bool SaveModified() override { return m_doc.SaveModified(); }
    void OnCloseDocument() override;
    void UpdateAllViews() override;
    void OnFileSave() override {}

    // Reload (32971) and close (57602).
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

  private:
    void RenewTitles();
    std::string Title() const;

    AppDocTemplate& m_template;
    QPointer<QMdiArea> m_area;
    CProgramLogDoc m_doc;
    bool m_bClosing = false;
};
