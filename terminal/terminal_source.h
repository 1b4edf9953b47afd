// The document of a terminal window, for the main window's panes and timer that read its line state.
// The terminal window's document implements it.
#pragma once

class CKvlDoc;

class TerminalDocumentSource {
  public:
    virtual ~TerminalDocumentSource() = default;
    virtual CKvlDoc* GetTerminalDocument() = 0;
};
