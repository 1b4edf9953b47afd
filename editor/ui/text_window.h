// The text windows: a ".txt" document (CTextDoc) inside the document the application sees
// (CTextDocument), its child frames (CTextFrame) in the main window's document area, and the view that
// adds the line-end, end-of-text and tab marks (CTextView). The text template of the program makes them.
#pragma once

#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_target.h"
#include "base/doc_template.h"
#include "editor/com_doc.h"
#include "editor/ui/com_view.h"
#include "gui/child_frame.h"

class QMdiArea;

// Section Text: the marks of the text view.
extern bool g_bShowCR;
extern bool g_bShowEOF;
extern bool g_bShowTab;

// Its questions and messages are the editor document's, through the terminal documents' host.
class CTextDoc : public CComDoc {};

class CTextView : public CComView {
    Q_OBJECT

  public:
    using CComView::CComView;
    void DrawLineEndMark(QPainter& dc, int32_t row) override;
    void DrawTabMark(QPainter& dc, int32_t column, int32_t row) override;
    // The context-menu key (32830): the menu with its top-left corner at the bottom-left of the caret's
    // cell, kept inside the view.
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;
    // Where that is, in the view's coordinates.
    QPoint ContextMenuKeyPoint() const;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class CTextDocument;

class CTextFrame : public CMyChildFrame {
    Q_OBJECT

  public:
    CTextFrame(CTextDocument* doc, QWidget* parent = nullptr);
    CTextView* ActiveTextView() const;
    // Asked when the window is closed; false keeps it open.
    std::function<bool(CTextFrame&)> m_canClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // The composition window follows the caret when the window moves.
    void moveEvent(QMoveEvent* event) override;
};

class CTextDocument : public AppDocument, public CommandTarget {
  public:
    CTextDocument(AppDocTemplate& tmpl, QMdiArea* area);
    ~CTextDocument() override;

    CTextDoc& Doc() { return m_doc; }
    // A new empty text (empty path) or one read from a file; false when it could not (the document
    // has said why).
    bool Open(std::string_view path);
    CTextFrame* CreateFrame();
    std::vector<CTextFrame*> Frames() const;

    DocKind GetDocKind() const override { return DOCKIND_TEXT; }
    std::string GetPathName() const override { return m_doc.GetPathName(); }
    void SetPathName(std::string_view path, bool addToRecentList) override;
    bool IsModified() const override { return m_doc.IsModified(); }
    bool SaveModified() override;
    void OnCloseDocument() override;
    void UpdateAllViews() override;
    void OnFileSave() override;
    void RewrapAll() override { m_doc.RewrapAll(); }

    // Save (57603), save as (57604), close (57602).
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // Saves under the path, or asks for one first; false when nothing was saved.
    bool DoSave(bool askName);

    // The save-as question, replaceable so that tests need no modal dialog: the chosen code page 932
    // path, or none when cancelled. Null: the file dialog.
    using SaveNamePrompt = std::function<std::optional<std::string>(std::string_view current)>;
    static void SetSaveNamePrompt(SaveNamePrompt prompt);
    // Told each path a text is opened from or saved under, for the recently used files. Null: none kept.
    using RecentFileHook = std::function<void(std::string_view path)>;
    static void SetRecentFileHook(RecentFileHook hook);

  private:
    void RenewTitles();
    std::string Title() const;

    AppDocTemplate& m_template;
    QPointer<QMdiArea> m_area;
    CTextDoc m_doc;
    bool m_bClosing = false;
};
