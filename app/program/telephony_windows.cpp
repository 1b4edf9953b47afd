/*
 * Puts the telephony code's questions to the user in modal boxes and turns the button pressed into
 * a plain result. Each box asks for its parent as it opens, so it follows the main window of that
 * moment.
 */
#include "app/program/telephony_windows.h"

#include <QMessageBox>

#include "base/program_end.h"
#include "gui/qt_text.h"
#include "terminal/term_settings.h"
#include "terminal/ui/dialup_login_dlg.h"

bool QtTelephonyWindows::Message(unsigned textId, TapiHost::Ask kind) {
    const QString title = QStringLiteral("Kovlin");
    const QString text = LoadQString(textId);
    switch (kind) {
        case TapiHost::Ask::kYesNo:
            // No is the default button, so a stray Enter does not agree.
            return QMessageBox::question(Parent(), title, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) == QMessageBox::Yes;
        case TapiHost::Ask::kRetryCancel:
            return QMessageBox::warning(Parent(), title, text, QMessageBox::Retry | QMessageBox::Cancel,
                                        QMessageBox::Retry) == QMessageBox::Retry;
        case TapiHost::Ask::kOk:
            break;
    }
    // A plain notice has no answer to give, so the result is false.
    QMessageBox::warning(Parent(), title, text);
    return false;
}

void QtTelephonyWindows::OutOfMemory() {
    OutOfMemoryAbort(true);
}

DialUpHost::Login QtTelephonyWindows::LoginDialog(std::string_view entry, std::string& user, std::string& password) {
    CDialUpLoginDlg dialog(entry, user, password, Parent());
    const int result = dialog.exec();
    // Skip and cancel return before user and password are touched; the caller keeps its old
    // values.
    if (result == CDialUpLoginDlg::IDSKIP) return DialUpHost::Login::kSkip;
    if (result != CDialUpLoginDlg::IDOK) return DialUpHost::Login::kCancel;
    user = dialog.m_strUser;
    // Assignment alone could leave the old password's bytes behind in memory.
    WipeString(password);
    password = dialog.m_strPassword;
    return DialUpHost::Login::kOk;
}

void QtTelephonyWindows::ShowDialUpError(std::string_view text) {
    QMessageBox::warning(Parent(), QStringLiteral("Kovlin"), ToQString(text));
}
