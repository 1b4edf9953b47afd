// The terminal document as the menus reach it: the terminal document's own commands, then the commands
// of every document (save, save as, close).
//
// The terminal document (CKvlDoc) gives its commands itself once it has OnCommand (true when it carried
// the command out) and OnUpdateCommand (true when it has a rule for the item, which it then filled); a
// text it sets loses its mnemonics while CommandUi::inContextMenu says the item is in the terminal
// view's context menu. Until it has them, the commands whose handlers it has are reached here by name,
// each with the rule its item follows.
#include <concepts>
#include <string>

#include "base/text_utils.h"
#include "line/line_context.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/terminal_template.h"
#include "transfer/transfer_names.h"

namespace {

constexpr unsigned kIdTermConnect = 32770;
constexpr unsigned kIdTermInitModem = 32773;
constexpr unsigned kIdTermDownload = 32781;
constexpr unsigned kIdTermUpload = 32782;
constexpr unsigned kIdTermLog = 32789;
constexpr unsigned kIdTermClearLog = 32802;
constexpr unsigned kIdTermDisconnect = 32809;
constexpr unsigned kIdTermOnline = 32836;
constexpr unsigned kIdTermConnectAddress = 32979;
constexpr unsigned kIdTermSettings = 32978;
constexpr unsigned kIdFileClose = 57602;
constexpr unsigned kIdFileSave = 57603;
constexpr unsigned kIdFileSaveAs = 57604;

constexpr unsigned kIdsDownload = 16384;    // "ダウンロード(&L)"
constexpr unsigned kIdsUpload = 16385;      // "アップロード(&U)"
constexpr unsigned kIdsConnect = 16392;     // "接続する(&C)"
constexpr unsigned kIdsDisconnect = 16393;  // "切断する(&D)"

template <typename Doc>
concept GivesItsOwnCommands = requires(Doc& doc, unsigned id, CommandUi& ui) {
    { doc.OnCommand(id) } -> std::convertible_to<bool>;
    { doc.OnUpdateCommand(id, ui) } -> std::convertible_to<bool>;
};

void SetItemText(CommandUi& ui, std::string text) {
    if (ui.inContextMenu) StripMnemonic(text);
    ui.text = std::move(text);
}

// A transfer may start: connected, or the line open on a modem that always reports carrier; and
// nothing else owns the terminal.
bool CanStartTransfer(const CKvlDoc& doc) {
    return (doc.m_bConnected || (doc.m_aModem.bCdAlwaysOn && doc.IsLineOpen())) && !doc.m_bBusy;
}

// The direction of the transfer that runs; a B Plus transfer's becomes known only once the host asks.
int RunningDirection(const CKvlDoc& doc) {
    const TermLine& line = doc.Line();
    if (!line.m_line.bTransfer) return 0;
    return line.m_nTransferDirection == XFER_BY_HOST ? line.m_line.nDirection : line.m_nTransferDirection;
}

bool InterimCommand(CKvlDoc& doc, unsigned id, bool& promptDeleteScreen) {
    switch (id) {
        case kIdTermConnect:
            doc.OnConnect();
            return true;
        case kIdTermDisconnect:
            doc.OnDisconnect();
            return true;
        case kIdTermConnectAddress:
            doc.OnConnectAddress();
            return true;
        case kIdTermInitModem:
            doc.OnInitModem();
            return true;
        case kIdTermOnline:
            doc.ToggleOnline();
            return true;
        case kIdTermDownload:
            doc.OnDownload();
            return true;
        case kIdTermUpload:
            doc.OnUpload();
            return true;
        case kIdTermLog:
            doc.OnLog();
            return true;
        case kIdTermClearLog:
            doc.OnClearScreenLog(promptDeleteScreen);
            return true;
        default:
            return false;
    }
}

bool InterimUpdate(const CKvlDoc& doc, unsigned id, CommandUi& ui) {
    switch (id) {
        case kIdTermConnect:
            SetItemText(ui,
                        std::string(resources::LoadString(doc.m_bConnected ? kIdsDisconnect : kIdsConnect)));
            ui.enabled = !doc.m_bBusy;
            ui.checked = doc.m_bConnected;
            return true;
        case kIdTermDisconnect:
            return true;
        case kIdTermConnectAddress:
            ui.enabled = !doc.m_bBusy && !doc.m_bConnected;
            return true;
        case kIdTermOnline:
        case kIdTermInitModem: {
            const CKvlDoc::CommandUiState state =
                id == kIdTermOnline ? doc.UpdateOnlineCommand() : doc.UpdateInitModemCommand();
            ui.enabled = state.enabled;
            ui.checked = state.checked;
            return true;
        }
        case kIdTermDownload:
        case kIdTermUpload: {
            const bool down = id == kIdTermDownload;
            std::string text(resources::LoadString(down ? kIdsDownload : kIdsUpload));
            text += " - ";
            text += GetProtocolName(down ? doc.m_nDownloadProtocol : doc.m_nUploadProtocol);
            SetItemText(ui, std::move(text));
            ui.enabled = CanStartTransfer(doc);
            ui.checked = RunningDirection(doc) == (down ? XFER_RECEIVE : XFER_SEND);
            return true;
        }
        case kIdTermLog:
            doc.UpdateLogCommand(ui);
            return true;
        case kIdTermClearLog:
            return true;
        default:
            return false;
    }
}

template <typename Doc>
bool DocumentCommand(Doc& doc, unsigned id, bool& promptDeleteScreen) {
    if constexpr (GivesItsOwnCommands<Doc>) {
        (void)promptDeleteScreen;
        return doc.OnCommand(id);
    } else {
        return InterimCommand(doc, id, promptDeleteScreen);
    }
}

template <typename Doc>
bool DocumentUpdate(Doc& doc, unsigned id, CommandUi& ui) {
    if constexpr (GivesItsOwnCommands<Doc>) {
        return doc.OnUpdateCommand(id, ui);
    } else {
        return InterimUpdate(doc, id, ui);
    }
}

}  // namespace

bool CTerminalDocument::OnCommand(unsigned id) {
    if (DocumentCommand(m_doc, id, PromptDeleteScreen())) return true;
    switch (id) {
        case kIdTermSettings:
            m_doc.OnTermSettings();
            return true;
        case kIdFileSave:
            OnFileSave();
            return true;
        case kIdFileSaveAs:
            DoSave(std::nullopt);
            return true;
        case kIdFileClose:
            // The object goes with the close: nothing of it may be touched afterwards.
            if (SaveModified()) OnCloseDocument();
            return true;
        default:
            return false;
    }
}

bool CTerminalDocument::OnUpdateCommand(unsigned id, CommandUi& ui) {
    if (DocumentUpdate(m_doc, id, ui)) return true;
    switch (id) {
        case kIdTermSettings:
            ui.enabled = !m_doc.m_bSettingsSheetOpen;
            return true;
        case kIdFileSave:
        case kIdFileSaveAs:
        case kIdFileClose:
            ui.enabled = true;
            return true;
        default:
            return false;
    }
}
