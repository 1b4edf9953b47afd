// Starting a connection: the Connect commands, the questions before it, the access points in their
// dialling order, and what follows each dial attempt.
#include <chrono>
#include <string>

#include "base/dial_string.h"
#include "platform/document.h"
#include "terminal/connecting.h"
#include "terminal/dial_command.h"
#include "terminal/dial_ids.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/modem_init.h"
#include "terminal/terminal_host.h"

namespace {

// The settings sheet's page of the access points.
constexpr int kAddressPage = 2;
// Delay for each character of the dial command when the modem profile asks for slow commands;
// otherwise StartDialAttempt passes 0.
constexpr int kSlowCommandDelayMs = 50;

// The steady clock does not jump when the system time is set. The cast to 32 bits wraps after
// about 49.7 days, so two ticks may only be compared by unsigned subtraction.
uint32_t SteadyMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Guards the indexes into the access point arrays. It refuses -1, which Connect gets for a typed
// address and for a modem initialisation alone.
bool IsAccessPoint(int ap) {
    return ap >= 0 && ap < kAccessPointCount;
}

// A refused character as the message shows it: control characters in caret notation.
std::string ShownCharacter(char ch) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
    // character in the next test.
    const auto byte = static_cast<unsigned char>(ch);
    // A carriage return, 0x0D, becomes 0x0D + 0x40 = 0x4D and is shown as ^M.
    if (byte < 0x20) return std::string{'^', static_cast<char>(byte + 0x40)};
    if (byte == 0x7F) return "^?";
    if (byte >= 0x80) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // The two halves of the byte index the digits: 0xE4 gives 14 and 4, shown as 0xE4.
        return std::string{'0', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
    return std::string(1, ch);
}

// Values outside 1 to 3, 0 among them, select the automatic command. The result refers into the
// profile, so it must not outlive it.
const std::string& ErrorCorrectionCommand(const ModemProfile& modem, int choice) {
    switch (choice) {
        case 1:
            return modem.strV42;
        case 2:
            return modem.strMnp;
        case 3:
            return modem.strNormal;
        default:
            return modem.strAuto;
    }
}

}  // namespace

// The kind of line decides what counts as an address: a host for telnet, a number for the others.
// An index out of range has none, so callers can pass entries of the dialling order unchecked.
bool TermLine::HasAddress(int ap) const {
    if (!IsAccessPoint(ap)) return false;
    const auto i = static_cast<std::size_t>(ap);
    return m_line.bTelnet ? !m_doc.m_astrApHost[i].empty() : !m_doc.m_astrApNumber[i].empty();
}

// Searches the dialling order as a ring, beginning just behind ap. With three access points in the
// order 2, 0, 1 and ap 1, start is 3 and the candidates are 2, 0 and then 1. The access point
// itself comes last, so it is returned when no other has an address. An ap that is not in the
// order starts the search at the front.
int TermLine::NextAccessPoint(int ap) const {
    int start = 0;
    for (int pos = 0; pos < kAccessPointCount; ++pos) {
        if (m_doc.m_anDialOrder[static_cast<std::size_t>(pos)] == ap) {
            start = pos + 1;
            break;
        }
    }
    for (int i = 0; i < kAccessPointCount; ++i) {
        const int candidate = m_doc.m_anDialOrder[static_cast<std::size_t>((start + i) % kAccessPointCount)];
        if (HasAddress(candidate)) return candidate;
    }
    return ap;
}

// Works as a toggle: on a connected terminal it goes to OnDisconnect. Otherwise it prepares a
// series of attempts that starts at the first access point in dialling order with an address.
void TermLine::OnConnect() {
    LineHost& host = GetLineHost();
    if (m_line.bUseTapi && host.TapiIsBusy()) return;
    if (m_doc.m_bConnected) {
        OnDisconnect();
        return;
    }
    int first = -1;
    for (int ap : m_doc.m_anDialOrder) {
        if (HasAddress(ap)) {
            first = ap;
            break;
        }
    }
    if (first < 0) {
        GetTerminalHost().MessageBox(FormatLineMessage(dial_ids::kNoAddress, {}), MsgButtons::Ok,
                                     MsgIcon::Exclamation);
        // Set before the sheet opens, so that the sheet can come up where the missing address is
        // entered.
        g_nPropertyPage = kAddressPage;
        host.OpenSettingsSheet(m_doc);
        return;
    }
    // Marks where the round began; OnDialFinished compares with it to see that every address has
    // had its turn.
    m_nFirstAP = first;
    m_bLoginAfterConnect = true;
    // NextAccessPoint returns its own argument when no other address exists, and then there is
    // nothing to skip to.
    m_bTryNextAP = NextAccessPoint(first) != first;
    // Working copies: PromptLoginValues can fill them for this connection and leave the document
    // as it is unless the user chooses to save.
    m_strConnectId = m_doc.m_strUserId;
    m_strConnectPassword = m_doc.m_strPassword;
    Connect(false, first);
}

void TermLine::OnDisconnect() {
    if (!m_doc.m_bConnected) return;
    ConnectHost& connect = GetConnectHost();
    if (connect.PromptDisconnect()) {
        bool dontAskAgain = false;
        const bool yes =
            GetTerminalHost().Confirm(FormatLineMessage(dial_ids::kAskDisconnect, {}), &dontAskAgain);
        // Stored before the answer is looked at, so ticking the box counts even when the user
        // answers No.
        if (dontAskAgain) connect.SetPromptDisconnect(false);
        if (!yes) return;
    }
    HangUp(false);
}

void TermLine::OnConnectAddress() {
    if (m_doc.m_bBusy) return;
    if (m_doc.m_bConnected) {
        OnDisconnect();
        return;
    }
    // The dialog starts from the last address and choices. The members change only after OK with
    // an address, so Cancel keeps the earlier ones.
    ConnectAddress choice{m_strDialAddress, m_nDialAddressErrorCorrection, m_nDialAddressCompression};
    if (!GetConnectHost().AskConnectAddress(m_doc, choice) || choice.address.empty()) return;
    m_strDialAddress = choice.address;
    // The two choices select modem commands, so on telnet and telephony lines the stored ones stay
    // untouched.
    if (!m_line.bTelnet && !m_line.bUseTapi) {
        m_nDialAddressErrorCorrection = choice.errorCorrection;
        m_nDialAddressCompression = choice.compression;
    }
    // A typed address stands alone: it has no next access point and no login command of its own.
    m_bTryNextAP = false;
    m_bLoginAfterConnect = false;
    Connect(true, -1);
}

// A second call while the initialisation runs cancels it. Otherwise -1 goes through Connect as the
// access point: no login value is asked for, a modem line gets its init strings, and
// StartDialAttempt then returns without dialling.
void TermLine::OnInitModem() {
    if (m_doc.m_bInitModemRunning) {
        CancelInitModem();
        return;
    }
    Connect(false, -1);
}

// Makes the checks, opens the port and sends the init strings, if there are any, before dialling.
// True means that the sequence went on, not that a connection exists: with init strings it returns
// while they are still being sent, and OnInitModemClosed continues with the dial.
bool TermLine::Connect(bool addressMode, int ap) {
    TerminalHost& ui = GetTerminalHost();
    if (m_line.bUseTapi && GetConnectHost().OtherTapiCallExists(m_doc)) {
        ui.MessageBox(FormatLineMessage(dial_ids::kTapiInUse, {}), MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    if (m_doc.m_bBusy) return false;
    if (m_doc.m_bConnected && ui.MessageBox(FormatLineMessage(dial_ids::kAlreadyConnected, {}),
                                            MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
        return false;
    // StartDialAttempt goes by this flag and not by ap, also when it redials, so it must be set
    // before Dial.
    m_bDialAddress = addressMode;
    // Asked before the port is opened, so that Cancel leaves the line untouched.
    if (!addressMode && !PromptLoginValues(ap)) return false;

    if (!m_line.bTelnet && !m_line.bUseTapi) {
        if (!OpenComPort()) return false;
        // A hang-up by DTR left it down.
        m_line.port.SetDtr(true);
        std::array<std::string, CInitModemDlg::kStringCount> strings{
            m_doc.m_aModem.strInit1, m_doc.m_aModem.strInit2, m_doc.m_aModem.strInit3};
        // One string with text is enough for the dialog; with none, dialling begins at once.
        if (!strings[0].empty() || !strings[1].empty() || !strings[2].empty()) {
            auto dlg =
                std::make_shared<CInitModemDlg>(m_doc, m_doc.m_aModem.bSlowCommand, std::move(strings), ap);
            // The shared pointer keeps the dialog alive after this function returns. The plain
            // pointer beside it is for the reply watch and for cancelling.
            m_initModem = dlg;
            m_pInitModemDlg = dlg.get();
            m_doc.m_bInitModemRunning = true;
            // The dial replies use the same counters, so a half-matched reply from an earlier
            // attempt must not count here.
            ResetReplyCounters(m_anReplyCount);
            dlg->Create();
            return true;
        }
    }
    return Dial(ap, true);
}

// Ends the initialisation phase, whether or not there was one, and starts the attempt if goOn is
// set. The pointer and the flag are cleared first, so that replies arriving from now on are no
// longer given to the initialisation.
bool TermLine::Dial(int ap, bool goOn) {
    m_pInitModemDlg = nullptr;
    m_doc.m_bInitModemRunning = false;
    ConnectHost& connect = GetConnectHost();
    if (connect.MacroPendingOp(m_doc) == MPO_INITMODEM) connect.SetMacroDoneEvent();
    if (goOn) {
        StartDialAttempt(ap);
        return true;
    }
    // Without an attempt no login can follow, so a macro waiting for one is let go.
    if (connect.MacroPendingOp(m_doc) == MPO_LOGIN) connect.SetMacroDoneEvent();
    return false;
}

void TermLine::OnInitModemClosed(int ap, int result) {
    // Held until the dialog's own call returns.
    std::shared_ptr<CInitModemDlg> closing = std::move(m_initModem);
    // Any result other than kDone stops the sequence before the dial.
    Dial(ap, result == CInitModemDlg::kDone);
}

void TermLine::CancelInitModem() {
    if (m_pInitModemDlg != nullptr) m_pInitModemDlg->OnCancel();
}

// Returns false only when the user cancels a question; with no access point or no login command
// there is nothing to ask. Command numbers start at 1, so command 3 is element 2 of the array.
bool TermLine::PromptLoginValues(int ap) {
    if (!IsAccessPoint(ap)) return true;
    const int command = m_doc.m_anApLoginCommand[static_cast<std::size_t>(ap)];
    if (command < 1 || command > kLoginCommandCount) return true;
    const std::string& script = m_doc.m_astrLoginCommand[static_cast<std::size_t>(command - 1)];
    ConnectHost& connect = GetConnectHost();
    // Asked only if the script uses the placeholder and no value is held yet, so a redial does not
    // ask again.
    if (m_strConnectId.empty() && script.find("$I") != std::string::npos) {
        std::string value;
        bool save = false;
        if (!connect.PromptValue(dial_ids::kPromptId, value, save)) return false;
        m_strConnectId = value;
        if (save) {
            m_doc.m_strUserId = value;
            m_doc.SetModifiedFlag();
        }
    }
    if (m_strConnectPassword.empty() && script.find("$P") != std::string::npos) {
        std::string value;
        bool save = false;
        if (!connect.PromptValue(dial_ids::kPromptPassword, value, save)) return false;
        m_strConnectPassword = value;
        if (save) {
            m_doc.m_strPassword = value;
            m_doc.SeedPasswordFiller();
            m_doc.SetModifiedFlag();
        }
    }
    return true;
}

// MPO_NONE is excluded first, so that an idle macro never matches an argument of that value.
void TermLine::ReleaseMacroIfWaiting(int op1, int op2) {
    ConnectHost& connect = GetConnectHost();
    const int op = connect.MacroPendingOp(m_doc);
    if (op != MPO_NONE && (op == op1 || op == op2)) connect.SetMacroDoneEvent();
}

// Serves the first dial, each redial and each move to the next access point. It copies address,
// waits and modem options into the setup, checks the number and hands over to a new
// CConnectingDlg. The result comes back later through OnConnectingClosed.
void TermLine::StartDialAttempt(int ap) {
    ConnectHost& connect = GetConnectHost();
    CConnectingDlg::Setup setup;
    std::string number, areaCode, country;
    int errorCorrection = 0, compression = 0;
    if (m_bDialAddress) {
        ap = -1;
        number = m_strDialAddress;
        errorCorrection = m_nDialAddressErrorCorrection;
        compression = m_nDialAddressCompression;
    } else {
        // A modem initialisation without a dial ends here.
        if (!IsAccessPoint(ap)) return;
        const auto i = static_cast<std::size_t>(ap);
        number = m_line.bTelnet ? m_doc.m_astrApHost[i] : m_doc.m_astrApNumber[i];
        areaCode = m_doc.m_astrApAreaCode[i];
        country = m_doc.m_astrApCountry[i];
        setup.name = m_doc.m_astrApName[i];
        errorCorrection = m_doc.m_anApErrorCorrection[i];
        compression = m_doc.m_anApCompression[i];
        // Asked for each attempt, since the next access point may have a login command with
        // placeholders that the last one lacked.
        if (!PromptLoginValues(ap)) {
            ReleaseMacroIfWaiting(MPO_LOGIN, MPO_DIAL);
            return;
        }
    }
    // Set only once the questions are answered; the redial, the search for the next access point
    // and the login all start from it.
    m_nCurrentAP = ap;
    setup.accessPoint = ap;
    setup.modemPart = ErrorCorrectionCommand(m_doc.m_aModem, errorCorrection) +
                      (compression == 1 ? m_doc.m_aModem.strNoCompress : m_doc.m_aModem.strCompress);
    setup.dialType = m_doc.m_aModem.nDialType;
    setup.connectWait = m_doc.m_nMaxWaitSeconds;
    setup.redialWait = m_doc.m_nRedialInterval;
    setup.skipWait = m_doc.m_nSkipInterval;
    setup.redial = m_doc.m_bRedial;
    setup.tryNextAP = m_bTryNextAP;
    setup.charDelayMs = m_doc.m_aModem.bSlowCommand ? kSlowCommandDelayMs : 0;
    setup.telnet = m_line.bTelnet;
    // Telnet takes precedence when both flags are set, so exactly one of the branches below
    // applies.
    setup.tapi = !m_line.bTelnet && m_line.bUseTapi;

    // Stays empty for telnet, whose host never enters a dial command. A modem line checks the
    // complete dial string, with prefix; a telephony line checks area code and number as entered,
    // before they are formatted.
    std::string checked;
    if (setup.telnet) {
        setup.canonical = setup.dialable = setup.displayable = number;
    } else if (setup.tapi) {
        setup.canonical = BuildCanonicalNumber(country, areaCode, number);
        checked = areaCode + number;
        setup.dialable = setup.displayable = setup.canonical;
        connect.TapiTranslate(setup.canonical, setup.dialable, setup.displayable);
    } else {
        setup.canonical = setup.dialable = setup.displayable =
            BuildDialString(number, areaCode, g_strPrefixCode, g_strPlaceAreaCode);
        checked = setup.dialable;
    }
    // What goes into the dial command comes from a terminal file: nothing but dial characters.
    const std::size_t refused = FindRefusedDialCharacter(checked);
    if (refused != std::string::npos) {
        GetTerminalHost().MessageBox(
            FormatLineMessage(dial_ids::kRefusedDialChar, {ShownCharacter(checked[refused])}), MsgButtons::Ok,
            MsgIcon::Exclamation);
        // The series stops here with no dialog to report its end, so a waiting macro is released
        // at once.
        ReleaseMacroIfWaiting(MPO_LOGIN, MPO_DIAL);
        return;
    }

    // The setup is moved away and must not be read below this line.
    auto dlg = std::make_shared<CConnectingDlg>(m_doc, std::move(setup));
    m_connecting = dlg;
    m_pConnectingDlg = dlg.get();
    // Dialling ends with the modem's reply, while busy lasts until OnDialFinished. Both are set
    // before Create, so that they hold when the attempt starts.
    m_doc.m_bDialling = true;
    m_doc.m_bBusy = true;
    ResetReplyCounters(m_anReplyCount);
    dlg->Create();
}

void TermLine::OnConnectingClosed(int result) {
    // Held until the dialog's own call returns.
    std::shared_ptr<CConnectingDlg> closing = std::move(m_connecting);
    OnDialFinished(result);
}

// Decides what follows an attempt: a connection, the same access point again, the next one, or the
// end of the series. The state is cleared first, because a new attempt started below sets it
// again.
void TermLine::OnDialFinished(int result) {
    LineHost& host = GetLineHost();
    ConnectHost& connect = GetConnectHost();
    m_doc.m_bBusy = false;
    m_pConnectingDlg = nullptr;
    m_doc.m_bDialling = false;
    m_bCaptureReply = false;
    switch (result) {
        case CConnectingDlg::kConnected: {
            // Where the carrier tells nothing, the connection is made here; elsewhere its rise makes it.
            const bool carrierSilent = m_doc.m_aModem.bCdAlwaysOn || m_line.bTelnet || m_line.bUseTapi;
            if (carrierSilent) {
                m_doc.m_bConnected = true;
                host.ShowStatusMessage(dial_ids::kConnected, dial_sounds::kConnect);
                {
                    // The lock covers only the look at the macro's terminal and is released before
                    // the login and the log start.
                    platform::DocumentsLocked lock;
                    if (host.IsMacroTerminal(&m_doc)) host.SetMacroConnected(true);
                }
                m_dwConnectTick = SteadyMilliseconds();
                m_nConnectSeconds = 0;
                if (!m_doc.GetPathName().empty()) {
                    const std::string path = m_doc.GetPathName();
                    m_doc.SetPathName(path, false);
                }
            }
            // Off for a typed address, where OnConnectAddress cleared the flag.
            if (m_bLoginAfterConnect) connect.StartAutoLogin(m_doc, m_nCurrentAP);
            if (carrierSilent) {
                if (!(m_doc.m_nEmulation == EMU_VT100 && m_doc.m_bLogPrinterControl)) host.StartLog(m_doc);
                host.WriteHistoryLine(m_doc, true);
            }
            const int op = connect.MacroPendingOp(m_doc);
            // A login command with no text starts no login (StartAutoLogin): nothing else would end
            // the macro's wait.
            const int command = IsAccessPoint(m_nCurrentAP)
                                    ? m_doc.m_anApLoginCommand[static_cast<std::size_t>(m_nCurrentAP)]
                                    : 0;
            const bool hasLogin = command >= 1 && command <= kLoginCommandCount &&
                                  !m_doc.m_astrLoginCommand[static_cast<std::size_t>(command - 1)].empty();
            // A macro waiting for the dial is satisfied by the connection. One waiting for a login
            // goes on waiting if the access point has a login command with text.
            if (op == MPO_DIAL || (op == MPO_LOGIN && !hasLogin)) connect.SetMacroDoneEvent();
            return;
        }
        case CConnectingDlg::kRedial:
            StartDialAttempt(m_nCurrentAP);
            return;
        case CConnectingDlg::kSkipped:
            if (m_bTryNextAP) {
                const int next = NextAccessPoint(m_nCurrentAP);
                // With addresses at A and B and a start at A, a skip of A leads to B. A skip of B
                // leads back to A, which ends the series unless redial is on and begins another
                // round.
                if (next != m_nFirstAP || m_doc.m_bRedial) {
                    StartDialAttempt(next);
                    return;
                }
            }
            break;
        default:
            break;
    }
    // The series is over without a connection: a macro waiting for it goes on.
    ReleaseMacroIfWaiting(MPO_LOGIN, MPO_DIAL);
}

// Takes received text in blocks. The counters belong to the line and not to one call, so matching
// can carry over from block to block.
void TermLine::WatchDialReply(const char* text, int count) {
    if (count <= 0) return;
    const DialReplyMatch match = MatchDialReply(m_anReplyCount, text, static_cast<std::size_t>(count));
    CConnectingDlg* dlg = m_pConnectingDlg;
    switch (match.reply) {
        case DialReply::kConnect:
            m_doc.m_bDialling = false;
            m_bCaptureReply = true;
            // Keeps what came behind the reply: with 20 characters and a match ending at 12, the
            // last 8. This must come before OnConnected, which can start the login within the same
            // call.
            m_strReplyCapture.assign(text + match.end, static_cast<std::size_t>(count) - match.end);
            if (dlg != nullptr) dlg->OnConnected();
            break;
        case DialReply::kBusy:
            m_doc.m_bDialling = false;
            if (dlg != nullptr) dlg->OnBusy();
            break;
        case DialReply::kFailed:
            m_doc.m_bDialling = false;
            if (dlg != nullptr) dlg->OnFailed();
            break;
        case DialReply::kNone:
            break;
    }
}

// Ends a telnet attempt at whatever stage it is: look-up, open socket or dial-up connection. The
// last goes down after the socket that runs over it.
void TermLine::HangUpAttempt(int sock) {
    LineHost& host = GetLineHost();
    ConnectHost& connect = GetConnectHost();
    connect.CancelTelnetLookup(m_doc);
    if (sock >= 0 && m_line.sock >= 0) {
        // Removed from the routes before closing, as the system may give the same descriptor
        // number to another socket afterwards.
        host.Routes().sockets.Remove(m_line.sock);
        host.CloseTelnetSocket(m_doc);
    }
    m_line.sock = -1;
    AttachLineSocket(nullptr);
    m_doc.m_bConnected = false;
    connect.RasHangUp(m_doc);
}

// Outcomes reported from outside reach the attempt through this and the next methods. One that
// arrives after the dialog has gone is dropped.
void TermLine::DialAttemptConnected() {
    if (m_pConnectingDlg != nullptr) m_pConnectingDlg->OnConnected();
}

void TermLine::DialAttemptBusy() {
    if (m_pConnectingDlg != nullptr) m_pConnectingDlg->OnBusy();
}

void TermLine::DialAttemptFailed() {
    if (m_pConnectingDlg != nullptr) m_pConnectingDlg->OnFailed();
}

// Not yet a connection of the terminal: the dialog goes on to the telnet look-up.
void TermLine::DialAttemptRasConnected() {
    if (m_pConnectingDlg != nullptr) m_pConnectingDlg->OnRasConnected();
}

void TermLine::WatchInitReply(const char* text, int count) {
    // Text that arrives while no init string awaits an answer is not matched.
    if (m_pInitModemDlg == nullptr || m_pInitModemDlg->WaitingFor() == 0 || count <= 0) return;
    m_pInitModemDlg->OnReply(MatchInitReply(text, count));
}

int TermLine::MatchInitReply(const char* text, int count) {
    // A negative count would turn into a huge size in the cast below.
    if (count <= 0) return kInitReplyNone;
    return MatchInitReplyText(m_anReplyCount, text, static_cast<std::size_t>(count));
}
