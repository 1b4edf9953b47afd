// The terminal template's documents: a terminal document as the application object sees it, with its
// windows in the main window's document area; and the opener the terminal template makes them with.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_target.h"
#include "base/doc_template.h"
#include "terminal/terminal_source.h"
#include "terminal/kvl_doc.h"

class CTermFrame;
class QMdiArea;

// As a command target (terminal_commands.cpp) it gives the menus the terminal document's own commands
// first and then the document commands every document has (save, save as, close).
class CTerminalDocument : public AppDocument, public TerminalDocumentSource, public CommandTarget {
  public:
    // The document joins the template; its windows go into `area`.
    CTerminalDocument(AppDocTemplate& tmpl, QMdiArea* area);
    ~CTerminalDocument() override;

    CKvlDoc& Doc() { return m_doc; }
    // The main window's status panes read the terminal through this.
    CKvlDoc* GetTerminalDocument() override { return &m_doc; }
    const CKvlDoc& Doc() const { return m_doc; }

    // A new empty terminal (empty path) or one read from a terminal file; false when it could not (the
    // document has said why).
    bool Open(std::string_view path);
    // A window on the document, shown, with its view's initial update; null without a document area. A
    // new normal window is big enough for the terminal's whole screen.
    CTermFrame* CreateFrame();
    std::vector<CTermFrame*> Frames() const;

    DocKind GetDocKind() const override { return DOCKIND_TERMINAL; }
    std::string GetPathName() const override { return m_doc.GetPathName(); }
    void SetPathName(std::string_view path, bool addToRecentList) override;
    bool IsModified() const override { return m_doc.IsModified(); }
    // Refuses while a transfer, a dial attempt, a text send or the modem initialisation owns the
    // terminal; a modified terminal is saved without asking when Prompt Save is off and it has a path,
    // else after the question (Cancel refuses). An open line is then closed.
    bool SaveModified() override;
    // Closes the windows and the document; the object is gone afterwards.
    void OnCloseDocument() override;
    void UpdateAllViews() override;
    // The save command: to the document's path, or to a name the user chooses when it has none.
    void OnFileSave() override;
    // Stores the document: to `path`, or with none to the name the user is asked for (the document's
    // path or a name made from its title suggested). With `replace` the document takes the new path.
    // False when the user cancelled or the file could not be written (which was said).
    bool DoSave(std::optional<std::string_view> path, bool replace = true);
    // The name DoSave suggests for a document without a path: the title up to its first blank, '#', '%',
    // ';', '/' or '\', at most 8 bytes (never half a double-byte character), and ".kvl".
    static std::string SuggestedFileName(std::string_view title);

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    TerminalLineState GetLineState() const override;
    bool IsTelnetCrPending() const override { return m_doc.Emulator().m_bTelnetCrPending; }
    void SetTelnetCrPending(bool pending) override { m_doc.Emulator().m_bTelnetCrPending = pending; }
    bool SendLineByte(uint8_t byte) override { return m_doc.Line().SendLineByte(byte); }

    // The window title: the file's name, or the template's new-file name and a number.
    std::string Title() const { return m_strTitle; }

    // The modal question before a modified terminal closes, replaceable for tests: 0 yes, 1 no,
    // 2 cancel.
    static std::function<int(const std::string& text)>& AskToSave();
    // Whether a modified terminal asks before it is saved (the application's Prompt Save); asked at
    // each close. Unset: it asks.
    static void SetPromptSave(std::function<bool()> promptSave);
    // The save box, replaceable for tests and filled by the program with its own file dialog: true with
    // the chosen code page 932 path in `path`, which comes in holding the suggested name.
    static std::function<bool(std::string& path)>& PromptSaveName();
    // The application's Prompt DeleteScreen, which the clear-log question reads and its
    // do-not-ask-again box switches off. Unset: a setting of the terminals' own, on at first.
    static void SetPromptDeleteScreen(std::function<bool&()> setting);
    // Where a terminal goes when it gets its path with the recent-list flag (the application's recently
    // used terminals). Unset: nowhere.
    static void SetRecentTerminals(std::function<void(std::string_view path)> add);

  private:
    void RenewTitles();
    static bool& PromptDeleteScreen();

    AppDocTemplate& m_template;
    QPointer<QMdiArea> m_area;
    CKvlDoc m_doc;
    std::string m_strTitle;
    bool m_bClosing = false;
};
