// What a view does for its terminal's printer copy: the host's printer-controller text goes to a print
// job of the document's first view instead of the screen (CKvlDoc::BeginPrintCopy, AppendPrintText,
// EndPrintCopy in terminal/print_copy.cpp). The terminal's view (terminal/ui) is one; a document whose
// first view is none makes no copy.
#pragma once

class TerminalPrintView {
  public:
    // Starts the job for text received in `kanjiCode` (the user may still cancel it); true when it runs,
    // also when it ran already.
    virtual bool BeginTerminalCopy(int kanjiCode) = 0;
    // Received bytes for the running job; nothing without one.
    virtual void AppendTerminalCopyText(const char* bytes, int count) = 0;
    // Prints what was collected and ends the job; nothing without one.
    virtual void EndTerminalCopy() = 0;

  protected:
    ~TerminalPrintView() = default;
};
