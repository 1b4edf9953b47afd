#include "app/program/text_send_setup.h"

#include <string>
#include <utility>
#include <vector>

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
// Only the text documents are asked: the same file may also be open as a terminal or a log.
CTextDocument* OpenTextDocument(CKvlApp& app, std::string_view path) {
    if (app.m_pTextTemplate == nullptr) return nullptr;
    return dynamic_cast<CTextDocument*>(app.FindOpenDocument(*app.m_pTextTemplate, path));
}

// What tells the file boxes of a file to send apart.
struct SendFileBox {
    std::string folder;
    const char* indexKey;  // Settings key of the filter chosen last
    const char* defaultExtension;
    unsigned filter;
    unsigned title;
};

// A box that starts in the folder (without its trailing slash) with the filter chosen last (an index
// outside the filters is the first), and keeps the filter chosen on OK. None when cancelled.
std::optional<std::string> AskFileToSend(CKvlApp& app, QWidget* parent, SendFileBox box) {
    if (box.folder.size() > 1 && box.folder.back() == '/') box.folder.pop_back();
    std::vector<FileFilter> filters = ParseFilterString(resources::LoadString(box.filter));
    int index = app.GetProfileInt("Settings", box.indexKey, 1);
    if (index < 1 || index > static_cast<int>(filters.size())) index = 1;
    CMySortFileDialog dialog(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, box.defaultExtension, {},
                             std::move(filters), parent, app.m_bUseCustomTemplate);
    dialog.setWindowTitle(LoadQString(box.title));
    dialog.m_strInitialDir = box.folder;
    dialog.m_nFilterIndex = index;
    if (dialog.DoModal() != CMySortFileDialog::IDOK) return std::nullopt;
    app.WriteProfileInt("Settings", box.indexKey, dialog.FilterIndex());
    return dialog.GetPathName();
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
    return AskFileToSend(m_app, m_ui.MainFrame(),
                         {.folder = m_app.MakeTextPath(""), .indexKey = "SendTextIndex",
                          .defaultExtension = "TXT", .filter = kIdsTextFilter, .title = kIdsTextSendTitle});
}

std::optional<std::string> AskUuencodeFile(CKvlApp& app, QWidget* parent) {
    return AskFileToSend(app, parent,
                         {.folder = app.MakeSendPath(""), .indexKey = "SendProtIndex",
                          .defaultExtension = "", .filter = kIdsUploadFilter, .title = kIdsUuencodeTitle});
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
