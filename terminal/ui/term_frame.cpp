#include "terminal/ui/term_frame.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMoveEvent>

#include "terminal/key_commands.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"

namespace {

constexpr unsigned kIdTermOnline = 32836;

std::function<void(CTermFrame&)>& ActivationHandler() {
    static std::function<void(CTermFrame&)> handler;
    return handler;
}

}  // namespace

CTermFrame::CTermFrame(AppDocument* appDoc, CKvlDoc* doc, QWidget* parent)
    : CMyChildFrame(
          appDoc, [doc] { return new CKvlView(doc); }, parent),
      m_pDoc(doc) {
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { OnActivated(); });
}

CTermFrame::~CTermFrame() = default;

void CTermFrame::SetActivationHandler(std::function<void(CTermFrame&)> handler) {
    ActivationHandler() = std::move(handler);
}

CKvlView* CTermFrame::ActiveTermView() const {
    return qobject_cast<CKvlView*>(GetActiveView());
}

bool CTermFrame::OnCommand(unsigned id) {
    if (id == kIdTermOnline) {
        if (m_pDoc) m_pDoc->ToggleOnline();
        return true;
    }
    if (id == term_cmd::kBackScroll) {
        if (CKvlView* view = ActiveTermView()) view->OnBackScroll();
        return true;
    }
    return false;
}

void CTermFrame::OnActivated() {
    if (ActivationHandler()) ActivationHandler()(*this);
}

void CTermFrame::moveEvent(QMoveEvent* event) {
    CMyChildFrame::moveEvent(event);
    // The input method's composition window follows the caret, which moved with the frame.
    if (CKvlView* view = ActiveTermView()) view->PlaceCompositionWindow();
}

void CTermFrame::closeEvent(QCloseEvent* event) {
    if (m_canClose && !m_canClose(*this)) {
        event->ignore();
        return;
    }
    CMyChildFrame::closeEvent(event);
}
