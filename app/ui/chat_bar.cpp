/*
 * A line typed or inserted into the combo box is held to a byte limit in code page 932, sent to
 * the active terminal and then added to the history. The edit line holds Unicode, and EditText and
 * SetEditText convert at its border, so lengths are judged on the converted bytes. After a line is
 * sent, FillList rebuilds the drop-down list from m_history, which also empties the edit line. The
 * event filter sees the keys first and decides which ones the edit line gets.
 */
#include "app/ui/chat_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include "app/ui/main_frame.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"

namespace {

std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

}  // namespace

CChatEdit::CChatEdit(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("ChatEdit"));
    // A character is at least one byte: the byte limit is applied as the text changes.
    setMaxLength(static_cast<int>(kChatEditMax));
}

// The edit line is created with m_combo as its parent, so m_combo has to stay declared before
// m_wndEdit in the class.
CChatBar::CChatBar(CMainFrame& frame)
    : QToolBar(&frame), m_frame(frame), m_combo(new QComboBox(this)), m_wndEdit(new CChatEdit(m_combo)) {
    setObjectName(QStringLiteral("ChatBar"));
    setWindowTitle(ToQString(platform::codepage::FromUtf8("ﾁｬｯﾄ")));
    setAccessibleName(windowTitle());
    setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    m_combo->setEditable(true);
    m_combo->setLineEdit(m_wndEdit);
    // Without this the combo box would add entries itself on Enter; the list is meant to mirror
    // m_history only.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setMaxVisibleItems(6);
    m_combo->setAccessibleName(QStringLiteral("ChatLine"));
    m_wndEdit->setAccessibleName(QStringLiteral("ChatLine"));
    // The combo box is its edit line's focus proxy: the keys come to the combo box, which hands them to
    // the edit line directly. Both are watched, so that the keys are seen wherever they arrive.
    m_combo->installEventFilter(this);
    m_wndEdit->installEventFilter(this);
    // textEdited fires for the user's changes but not for setText, so the cut made in the handler
    // doesn't call it again.
    connect(m_wndEdit, &QLineEdit::textEdited, this, [this] { OnTextEdited(); });
    addWidget(m_combo);
    m_combo->addItem(QString());
}

void CChatBar::OnInitialUpdate(CProfileApp& app, bool autoLoad) {
    m_history.Load(app, autoLoad);
    FillList();
}

void CChatBar::SaveHistory(CProfileApp& app, bool autoLoad) const {
    m_history.Save(app, autoLoad);
}

void CChatBar::FillList() {
    m_combo->clear();
    m_combo->addItem(QString());
    for (const std::string& entry : m_history.Entries()) m_combo->addItem(ToQString(entry));
    // Index 0 is the blank entry, so the bar is left with an empty line and the first history
    // entry is one step down.
    m_combo->setCurrentIndex(0);
    m_wndEdit->clear();
}

std::string CChatBar::EditText() const {
    return ToCp932(m_wndEdit->text());
}

void CChatBar::SetEditText(std::string_view text) {
    m_wndEdit->setText(ToQString(ChatFit(text)));
    m_wndEdit->end(false);
}

void CChatBar::OnTextEdited() {
    const std::string text = EditText();
    const std::string_view fitted = ChatFit(text);
    // A line that fits is left alone, because SetEditText would move the caret to the end while
    // the user types in the middle.
    if (fitted.size() == text.size()) return;
    SetEditText(fitted);
}

void CChatBar::FocusEdit() {
    m_wndEdit->setFocus(Qt::OtherFocusReason);
    m_wndEdit->end(false);
}

void CChatBar::InsertText(std::string_view text) {
    std::string line = ChatAppend(EditText(), text);
    // The CR is taken off before the line is shown: "ab" in the edit line and "cd" with a CR
    // inserted show "abcd", which is then sent.
    const bool send = !line.empty() && line.back() == '\r';
    if (send) line.pop_back();
    SetEditText(line);
    if (send) SendLine();
}

void CChatBar::SendLine() {
    const std::string edit = EditText();
    // On failure the line stays in place to be sent again. An empty line is passed on too, but
    // isn't recorded in the history.
    if (!ChatSendToTerminal(m_frame.GetActiveTerminal(), edit)) {
        QApplication::beep();
        return;
    }
    if (edit.empty()) return;
    m_history.Add(edit);
    FillList();
}

bool CChatBar::eventFilter(QObject* watched, QEvent* event) {
    if ((watched != m_wndEdit && watched != m_combo) || event->type() != QEvent::KeyPress)
        return QToolBar::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    ChatKey name = ChatKey::kOther;
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            name = ChatKey::kReturn;
            break;
        case Qt::Key_Escape:
            name = ChatKey::kEscape;
            break;
        case Qt::Key_Up:
            name = ChatKey::kUp;
            break;
        case Qt::Key_Down:
            name = ChatKey::kDown;
            break;
        case Qt::Key_PageUp:
            name = ChatKey::kPageUp;
            break;
        case Qt::Key_PageDown:
            name = ChatKey::kPageDown;
            break;
        case Qt::Key_Home:
            name = ChatKey::kHome;
            break;
        case Qt::Key_End:
            name = ChatKey::kEnd;
            break;
        default:
            // False lets the key go on to the edit line, as for ordinary characters.
            return false;
    }
    const Qt::KeyboardModifiers mods = key->modifiers();
    const ChatKeyAction action = ChatEditKey(name, mods & Qt::ShiftModifier, mods & Qt::ControlModifier,
                                             mods & Qt::AltModifier);
    switch (action.kind) {
        case ChatKeyAction::kSend:
            SendLine();
            return true;
        case ChatKeyAction::kBackToView:
            // Back to the terminal; the line stays as it is for later.
            m_frame.FocusActiveView();
            return true;
        case ChatKeyAction::kViewCommand:
            // With no document window the key is the edit line's own.
            return m_frame.SendViewCommand(action.command);
        default:
            return false;
    }
}
