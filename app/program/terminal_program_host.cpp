#include "app/program/terminal_program_host.h"

#include <QApplication>

#include "app/core/kvl_app.h"
#include "app/routing/program_line_host.h"
#include "app/ui/qt_app_ui.h"
#include "base/strings.h"
#include "gui/message_dialogs.h"

ProgramTerminalHost::ProgramTerminalHost(CKvlApp& app, QtAppUi& ui, ProgramLineHost& lines)
    : m_app(app), m_ui(ui), m_lines(lines) {
    SetTerminalHost(this);
    SetTermLogHost(this);
}

ProgramTerminalHost::~ProgramTerminalHost() {
    SetTermLogHost(nullptr);
    SetTerminalHost(nullptr);
}

MsgResult ProgramTerminalHost::MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon) {
    MessageButtons b = MessageButtons::kOk;
    if (buttons == MsgButtons::OkCancel) b = MessageButtons::kOkCancel;
    if (buttons == MsgButtons::YesNo) b = MessageButtons::kYesNo;
    MessageIcon i = MessageIcon::kNone;
    switch (icon) {
        case MsgIcon::Information:
            i = MessageIcon::kInformation;
            break;
        case MsgIcon::Exclamation:
            i = MessageIcon::kExclamation;
            break;
        case MsgIcon::Question:
            i = MessageIcon::kQuestion;
            break;
        case MsgIcon::Stop:
            i = MessageIcon::kHand;
            break;
        case MsgIcon::None:
            break;
    }
    switch (m_ui.MessageBox(text, b, i)) {
        case MessageAnswer::kOk:
            return MsgResult::Ok;
        case MessageAnswer::kYes:
            return MsgResult::Yes;
        case MessageAnswer::kNo:
            return MsgResult::No;
        case MessageAnswer::kCancel:
            break;
    }
    return MsgResult::Cancel;
}

bool ProgramTerminalHost::Confirm(std::string_view text, bool* dontAskAgain) {
    CConfirmDlg dialog(text, QApplication::activeWindow());
    const bool yes = dialog.exec() == IDYES;
    if (dontAskAgain) *dontAskAgain = dialog.m_bDontShowAgain;
    return yes;
}

void ProgramTerminalHost::OutOfMemory() {
    OutOfMemoryAbort(true);
}

bool ProgramTerminalHost::FindOpenDocument(std::string_view path) {
    return m_app.FindOpenDocument(path) != nullptr;
}

bool ProgramTerminalHost::AskOtherInstances(std::string_view path) {
    return m_app.AskOtherInstances(path);
}

void ProgramTerminalHost::OnTerminalDestroyed(CKvlDoc* doc) {
    // A line event still queued for this terminal must find nothing.
    m_lines.Router().ForgetDocument(doc);
}

std::string ProgramTerminalHost::LogFolder() {
    return m_app.MakeLogPath("");
}

std::string ProgramTerminalHost::TerminalFolder() {
    // The set in use, as the application's own paths choose it.
    return CombineFolderFile("", m_app.m_strTermDir[m_app.m_nDirSet == 1 ? 1 : 0]);
}
