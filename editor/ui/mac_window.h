// The macro windows: a ".mac" document that starts new macros with a comment header and never wraps
// (CMacDoc) inside the document the application sees (CMacDocument), its child frames (CMacroFrame),
// and the view (CMacView) that colours the source, marks the debugger's stop line and the break
// points, and carries the macro commands on the file of the window. What belongs to the macro language
// and the debugger, which live above this folder, the program lends through MacroViewServices.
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
class QMenu;

// The commands of the macro view.
namespace mac_cmd {
inline constexpr unsigned ID_MACRO_BREAK_HERE = 32972;
inline constexpr unsigned ID_MACRO_WATCH = 32892;
inline constexpr unsigned ID_MACRO_WATCH_WORD = 32873;
inline constexpr unsigned ID_HELP = 57670;
inline constexpr unsigned ID_MACRO_RUN_THIS = 32980;
inline constexpr unsigned ID_MACRO_SELECT_THIS = 32981;
inline constexpr unsigned ID_CONTEXT_MENU = 32830;
inline constexpr unsigned IDR_MACRO_CONTEXT_MENU = 21767;
}  // namespace mac_cmd

// The program's side of the macro windows; an empty hook does nothing (or answers 0 / false).
struct MacroViewServices {
    // The colour runs of one source line (offsets and kinds, ended by kind 0).
    std::function<void(std::string_view line, std::vector<int32_t>& starts, std::vector<int>& kinds)> colorRuns;
    // The debugger's colour kind of a row of the file: stop line, break point or 0.
    std::function<int(const std::string& path, int32_t row)> lineColorKind;
    std::function<void(const std::string& path, int32_t row)> toggleBreakpoint;
    std::function<bool()> isMacroRunning;
    // Opens the watch window when needed and watches the word.
    std::function<void(const std::string& word)> watchWord;
    std::function<void(const std::string& word)> showHelp;
    std::function<void(const std::string& path)> runFile;
    std::function<void(const std::string& path)> selectFile;
    // The name written into a new macro's header (empty when there is none).
    std::function<std::string()> userName;
    // The view's context menu at a global point.
    std::function<void(QWidget& view, QPoint globalPos)> showContextMenu;
};
MacroViewServices& GetMacroViewServices();

// The header of a new macro, code page 932: the title line, the author (cut to 70 bytes) and, when
// `now` can be shown as a date, the day it was made.
std::vector<std::string> MacroHeaderLines(std::string_view user, int64_t now);

class CMacDoc : public CComDoc {
  public:
    bool IsWrapDisabled() const override { return true; }
    bool OnNewDocument() override;
};

class CMacDocument;

class CMacView : public CComView {
    Q_OBJECT

  public:
    CMacView(CMacDocument& owner, CComDoc& doc);

    int GetLineColorKind(int32_t row) const override;
    bool IsSyntaxColored() const override { return true; }
    void GetColorRuns(std::string_view text, std::vector<int32_t>& starts, std::vector<int>& kinds) const override;

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // The word at the caret (or the selection's first line), code page 932.
    std::string CaretWord() const;
    void ShowContextMenuAt(QPoint globalPos);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void BreakHere();

    CMacDocument& m_owner;
};

class CMacroFrame : public CMyChildFrame {
    Q_OBJECT

  public:
    CMacroFrame(CMacDocument* doc, QWidget* parent = nullptr);
    CMacView* ActiveMacView() const;
    // Asked when the window is closed; false keeps it open.
    std::function<bool(CMacroFrame&)> m_canClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

class CMacDocument : public AppDocument, public CommandTarget {
  public:
    CMacDocument(AppDocTemplate& tmpl, QMdiArea* area);
    ~CMacDocument() override;

    CMacDoc& Doc() { return m_doc; }
    // A new macro with its header (empty path) or one read from a file; false when it could not.
    bool Open(std::string_view path);
    CMacroFrame* CreateFrame();
    std::vector<CMacroFrame*> Frames() const;
    std::vector<CMacView*> Views() const;

    DocKind GetDocKind() const override { return DOCKIND_MACRO; }
    std::string GetPathName() const override { return m_doc.GetPathName(); }
    void SetPathName(std::string_view path, bool addToRecentList) override;
    bool IsModified() const override { return m_doc.IsModified(); }
    bool SaveModified() override;
    void OnCloseDocument() override;
    void UpdateAllViews() override;
    void OnFileSave() override;
    void RewrapAll() override { m_doc.RewrapAll(); }

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // Saves under the path, or asks for one first; false when nothing was saved.
    bool DoSave(bool askName);
    // Every view repaints the row (the debugger's marks).
    void RepaintRow(int32_t row);
    // The first view's caret to column 0 of the row, brought into view.
    void GoToRow(int32_t row);

    // The save-as question, replaceable for tests: the chosen path, or none when cancelled.
    using SaveNamePrompt = std::function<std::optional<std::string>(std::string_view current)>;
    static void SetSaveNamePrompt(SaveNamePrompt prompt);

  private:
    void RenewTitles();
    std::string Title() const;

    AppDocTemplate& m_template;
    QPointer<QMdiArea> m_area;
    CMacDoc m_doc;
    bool m_bClosing = false;
};
