// The printer copy: the host's printer-controller text goes to a print job of the document's first view.
#include "terminal/print_copy.h"

#include "terminal/kvl_doc.h"

namespace {

TerminalPrintView* FirstPrintView(const CKvlDoc& doc) {
    const std::vector<platform::View*>& views = doc.Views();
    return views.empty() ? nullptr : dynamic_cast<TerminalPrintView*>(views.front());
}

}  // namespace

bool CKvlDoc::BeginPrintCopy() {
    TerminalPrintView* view = FirstPrintView(*this);
    // The received side's code as the host uses it now: an automatic code has settled on one.
    if (view == nullptr || !view->BeginTerminalCopy(m_emulator.m_nKanjiWorking)) return false;
    m_emulator.m_bPrinting = true;
    return true;
}

void CKvlDoc::AppendPrintText(const char* bytes, int count) {
    if (TerminalPrintView* view = FirstPrintView(*this)) view->AppendTerminalCopyText(bytes, count);
}

void CKvlDoc::EndPrintCopy() {
    TerminalPrintView* view = FirstPrintView(*this);
    if (view == nullptr) return;
    view->EndTerminalCopy();
    m_emulator.m_bPrinting = false;
}
