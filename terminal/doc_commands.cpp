// The terminal document as a command target: the commands of the menus, accelerators and tool bars and
// the states of their items; the access points, function keys and break as macros reach them; the tool
// bars' terminal lists; the start-string rule of the automatic protocol start.
#include <string>

#include "base/text_utils.h"
#include "line/line_context.h"
#include "platform/codepage.h"
#include "platform/document.h"
#include "resources/string_table.h"
#include "terminal/auto_login.h"
#include "terminal/connect_host.h"
#include "terminal/connecting.h"
#include "terminal/dial_ids.h"
#include "terminal/doc_command_ids.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/modem_init.h"
#include "terminal/term_transfer.h"
#include "terminal/term_view_link.h"
#include "terminal/terminal_host.h"
#include "transfer/transfer_names.h"

namespace {

constexpr unsigned kIdsAutoStartClearsTrigger = 18305;

// Keyword codes of the macro's access-point fields.
constexpr int kFieldAreaCode = 34;
constexpr int kFieldCountry = 36;
constexpr int kFieldHost = 38;
constexpr int kFieldName = 40;
constexpr int kFieldNumber = 41;
// A macro's field buffer holds this many bytes and a NUL.
constexpr std::size_t kFieldMaxBytes = 255;

bool IsAccessPoint(int ap) {
    return ap >= 0 && ap < kAccessPointCount;
}

// The access point of an access-point command, or -1.
int AccessPointOfCommand(unsigned id) {
    if (id >= ID_TERM_ACCESS_POINT1 && id <= ID_TERM_ACCESS_POINT4)
        return static_cast<int>(id - ID_TERM_ACCESS_POINT1);
    if (id >= ID_TERM_ACCESS_POINT5 && id <= ID_TERM_ACCESS_POINT8)
        return 4 + static_cast<int>(id - ID_TERM_ACCESS_POINT5);
    return -1;
}

// Texts set for the context menu's first pop-up show no mnemonics.
void SetItemText(CommandUi& ui, std::string text) {
    if (ui.inContextMenu) StripMnemonic(text);
    ui.text = std::move(text);
}

// The list item of a protocol: "未設定" first, then the protocols in index order.
int ProtocolItem(int protocol) {
    return protocol >= PROT_XMODEM_SUM && protocol <= PROT_TRANSIT ? protocol + 1 : 0;
}

// The protocol of a list item; -1 for an item the list does not have.
int ItemProtocol(int item) {
    if (item <= 0) return PROT_ASK;
    return item - 1 <= PROT_TRANSIT ? item - 1 : -1;
}

// A copy of at most `max` bytes that never ends in half a double-byte character.
std::string BoundedCopy(std::string_view text, std::size_t max) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + platform::codepage::CharLength(text, end);
        if (next > max) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

// The access-point array a field keyword names (const with a const document); null for another keyword.
template <typename Doc>
auto* AccessPointFields(Doc& doc, int keyword) {
    using Fields = decltype(&doc.m_astrApAreaCode);
    switch (keyword) {
        case kFieldAreaCode:
            return &doc.m_astrApAreaCode;
        case kFieldCountry:
            return &doc.m_astrApCountry;
        case kFieldHost:
            return &doc.m_astrApHost;
        case kFieldName:
            return &doc.m_astrApName;
        case kFieldNumber:
            return &doc.m_astrApNumber;
        default:
            return Fields{nullptr};
    }
}

}  // namespace

// ---- Commands -----------------------------------------------------------------------------------------

bool CKvlDoc::OnCommand(unsigned id) {
    if (const int ap = AccessPointOfCommand(id); ap >= 0) {
        OnConnectAccessPoint(ap);
        return true;
    }
    switch (id) {
        case ID_TERM_CONNECT:
            OnConnect();
            return true;
        case ID_TERM_CONNECT_ADDRESS:
            OnConnectAddress();
            return true;
        case ID_TERM_SETTINGS:
            OnTermSettings();
            return true;
        case ID_TERM_DISCONNECT:
            OnDisconnect();
            return true;
        case ID_TERM_ONLINE:
            ToggleOnline();
            return true;
        case ID_TERM_INIT_MODEM:
            OnInitModem();
            return true;
        case ID_TERM_DOWNLOAD:
            OnDownload();
            return true;
        case ID_TERM_UPLOAD:
            OnUpload();
            return true;
        case ID_TERM_SEND_TEXT:
            OnSendTextCommand();
            return true;
        case ID_UUENCODE_FILE:
            OnUuencodeFile();
            return true;
        case ID_TERM_LOG:
            OnLog();
            return true;
        case ID_TERM_CLEAR_LOG: {
            TerminalHost& host = GetTerminalHost();
            bool prompt = host.PromptDeleteScreen();
            OnClearScreenLog(prompt);
            if (!prompt) host.SetPromptDeleteScreen(false);
            return true;
        }
        case ID_TERM_RESET_CONNECT_TIME:
            OnResetConnectTime();
            return true;
        case ID_TERM_RESET:
            OnTermReset();
            return true;
        case ID_TERM_APP_CURSOR_KEY:
            // The live mode only: what the terminal file keeps is the setting, not this.
            m_emulator.m_bAppCursorMode = !m_emulator.m_bAppCursorMode;
            return true;
        case ID_TERM_APP_KEYPAD_KEY:
            m_emulator.m_bAppKeypadMode = !m_emulator.m_bAppKeypadMode;
            return true;
        case ID_TERM_NEXT_WINDOW:
            OnActivateTermWindow();
            return true;
        case ID_FILE_SAVE:
            DoFileSave();
            return true;
        default:
            break;
    }

    bool* toggle = nullptr;
    switch (id) {
        case ID_TERM_LOCAL_ECHO:
            toggle = &m_bLocalEcho;
            break;
        case ID_TERM_ARROW_SENDS_CTRL:
            toggle = &m_bArrowSendsCtrl;
            break;
        case ID_TERM_ESC_SENDS_CTRL:
            toggle = &m_bEscSendsCtrl;
            break;
        case ID_TERM_CTRL_KEYS:
            toggle = &m_bNoCtrlKeySend;
            break;
        case ID_TERM_WIDE_DELETE_BS2:
            toggle = &m_bWideDeleteBs2;
            break;
        case ID_TERM_SISO:
            toggle = &m_bSiSo;
            // A shift state of the old setting would hold the line in the other set.
            m_emulator.m_bShiftIn = false;
            m_emulator.m_bShiftOut = false;
            break;
        case ID_TERM_RECEIVE_CRLF:
            toggle = &m_bReceiveCrLf;
            break;
        case ID_TERM_SEND_CRLF:
            toggle = &m_bSendCrLf;
            break;
        case ID_TERM_SWAP_BS_DEL:
            toggle = &m_bSwapBsDel;
            break;
        case ID_TERM_CRLF_GLITCH:
            toggle = &m_bCrLfGlitch;
            break;
        case ID_TERM_APP_CURSOR:
            toggle = &m_emulator.m_bAppCursorMode;
            break;
        case ID_TERM_APP_KEYPAD:
            toggle = &m_emulator.m_bAppKeypadMode;
            break;
        case ID_TERM_AUTO_PROTOCOL:
            toggle = &m_bAutoProtocol;
            break;
        default:
            return false;
    }
    *toggle = !*toggle;
    SetModifiedFlag(true);
    if (id == ID_TERM_AUTO_PROTOCOL && m_bAutoProtocol) ApplyAutoProtocolRule();
    return true;
}

bool CKvlDoc::OnUpdateCommand(unsigned id, CommandUi& ui) {
    const bool tapiBusy = GetConnectionKind() == CONN_TAPI && GetLineHost().TapiIsBusy();
    // What every new connection needs. (The dial-up hang-up that also stops one is not there yet.)
    const bool mayConnect = !m_bBusy && !tapiBusy;

    if (const int ap = AccessPointOfCommand(id); ap >= 0) {
        const auto i = static_cast<std::size_t>(ap);
        const std::string label = "<&" + std::to_string(ap + 1) + "> " + m_astrApName[i];
        SetItemText(ui, FormatLineMessage(doc_ids::kConnectTo, {label}));
        ui.enabled = Line().HasAddress(ap) && mayConnect;
        ui.checked = m_bConnected && Line().m_nCurrentAP == ap;
        return true;
    }

    switch (id) {
        case ID_TERM_CONNECT:
            SetItemText(ui, std::string(resources::LoadString(m_bConnected ? doc_ids::kDisconnect
                                                                           : doc_ids::kConnect)));
            ui.enabled = mayConnect;
            ui.checked = m_bConnected;
            return true;
        case ID_TERM_CONNECT_ADDRESS:
            ui.enabled = mayConnect && !m_bConnected;
            ui.checked = false;
            return true;
        case ID_TERM_SETTINGS:
            ui.enabled = !m_bSettingsSheetOpen;
            return true;
        case ID_TERM_ONLINE:
        case ID_TERM_INIT_MODEM: {
            const CommandUiState state =
                id == ID_TERM_ONLINE ? UpdateOnlineCommand() : UpdateInitModemCommand();
            ui.enabled = state.enabled;
            ui.checked = state.checked;
            return true;
        }
        case ID_TERM_SEND_TEXT:
        case ID_UUENCODE_FILE:
            ui.enabled = CanSendTextNow() && !m_bBusy;
            ui.checked = id == ID_TERM_SEND_TEXT && m_pTextSender != nullptr;
            return true;
        case ID_TERM_DOWNLOAD:
        case ID_TERM_UPLOAD: {
            const bool down = id == ID_TERM_DOWNLOAD;
            std::string text(resources::LoadString(down ? doc_ids::kDownload : doc_ids::kUpload));
            text += " - ";
            text += GetProtocolName(down ? m_nDownloadProtocol : m_nUploadProtocol);
            SetItemText(ui, std::move(text));
            ui.enabled = CanTransferNow() && !m_bBusy;
            // A transfer the host began (B Plus) has its direction once the host asked for it.
            int running = 0;
            if (Line().m_line.bTransfer)
                running = Line().m_nTransferDirection == XFER_BY_HOST ? Line().m_line.nDirection
                                                                      : Line().m_nTransferDirection;
            ui.checked = running == (down ? XFER_RECEIVE : XFER_SEND);
            return true;
        }
        case ID_TERM_LOG:
            UpdateLogCommand(ui);
            return true;
        case ID_TERM_DISCONNECT:
        case ID_TERM_CLEAR_LOG:
        case ID_TERM_RESET_CONNECT_TIME:
        case ID_TERM_RESET:
        case ID_TERM_APP_CURSOR_KEY:
        case ID_TERM_APP_KEYPAD_KEY:
        case ID_TERM_NEXT_WINDOW:
        case ID_FILE_SAVE:
            ui.enabled = true;
            ui.checked = false;
            return true;
        default:
            break;
    }

    bool checked = false;
    switch (id) {
        case ID_TERM_LOCAL_ECHO:
            checked = m_bLocalEcho;
            break;
        case ID_TERM_ARROW_SENDS_CTRL:
            checked = m_bArrowSendsCtrl;
            break;
        case ID_TERM_ESC_SENDS_CTRL:
            checked = m_bEscSendsCtrl;
            break;
        case ID_TERM_CTRL_KEYS:
            // The button says that Ctrl keys send control characters: the setting says they do not.
            checked = !m_bNoCtrlKeySend;
            break;
        case ID_TERM_WIDE_DELETE_BS2:
            checked = m_bWideDeleteBs2;
            break;
        case ID_TERM_SISO:
            checked = m_bSiSo;
            break;
        case ID_TERM_RECEIVE_CRLF:
            checked = m_bReceiveCrLf;
            break;
        case ID_TERM_SEND_CRLF:
            checked = m_bSendCrLf;
            break;
        case ID_TERM_SWAP_BS_DEL:
            checked = m_bSwapBsDel;
            break;
        case ID_TERM_CRLF_GLITCH:
            checked = m_bCrLfGlitch;
            break;
        case ID_TERM_APP_CURSOR:
            checked = m_emulator.m_bAppCursorMode;
            break;
        case ID_TERM_APP_KEYPAD:
            checked = m_emulator.m_bAppKeypadMode;
            break;
        case ID_TERM_AUTO_PROTOCOL:
            checked = m_bAutoProtocol;
            // Only ZMODEM and B Plus start by themselves.
            ui.enabled = (m_nDownloadProtocol == PROT_BPLUS && m_nUploadProtocol == PROT_BPLUS) ||
                         m_nDownloadProtocol == PROT_ZMODEM;
            ui.checked = checked;
            return true;
        default:
            return false;
    }
    ui.enabled = true;
    ui.checked = checked;
    return true;
}

void CKvlDoc::OnResetConnectTime() {
    if (m_nTotalConnectSeconds == 0) return;
    TerminalHost& host = GetTerminalHost();
    if (host.MessageBox(resources::LoadString(doc_ids::kResetTotalTime), MsgButtons::YesNo,
                        MsgIcon::Exclamation) != MsgResult::Yes)
        return;
    m_nTotalConnectSeconds = 0;
    host.RefreshTotalTimePane();
    SetModifiedFlag(true);
}

void CKvlDoc::OnTermReset() {
    bool planesOk = true;
    {
        platform::DocumentsLocked lock;
        if (IsScreenEmulation())
            planesOk = m_emulator.AllocScreenPlanes();
        else
            SetKanjiCode(m_nKanjiCode);
    }
    // Told after the lock is left, so that the macro thread is not held up while the message shows.
    if (!planesOk) GetTerminalHost().OutOfMemory();
    SendHint(term_hint::Make(HINT_TERM_REDRAW));
}

void CKvlDoc::OnActivateTermWindow() {
    // The text sender's window, last in the round, is not there yet.
    if (m_bInitModemRunning && Line().m_pInitModemDlg != nullptr) {
        Line().m_pInitModemDlg->Activate();
    } else if (Line().m_pConnectingDlg != nullptr) {
        Line().m_pConnectingDlg->Activate();
    } else if (m_bAutoLoginRunning && Line().m_pAutoLoginDlg != nullptr) {
        Line().m_pAutoLoginDlg->Activate();
    }
}

// ---- Access points --------------------------------------------------------------------------------------

void CKvlDoc::OnConnectAccessPoint(int ap) {
    if (m_bBusy || !IsAccessPoint(ap)) return;
    if (m_bConnected) {
        OnDisconnect();
        return;
    }
    if (!Line().HasAddress(ap)) return;
    Line().m_bTryNextAP = false;
    Line().m_bLoginAfterConnect = true;
    Line().m_strConnectId = m_strUserId;
    Line().m_strConnectPassword = m_strPassword;
    Line().Connect(false, ap);
}

int CKvlDoc::ConnectAccessPoint(int n, bool login) {
    if (m_bConnected) return 0;
    // 1 to 8 name an access point and 0 the dialling order; any other number is the macro's mistake,
    // told as such whatever the terminal is doing.
    if (n < 0 || n > kAccessPointCount) return transfer_ids::kArgOutOfRange;
    if (m_bBusy) return transfer_ids::kMacroFailed;
    Line().m_bLoginAfterConnect = login;
    Line().m_strConnectId = m_strUserId;
    Line().m_strConnectPassword = m_strPassword;
    int ap = -1;
    if (n > 0) {
        ap = n - 1;
        if (!Line().HasAddress(ap)) return transfer_ids::kMacroFailed;
        Line().m_bTryNextAP = false;
    } else {
        for (const int candidate : m_anDialOrder) {
            if (Line().HasAddress(candidate)) {
                ap = candidate;
                break;
            }
        }
        if (ap < 0) {
            GetTerminalHost().MessageBox(resources::LoadString(dial_ids::kNoAddress), MsgButtons::Ok,
                                         MsgIcon::Exclamation);
            return dial_ids::kNoAddress;
        }
        Line().m_nFirstAP = ap;
        Line().m_bTryNextAP = Line().NextAccessPoint(ap) != ap;
    }
    return Line().Connect(false, ap) ? 0 : transfer_ids::kMacroFailed;
}

void CKvlDoc::GetAccessPointField(int index, int keyword, std::string& buffer) const {
    const auto* fields = AccessPointFields(*this, keyword);
    if (!IsAccessPoint(index) || fields == nullptr) return;
    platform::DocumentsLocked lock;
    buffer = BoundedCopy((*fields)[static_cast<std::size_t>(index)], kFieldMaxBytes);
}

void CKvlDoc::SetAccessPointField(int index, int keyword, std::string_view text) {
    auto* fields = AccessPointFields(*this, keyword);
    if (!IsAccessPoint(index) || fields == nullptr) return;
    platform::DocumentsLocked lock;
    (*fields)[static_cast<std::size_t>(index)].assign(text);
}

// ---- Function keys, break, quote mark -------------------------------------------------------------------

bool CKvlDoc::SetFunctionKey(int key, int kind, int group, std::string_view string, std::string_view label) {
    if (key < 0 || key >= kFunctionKeysPerGroup || group < 0 || group >= kFunctionKeyGroups) return false;
    if (kind != FKEY_NONE && kind != FKEY_STRING) return false;
    const auto i = static_cast<std::size_t>(group * kFunctionKeysPerGroup + key);
    m_anFuncKind[i] = kind;
    m_astrFuncString[i].assign(string);
    m_astrFuncLabel[i].assign(label);
    return true;
}

void CKvlDoc::SendBreak() {
    if (!IsLineOpen()) {
        GetLineHost().ShowStatusMessage(line_ids::kNotOnline, kSoundNotOnline);
        return;
    }
    for (platform::View* view : Views()) {
        if (auto* link = dynamic_cast<TermViewLink*>(view)) {
            link->SendBreak();
            return;
        }
    }
}

std::string CKvlDoc::GetQuoteMark() const {
    return m_bTextSendFollowText ? GetTerminalHost().TextQuotePrefix() : m_strQuoteMark;
}

// ---- Tool-bar lists -------------------------------------------------------------------------------------

void CKvlDoc::OnGetTermOptions(NMTERMOPTIONS& options) const {
    options.nEmulation = m_nEmulation;
    options.nKanjiCode = m_nKanjiCode;
    options.nDownload = ProtocolItem(m_nDownloadProtocol);
    options.nUpload = ProtocolItem(m_nUploadProtocol);
}

void CKvlDoc::OnSetTermOptions(const NMTERMOPTIONS& options) {
    // A list hands its value back each time it loses the focus: the value it showed is not applied
    // again, which would reset the code conversion in the middle of a character and mark an unchanged
    // terminal modified.
    if (options.nEmulation != -1 && options.nEmulation != m_nEmulation)
        m_emulator.SetEmulation(options.nEmulation);
    if (options.nKanjiCode != -1 && options.nKanjiCode != m_nKanjiCode) SetKanjiCode(options.nKanjiCode);
    for (const auto& [item, protocol] : {std::pair{options.nDownload, &m_nDownloadProtocol},
                                         std::pair{options.nUpload, &m_nUploadProtocol}}) {
        if (item == -1) continue;
        const int chosen = ItemProtocol(item);
        if (chosen < 0 || chosen == *protocol) continue;
        *protocol = chosen;
        SetModifiedFlag(true);
    }
}

// ---- The start-string rule ------------------------------------------------------------------------------

void CKvlDoc::ApplyAutoProtocolRule() {
    if (!ClearTriggersForAutoProtocol()) return;
    GetTerminalHost().MessageBox(resources::LoadString(kIdsAutoStartClearsTrigger), MsgButtons::Ok,
                                 MsgIcon::Information);
}

bool CKvlDoc::ClearTriggersForAutoProtocol() {
    // A start string would start the same transfer a second time, beside the automatic start.
    std::string* cleared[2] = {nullptr, nullptr};
    if (m_nDownloadProtocol == PROT_BPLUS && m_nUploadProtocol == PROT_BPLUS) {
        if (m_astrTrigger[1].empty() && m_astrTrigger[2].empty()) return false;
        cleared[0] = &m_astrTrigger[1];
        cleared[1] = &m_astrTrigger[2];
    } else if (m_nDownloadProtocol == PROT_ZMODEM && !m_astrTrigger[1].empty()) {
        cleared[0] = &m_astrTrigger[1];
    } else {
        return false;
    }
    for (std::string* trigger : cleared) {
        if (trigger) trigger->clear();
    }
    SetModifiedFlag(true);
    return true;
}
