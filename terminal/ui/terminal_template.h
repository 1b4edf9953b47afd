// The terminal template's documents: a terminal document as the application object sees it, with its
// windows in the main window's document area; and the opener the terminal template makes them with.
#pragma once

#include <QPointer>
#include <memory>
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
    // The terminal document's own close check (CKvlDoc::SaveModified).
    bool SaveModified() override;
    // Closes the windows and the document; the object is gone afterwards.
    void OnCloseDocument() override;
    void UpdateAllViews() override;
    // The save command: the terminal document's (CKvlDoc::DoFileSave).
    void OnFileSave() override;

    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    TerminalLineState GetLineState() const override;
    bool IsTelnetCrPending() const override { return m_doc.Emulator().m_bTelnetCrPending; }
    void SetTelnetCrPending(bool pending) override { m_doc.Emulator().m_bTelnetCrPending = pending; }
    bool SendLineByte(uint8_t byte) override { return m_doc.Line().SendLineByte(byte); }

    // The window title: the terminal document's (its file's name), or for a new terminal the
    // template's new-file name and a number.
    std::string Title() const { return m_doc.GetTitle(); }

  private:
    // The frames show the document's title again.
    void RenewTitles();

    AppDocTemplate& m_template;
    QPointer<QMdiArea> m_area;
    CKvlDoc m_doc;
    bool m_bClosing = false;
};
