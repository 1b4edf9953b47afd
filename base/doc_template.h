// Documents and their templates as the application object and the window libraries see them: the kinds,
// what a document answers about itself and its line, and what a template does with its documents. The
// windowing layer implements them; the application object and tests use only these interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kind index of a document template.
enum DocKind : int { DOCKIND_TERMINAL = 0, DOCKIND_TEXT = 1, DOCKIND_MACRO = 2, DOCKIND_LOG = 3 };

// The line state of a terminal document that the exit and suspend checks read.
struct TerminalLineState {
    bool connected = false;         // m_bConnected
    bool lineOpen = false;          // IsLineOpen
    bool busy = false;              // m_bBusy: a transfer or text send owns the line
    bool dialling = false;          // a dial attempt runs
    bool rasHangUpPending = false;  // m_bRasHangUpPending
    bool rasConnection = false;     // holds a dial-up connection handle
};

// A document as the application object sees it.
class AppDocument {
  public:
    virtual ~AppDocument() = default;

    virtual DocKind GetDocKind() const = 0;
    // A code page 932 path; empty for a document never saved.
    virtual std::string GetPathName() const = 0;
    // Sets the path again, which renews the window titles; with addToRecentList the path also goes to
    // the recent-file list.
    virtual void SetPathName(std::string_view path, bool addToRecentList) = 0;
    virtual bool IsModified() const = 0;
    // The close check: saves, asks or refuses as the document kind does. False stops the close.
    virtual bool SaveModified() = 0;
    // Closes the document with its windows; the template forgets it, and the object is gone afterwards.
    virtual void OnCloseDocument() = 0;
    // Every view of the document is updated.
    virtual void UpdateAllViews() = 0;
    // The kind's own save command (terminal: its file save; text and macro: the editor's save).
    virtual void OnFileSave() = 0;

    // Text and macro documents: every line is wrapped again after a layout setting changed.
    virtual void RewrapAll() {}

    // Terminal documents; the defaults are those of a document without a line.
    virtual TerminalLineState GetLineState() const { return {}; }
    virtual bool IsTelnetCrPending() const { return false; }
    virtual void SetTelnetCrPending(bool /*pending*/) {}
    // Writes one byte to the line; false when it could not.
    virtual bool SendLineByte(uint8_t /*byte*/) { return false; }
};

// How well a template fits a path, in rising order, as the class library's templates answer.
enum class DocMatch {
    kNoAttempt,
    kMaybeAttemptForeign,
    kMaybeAttemptNative,
    kYesAttemptForeign,
    kYesAttemptNative,
    kYesAlreadyOpen,
};

class AppDocTemplate {
  public:
    virtual ~AppDocTemplate() = default;

    virtual DocKind GetDocKind() const = 0;
    // The open documents in the order they were opened.
    virtual std::vector<AppDocument*> GetDocuments() const = 0;
    // kYesAlreadyOpen sets *open to that document.
    virtual DocMatch MatchDocType(std::string_view path, AppDocument** open) const = 0;
    // Opens the file in a new document with its window; null when it could not (the template has said
    // why).
    virtual AppDocument* OpenDocumentFile(std::string_view path) = 0;
    // Brings the first window of an open document to the front.
    virtual void ActivateDocument(AppDocument* doc) = 0;
    // Opens a further window on an open document, modelled on the window of its first view, with its
    // initial update. False when it could not.
    virtual bool CreateFrameForDocument(AppDocument* doc) = 0;

    // A document of this template opened or closed: the list GetDocuments gives.
    virtual void AddDocument(AppDocument* doc) = 0;
    virtual void RemoveDocument(AppDocument* doc) = 0;

    // The parts of the template's document string, as the class library numbers them.
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    // Code page 932; empty when the string has no such part.
    virtual std::string GetDocString(DocStringIndex index) const = 0;
};
