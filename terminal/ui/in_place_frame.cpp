/*
 * Turns function keys and phrase commands into text on the terminal's line or into further
 * commands. Keys arrive through keyPressEvent() and commands through OnCommand(); both meet in
 * OnFunctionKey(), which acts by the kind the document stores for the key. A command key feeds its
 * command back into OnCommand(), so the two methods can call each other and m_bSendingKeyCommand
 * limits that loop.
 */
#include "terminal/ui/in_place_frame.h"

#include <QKeyEvent>

#include "platform/codepage.h"
#include "terminal/function_keys.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/ui/kvl_view_input.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

CInPlaceFrame::CInPlaceFrame(CKvlDoc* doc, SentenceSource sentences, QWidget* parent)
    : QWidget(parent), m_pDoc(doc), m_sentences(std::move(sentences)) {}

CInPlaceFrame::~CInPlaceFrame() = default;

bool CInPlaceFrame::OnCommand(unsigned id) {
    if (id >= kFirstFunctionKey && id <= kLastFunctionKey) {
        // The modifiers come from the default argument, which asks the keyboard at this moment:
        // the same id picks the Shift group if Shift is held now.
        OnFunctionKey(id);
        return true;
    }
    if (id >= kFirstPhrase && id <= kLastPhrase) {
        OnPhrase(id);
        return true;
    }
    return m_routeCommand ? m_routeCommand(id) : false;
}

void CInPlaceFrame::OnFunctionKey(unsigned id, Qt::KeyboardModifiers modifiers) {
    CKvlDoc* doc = GetActiveTerminalDoc();
    if (!doc || id < kFirstFunctionKey || id > kLastFunctionKey) return;
    // Id 12290 (F3) gives index 2, or 2 + kFunctionKeysPerGroup with Shift.
    const auto index = static_cast<std::size_t>(id - kFirstFunctionKey) +
                       ((modifiers & Qt::ShiftModifier) ? kFunctionKeysPerGroup : 0);
    switch (doc->m_anFuncKind[index]) {
        case FKEY_STRING: {
            const std::string& text = doc->m_astrFuncString[index];
            if (text.empty() || !doc->IsLineOpen()) return;
            const int count = static_cast<int>(text.size());
            doc->SendLineString(text.data(), count, 0);
            // The LF follows only a CR that ends the text; a CR in the middle gets none. The local
            // echo below shows the text without this LF.
            if (doc->m_bSendCrLf && text.back() == kCr) doc->SendLineString(&kLf, 1, 0);
            if (doc->m_bLocalEcho) GetLineHost().ShowText(*doc, text.data(), count, false);
            return;
        }
        case FKEY_COMMAND: {
            const unsigned command = doc->m_awFuncCommand[index];
            if (command == 0 || command == kExitCommand || m_bSendingKeyCommand) return;
            // Without the flag, F1 defined as command 12288 would come back here through
            // OnCommand() and recurse without end. A command that names a string key still sends
            // that string.
            m_bSendingKeyCommand = true;
            OnCommand(command);
            m_bSendingKeyCommand = false;
            return;
        }
        default:
            // Macro keys need the main window's macro host, which a frame inside another program
            // does not have.
            return;
    }
}

void CInPlaceFrame::OnPhrase(unsigned id) {
    CKvlDoc* doc = GetActiveTerminalDoc();
    const std::vector<std::string>* sentences = m_sentences ? m_sentences() : nullptr;
    if (!doc || !sentences || id < kFirstPhrase || id > kLastPhrase) return;
    // The range has room for 20 phrases (33792 to 33811), but the list may be shorter, hence the
    // size test after this.
    const std::size_t i = id - kFirstPhrase;
    if (i >= sentences->size() || (*sentences)[i].empty()) return;
    if (doc->m_bBusy || !doc->IsLineOpen()) return;
    const std::string& text = (*sentences)[i];
    // The phrases are kept in code page 932; a UTF-8 terminal is given UTF-8, as pasted text is.
    const bool wide = doc->IsUtf8();
    const std::string bytes = wide ? platform::codepage::ToUtf8(text) : text;
    if (const auto& send = GetTermViewServices().sendText) {
        send(*doc, bytes, wide);
        return;
    }
    doc->SendData(bytes.data(), static_cast<int>(bytes.size()), wide);
}

void CInPlaceFrame::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Qt may mark a key as coming from the keypad, which must not count as a modifier here. Ctrl
    // or Alt with a function key goes on to QWidget.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F15 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        OnFunctionKey(kFirstFunctionKey + static_cast<unsigned>(key - Qt::Key_F1), mods);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
