/*
 * Answers the questions terminal documents put to the program, passing each on to the application,
 * the main window, the line host or the telephony. The constructor registers the object as
 * terminal host and log host, and the destructor withdraws both. In between, requests arrive
 * through the virtual methods, and answers come from live state: prompt flags are read from the
 * application on each call, and the main window is looked up afresh because it may not exist. When
 * a terminal goes, OnTerminalDestroyed passes the news to everything here that may still refer to
 * it.
 */
#include "app/program/terminal_program_host.h"

#include <QApplication>
#include <QMessageBox>

#include "app/core/kvl_app.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/prompt_file_name.h"
#include "app/ui/qt_app_ui.h"
#include "base/strings.h"
#include "gui/file_dialog.h"
#include "gui/message_dialogs.h"
#include "gui/qt_text.h"

namespace {

constexpr unsigned kIdsSaveFile = 61441;  // the save box's title

}  // namespace

ProgramTerminalHost::ProgramTerminalHost(CKvlApp& app, QtAppUi& ui, ProgramLineHost& lines,
                                         ProgramTelephony* telephony)
    : m_app(app), m_ui(ui), m_lines(lines), m_pTelephony(telephony) {
    SetTelephony(telephony);
    SetTerminalHost(this);
    SetTermLogHost(this);
}

ProgramTerminalHost::~ProgramTerminalHost() {
    // Withdrawn in the reverse order of registration, so neither global host pointer is left aimed
    // at a destroyed object.
    SetTermLogHost(nullptr);
    SetTerminalHost(nullptr);
}

const FunctionKeySet* ProgramTerminalHost::TerminalFunctionKeys() {
    CMainFrame* frame = m_ui.MainFrame();
    // Points into the main frame itself, so the result is good only while that frame lives; null
    // when there is no main window.
    return frame ? &frame->m_funcKeys.m_aSets[FUNC_TERMINAL] : nullptr;
}

// Translates the terminal layer's buttons and icon to the GUI's, asks, then translates the answer
// back: YesNo with Question becomes kYesNo with kQuestion, and kNo returns as No.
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
    // Reached for kCancel, so an answer that is not Ok, Yes or No counts as Cancel.
    return MsgResult::Cancel;
}

bool ProgramTerminalHost::Confirm(std::string_view text, bool* dontAskAgain) {
    CConfirmDlg dialog(text, QApplication::activeWindow());
    const bool yes = dialog.exec() == IDYES;
    // Written whatever the answer, so a "no" with the box ticked is reported too; a null pointer
    // means the caller has no use for it.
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

// The router is told unconditionally, the macro host and the telephony only when there is one.
void ProgramTerminalHost::OnTerminalDestroyed(CKvlDoc* doc) {
    // A line event still queued for this terminal must find nothing.
    m_lines.Router().ForgetDocument(doc);
    // A macro bound to it goes on without a terminal rather than reach a gone one.
    if (ProgramMacroHost* macro = m_lines.MacroHost()) macro->TerminalClosing(doc);
    // Its call and its dial-up connection go with it.
    if (m_pTelephony) m_pTelephony->ForgetDocument(doc);
}

MsgResult ProgramTerminalHost::AskToSave(std::string_view text) {
    const QMessageBox::StandardButton answer =
        QMessageBox::question(m_ui.MainFrame(), QStringLiteral("Kovlin"), ToQString(text),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) return MsgResult::Yes;
    // Dismissing the box with Escape gives Cancel in Qt, so it is never taken for a refusal to
    // save.
    return answer == QMessageBox::No ? MsgResult::No : MsgResult::Cancel;
}

bool ProgramTerminalHost::PromptSaveFileName(std::string& name) {
    // The folder must exist but the file need not, since this names a file to write. The cast
    // gives null when the terminal template is unset or of another class.
    return DoPromptFileName(m_app, name, kIdsSaveFile, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, false,
                            dynamic_cast<const CMyDocTemplate*>(m_app.m_pTermTemplate), m_ui.MainFrame());
}

void ProgramTerminalHost::BeginWaitCursor() {
    // Qt stacks override cursors, so every call needs its own EndWaitCursor; two begins and one
    // end leave the wait cursor showing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ProgramTerminalHost::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

void ProgramTerminalHost::AddToRecentTermList(std::string_view path) {
    m_app.AddToRecentTermList(path);
}

bool ProgramTerminalHost::PromptSave() {
    return m_app.m_bPromptSave;
}

bool ProgramTerminalHost::PromptExit() {
    return m_app.m_bPromptExit;
}

bool ProgramTerminalHost::PromptDeleteScreen() {
    return m_app.m_bPromptDeleteScreen;
}

// Writes the same application flag that PromptDeleteScreen reads, so the next question already
// sees the change.
void ProgramTerminalHost::SetPromptDeleteScreen(bool on) {
    m_app.m_bPromptDeleteScreen = on;
}

bool ProgramTerminalHost::UseFullPathTitle() {
    return m_app.m_bUseFullPathTitle;
}

void ProgramTerminalHost::RefreshTotalTimePane() {
    if (CMainFrame* frame = m_ui.MainFrame()) frame->UpdateTotalTimePane(true);
}

std::string ProgramTerminalHost::LogFolder() {
    return m_app.MakeLogPath("");
}

// Only folder set 1 selects index 1; any other value, such as 0 or 2, falls back to index 0.
std::string ProgramTerminalHost::TerminalFolder() {
    // The set in use, as the application's own paths choose it.
    return CombineFolderFile("", m_app.m_strTermDir[m_app.m_nDirSet == 1 ? 1 : 0]);
}
