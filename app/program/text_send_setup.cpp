#include "app/program/text_send_setup.h"

#include "app/core/kvl_app.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "editor/text_decoders.h"
#include "editor/ui/text_send_dlg.h"
#include "editor/ui/text_window.h"
#include "gui/file_dialog.h"
#include "gui/qt_text.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"

namespace {

constexpr unsigned kIdsTextFilter = 16455;
constexpr unsigned kIdsTextSendTitle = 16647;
constexpr unsigned kIdsUploadFilter = 16451;
constexpr unsigned kIdsUuencodeTitle = 16653;

// The path as the application resolves it for opening, so one file spelled two ways is one window.
CTextDocument* OpenTextDocument(CKvlApp& app, std::string_view path) {
    return dynamic_cast<CTextDocument*>(app.FindOpenDocument(path));
}

}  // namespace

ProgramTextSend::ProgramTextSend(CKvlApp& app, QtAppUi& ui) : m_app(app), m_ui(ui) {
    SetTextSendHost(this);
    SetTerminalTextSending(true);
}

ProgramTextSend::~ProgramTextSend() {
    SetTerminalTextSending(false);
    SetTextSendHost(nullptr);
}

std::optional<std::string> ProgramTextSend::AskTextFile(CKvlDoc&) {
    std::string folder = m_app.MakeTextPath("");
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    int index = m_app.GetProfileInt("Settings", "SendTextIndex", 1);
    if (index != 1 && index != 2) index = 1;
    CMySortFileDialog box(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, "TXT", {},
                          ParseFilterString(resources::LoadString(kIdsTextFilter)), m_ui.MainFrame(),
                          m_app.m_bUseCustomTemplate);
    box.setWindowTitle(LoadQString(kIdsTextSendTitle));
    box.m_strInitialDir = folder;
    box.m_nFilterIndex = index;
    if (box.DoModal() != CMySortFileDialog::IDOK) return std::nullopt;
    m_app.WriteProfileInt("Settings", "SendTextIndex", box.FilterIndex());
    return box.GetPathName();
}

std::optional<std::string> AskUuencodeFile(CKvlApp& app, QWidget* parent) {
    std::string folder = app.MakeSendPath("");
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    int index = app.GetProfileInt("Settings", "SendProtIndex", 1);
    if (index < 1 || index > 3) index = 1;
    CMySortFileDialog box(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, "", {},
                          ParseFilterString(resources::LoadString(kIdsUploadFilter)), parent,
                          app.m_bUseCustomTemplate);
    box.setWindowTitle(LoadQString(kIdsUuencodeTitle));
    box.m_strInitialDir = folder;
    box.m_nFilterIndex = index;
    if (box.DoModal() != CMySortFileDialog::IDOK) return std::nullopt;
    app.WriteProfileInt("Settings", "SendProtIndex", box.FilterIndex());
    return box.GetPathName();
}

std::optional<std::string> ProgramTextSend::AskUuencodeFile(CKvlDoc&) {
    return ::AskUuencodeFile(m_app, m_ui.MainFrame());
}

std::optional<std::string> ProgramTextSend::UuencodeText(std::string_view path) {
    return UuencodeFile(path);
}

std::string ProgramTextSend::MakeTextPath(std::string_view name) {
    return m_app.MakeTextPath(name);
}

bool ProgramTextSend::CreateTextSender(CKvlDoc& doc, const TextSendRequest& request) {
    TextSendRequest sent = request;
    // A file open in a text window goes out as the window has it, edits included.
    if (!sent.path.empty() && sent.text.empty()) {
        if (CTextDocument* text = OpenTextDocument(m_app, sent.path)) {
            if (GlobalText all = text->Doc().GetAllText()) sent.text = std::move(*all);
        }
    }
    auto* dialog = new CTextSendDlg(doc, sent, TextSendFormatOf(doc), m_ui.MainFrame());
    dialog->show();
    dialog->Sender().Start();
    return true;
}

void ProgramTextSend::CloseTextWindowOf(std::string_view path) {
    if (CTextDocument* text = OpenTextDocument(m_app, path)) text->OnCloseDocument();
}
