// The terminal's COM line: opening, settings, closing, going on and off line, carrier changes.
#include <chrono>
#include <optional>
#include <string>

#include "base/profile.h"
#include "platform/document.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

// How long one wait of the port close lasts before it looks again.
constexpr int kCloseWaitSliceMs = 2000;

std::optional<std::string> LookUpPortSetting(const std::string& valueName) {
    CProfileApp* app = CProfileApp::Current();
    if (app == nullptr) return std::nullopt;
    std::string value = app->GetProfileString("Ports", valueName, "");
    if (value.empty()) return std::nullopt;
    return value;
}

platform::SerialSettings SettingsFromDocument(const CKvlDoc& doc) {
    platform::SerialSettings settings;
    settings.speed = platform::SpeedFromSetting(doc.m_wSpeed);
    settings.dataBits = doc.m_wDataBits != 0 ? 8 : 7;
    settings.parity = doc.m_wParity == 1   ? platform::Parity::kEven
                      : doc.m_wParity == 2 ? platform::Parity::kOdd
                                           : platform::Parity::kNone;
    settings.stopBits = doc.m_wStopBits == 1   ? platform::StopBits::kOnePointFive
                        : doc.m_wStopBits == 2 ? platform::StopBits::kTwo
                                               : platform::StopBits::kOne;
    // Each mode sets only its own flags, and the others are off: a line switched from XON/XOFF to
    // none must not go on stopping at an XOFF.
    settings.rtsCts = doc.m_wFlowControl == 1;
    settings.xonXoff = doc.m_wFlowControl == 2;
    return settings;
}

uint32_t SteadyMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

bool TermLine::CanSend() const {
    return IsLineOpen() && m_doc.Emulator().m_bKeyboardUnlocked;
}

TermLine::CommandUiState TermLine::UpdateOnlineCommand() const {
    CommandUiState state;
    state.checked = IsLineOpen();
    state.enabled = !(m_doc.m_bDialling || m_line.bTransfer.load() || m_line.bTelnet || m_line.bUseTapi);
    return state;
}

TermLine::CommandUiState TermLine::UpdateInitModemCommand() const {
    CommandUiState state;
    state.checked = m_doc.m_bInitModemRunning;
    state.enabled = !(m_line.bTelnet || m_doc.m_bBusy || m_line.bUseTapi);
    return state;
}

void TermLine::SetMacroOnlineIfBound(bool online) {
    LineHost& host = GetLineHost();
    platform::DocumentsLocked lock;
    if (host.IsMacroTerminal(&m_doc)) host.SetMacroOnline(online);
}

bool TermLine::OpenComPort() {
    if (IsLineOpen()) return true;
    LineHost& host = GetLineHost();
    if (m_line.nPort == 0) {
        g_nPropertyPage = 0;
        host.OpenSettingsSheet(m_doc);
        if (m_line.nPort == 0) return false;
    }
    if (!OpenComDevice()) return false;
    // A transfer that kept the line needs no new port.
    if (!m_line.port.IsOpen()) return true;

    m_line.bStop.store(false);
    if (!ApplyCommSettings()) return false;

    // The table has room: OpenComDevice refused a tenth line before it opened anything.
    RegisterPortDocument(&host.Routes().ports, m_line.nPort, &m_doc);

    if (!StartCommThread()) {
        ClosePortHandle();
        SetMacroOnlineIfBound(false);
        return false;
    }
    m_line.port.SetDtr(true);
    return true;
}

bool TermLine::StartCommThread() {
    m_line.pNotifyLoop = GetLineHost().Loop();
    auto thread = std::make_unique<CommThread>();
    if (!thread->Start(&m_line, g_nCommPriority)) return false;
    m_pCommThread = std::move(thread);
    return true;
}

void TermLine::TakeOpenedPort() {
    if (m_line.pModemLines != nullptr) m_line.port.SetModemLineSource(m_line.pModemLines);
    if (m_line.pLineErrors != nullptr) m_line.port.SetLineErrorSource(m_line.pLineErrors);
    m_line.hComm = m_line.port.Descriptor();
}

bool TermLine::OpenComDevice() {
    TerminalHost& ui = GetTerminalHost();
    LineHost& host = GetLineHost();
    PortTable& table = host.Routes().ports;

    CKvlDoc* holder = FindPortDocument(&table, m_line.nPort);
    if (holder != nullptr && holder != &m_doc) {
        const std::string text =
            FormatLineMessage(line_ids::kPortInUse, {std::to_string(m_line.nPort), holder->GetTitle()});
        if (ui.MessageBox(text, MsgButtons::YesNo, MsgIcon::Exclamation) != MsgResult::Yes) return false;
        if (!holder->Line().ToggleOnline()) return false;
    }
    if (m_line.bTransfer.load()) return true;
    if (table.nCount >= kMaxPortLines) {
        ui.MessageBox(FormatLineMessage(line_ids::kTooManyLines, {std::to_string(kMaxPortLines)}),
                      MsgButtons::Ok, MsgIcon::Stop);
        return false;
    }

    const std::string path = platform::ComPortDevicePath(m_line.nPort, LookUpPortSetting);
    if (path.empty() || !m_line.port.Open(path)) {
        host.PlaySound(kSoundCommError);
        ui.MessageBox(FormatLineMessage(line_ids::kPortOpenFailed, {}), MsgButtons::Ok, MsgIcon::Stop);
        return false;
    }
    TakeOpenedPort();
    SetMacroOnlineIfBound(true);
    return true;
}

bool TermLine::ApplyCommSettings() {
    if (m_line.bTelnet || m_line.bUseTapi || !m_line.port.IsOpen() || m_line.bStop.load()) return true;

    platform::SerialSettings kept;
    if (!m_line.port.GetSettings(&kept)) kept = m_dcb;
    const platform::SerialSettings wanted = SettingsFromDocument(m_doc);

    platform::SerialStatus status;
    {
        platform::CriticalSection* macroLock = GetLineHost().MacroReceiveLock();
        if (macroLock != nullptr) macroLock->Lock();
        status = m_line.port.ApplySettings(wanted);
        if (macroLock != nullptr) macroLock->Unlock();
    }
    if (status) {
        m_dcb = wanted;
        return true;
    }
    if (!IsLineOpen()) return false;

    GetTerminalHost().MessageBox(FormatLineMessage(line_ids::kCommSetupFailed, {}), MsgButtons::Ok,
                                 MsgIcon::Stop);
    if (m_line.port.ApplySettings(kept)) {
        m_dcb = kept;
        return true;
    }
    // Not even the settings it had: the port is of no use.
    if (m_pCommThread) {
        ClosePort();
    } else {
        ClosePortHandle();
        SetMacroOnlineIfBound(false);
    }
    return false;
}

void TermLine::WaitForLine(const platform::ManualResetEvent& event) {
    // The thread waited for may itself be waiting for this thread: a transfer's notifications are sent
    // to the loop, and the transfer's end is what lets the port close. So the loop goes on serving
    // sends while it waits.
    platform::EventLoop* loop = GetLineHost().Loop();
    while (!event.IsSet()) {
        if (loop != nullptr && loop->IsLoopThread())
            loop->WaitServing(event, kCloseWaitSliceMs);
        else
            event.Wait(kCloseWaitSliceMs);
    }
}

void TermLine::ClosePort() {
    if (m_line.bTelnet || !m_pCommThread) return;
    // Taken over first: a send served while this waits may close the line again, and then finds
    // nothing to do.
    std::unique_ptr<CommThread> thread = std::move(m_pCommThread);
    m_line.bStop.store(true);
    m_line.port.Stop();
    m_line.hReadEnableEvent.Set();
    WaitForLine(thread->Ended());
    thread.reset();

    // A transfer still owning the line is told to end, and the port stays open until it has.
    if (!m_line.hPortIdleEvent.IsSet()) {
        m_line.bCancel.store(true);
        m_line.hDataEvent.Set();
        WaitForLine(m_line.hPortIdleEvent);
    }
    ClosePortHandle();
    m_doc.m_bConnected = false;
    SetMacroOnlineIfBound(false);
}

void TermLine::ClosePortHandle() {
    if (m_line.port.IsOpen()) {
        m_line.port.Purge(platform::SerialPort::kPurgeInput | platform::SerialPort::kPurgeOutput);
        m_line.port.Close();
    }
    m_line.hComm = -1;
    PortTable& table = GetLineHost().Routes().ports;
    for (int i = 0; i < table.nCount; ++i) {
        if (table.apDoc[i] == &m_doc) {
            RemovePortDocument(&table, table.anPort[i]);
            break;
        }
    }
}

bool TermLine::ToggleOnline() {
    if (m_line.bTelnet) return true;
    LineHost& host = GetLineHost();
    if (m_doc.m_bConnected) {
        const std::string text = FormatLineMessage(line_ids::kStillConnected, {});
        if (GetTerminalHost().MessageBox(text, MsgButtons::YesNo, MsgIcon::Exclamation) != MsgResult::Yes)
            return false;
        if (m_doc.m_bInitModemRunning) host.CancelInitModem(m_doc);
        if (!host.HangUp(m_doc, true)) return false;
    } else if (!IsLineOpen()) {
        OpenComPort();
        return true;
    } else if (m_doc.m_bInitModemRunning) {
        host.CancelInitModem(m_doc);
    }
    ClosePort();
    return true;
}

void TermLine::OnCarrierChange(bool bOn) {
    LineHost& host = GetLineHost();
    {
        platform::DocumentsLocked lock;
        m_bCarrier = bOn;
        if (!m_doc.m_aModem.bCdAlwaysOn && !m_doc.m_bInitModemRunning) {
            const bool wasConnected = m_doc.m_bConnected;
            m_doc.m_bConnected = bOn;
            if (!m_doc.GetPathName().empty()) {
                const std::string path = m_doc.GetPathName();
                m_doc.SetPathName(path, false);
            }
            if (wasConnected != bOn) {
                if (bOn) {
                    host.ShowStatusMessage(line_ids::kConnected, kSoundNone);
                    m_dwConnectTick = SteadyMilliseconds();
                    m_nConnectSeconds = 0;
                    // In VT100 the host may switch the log itself with its printer-controller sequences.
                    if (!(m_doc.m_nEmulation == EMU_VT100 && m_doc.m_bLogPrinterControl))
                        host.StartLog(m_doc);
                    host.WriteHistoryLine(m_doc, true);
                    m_nCarrierOffCheck = 0;
                } else {
                    host.OnLineDisconnected(m_doc);
                    m_nCarrierOnCheck = 0;
                }
            }
        }
    }
    if (!m_line.bTelnet) m_line.hReadEnableEvent.Set();
}

TermLine::LineTeardown::~LineTeardown() {
    // The document goes: the thread is stopped and waited for, and nothing is left that could find it.
    line->m_pCommThread.reset();
    if (line->m_line.port.IsOpen()) line->m_line.port.Close();
    line->m_line.hComm = -1;
    GetLineHost().Routes().ForgetDocument(&line->m_doc);
}
