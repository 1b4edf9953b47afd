// The settings command of a terminal and what OK does with the sheet's record.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "base/profile.h"
#include "platform/document.h"
#include "resources/string_table.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/term_settings.h"
#include "terminal/terminal_host.h"

namespace {

std::function<void(CKvlDoc&)>& AppliedHook() {
    static std::function<void(CKvlDoc&)> hook;
    return hook;
}

}  // namespace

namespace term_settings {

void SetSettingsAppliedHook(std::function<void(CKvlDoc&)> hook) {
    AppliedHook() = std::move(hook);
}

}  // namespace term_settings

void CKvlDoc::OnTermSettings() {
    using namespace term_settings;
    if (m_bSettingsSheetOpen || !HasSheetRunner()) return;
    // A value outside the pages opens the first one, and is forgotten.
    g_nPropertyPage = StartPage(g_nPropertyPage);

    // A copy under the lock, so that it is consistent; the lock is then let go for the modal sheet: a
    // worker that waits for the lock must not wait for the user.
    TermSettingsRecord record;
    {
        platform::DocumentsLocked lock;
        record = ReadTermSettings(*this);
    }
    int lastPage = g_nPropertyPage;
    m_bSettingsSheetOpen = true;
    const bool ok = RunSheet(*this, record, g_nPropertyPage, &lastPage);
    m_bSettingsSheetOpen = false;
    g_nPropertyPage = StartPage(lastPage);
    if (ok) ApplyTermSettings(record);
}

void CKvlDoc::ApplyTermSettings(const term_settings::TermSettingsRecord& r) {
    using namespace term_settings;
    bool portKept = false;
    bool triggersCleared = false;
    bool commChanged = false;
    bool outOfMemory = false;
    {
        platform::DocumentsLocked lock;

        // 1. Line page. The kind of an open line stays: the line was opened for it.
        const LineValues& line = r.line;
        m_nModemProfile = std::clamp(line.nModemProfile, 0, kModemProfileCount - 1);
        m_bSaveModemProfile = line.bSaveModemProfile;
        m_strTelnetService = line.strTelnetService;
        if (!line.bLineOpen && !IsLineOpen()) m_termLine.SetConnectionKind(line.nKind);
        m_dwTapiPermanentId = line.dwTapiPermanentId;
        m_pTapiConfig.reset();
        m_nTapiConfigSize = 0;
        if (line.bHasTapiConfig) {
            const std::size_t size = line.tapiConfig.size();
            m_pTapiConfig.reset(new (std::nothrow) uint8_t[size + 1]);
            if (m_pTapiConfig) {
                if (size > 0) std::memcpy(m_pTapiConfig.get(), line.tapiConfig.data(), size);
                m_nTapiConfigSize = static_cast<int>(size);
            } else {
                outOfMemory = true;
            }
        }
        m_strRasEntry = line.strRasEntry;
        m_bRasConnectCheck = line.bRasConnectCheck;

        // 2, 3. The profile's port waits for the next connection while the line is open.
        const int oldPort = m_termLine.m_line.nPort;
        LoadModemProfile();
        if (IsLineOpen() && m_termLine.m_line.nPort != oldPort) {
            m_termLine.m_line.nPort = oldPort;
            portKept = true;
        }

        // 4. Serial parameters.
        const uint16_t speed = IndexToSpeed(line.nSpeedIndex);
        const uint16_t stopBits = IndexToStopBits(line.nStopBitsIndex);
        commChanged = speed != m_wSpeed || line.wDataBits != m_wDataBits || stopBits != m_wStopBits ||
                      line.wParity != m_wParity || line.wFlowControl != m_wFlowControl;
        m_wSpeed = speed;
        m_wDataBits = line.wDataBits;
        m_wStopBits = stopBits;
        m_wParity = line.wParity;
        m_wFlowControl = line.wFlowControl;

        // 5. The location, which the modem sheet edits.
        g_strPlaceAreaCode = line.strPlaceAreaCode;
        g_strPrefixCode = line.strPrefixCode;

        // 6. Terminal page. A changed setting sets the live mode too; an unchanged one leaves a mode
        // the host changed.
        const TermValues& t = r.term;
        m_bLocalEcho = t.bLocalEcho;
        m_bArrowSendsCtrl = t.bArrowSendsCtrl;
        m_bEscSendsCtrl = t.bEscSendsCtrl;
        m_bNoCtrlKeySend = !t.bCtrlKeySend;
        m_bWideDeleteBs2 = t.bWideDeleteBs2;
        m_bWideBsOnce = t.bWideBsOnce;
        m_bIgnoreLeadBeforeCtrl = t.bIgnoreLeadBeforeCtrl;
        m_bUseColor = t.bUseColor;
        m_bReceiveCrLf = t.bReceiveCrLf;
        m_bSendCrLf = t.bSendCrLf;
        m_bDeleteReceivedLf = t.bDeleteReceivedLf;
        m_bSwapBsDel = t.bSwapBsDel;
        m_bCrLfGlitch = t.bCrLfGlitch;
        TermEmulator& emu = m_emulator;
        const auto follow = [](bool page, bool& setting, bool& mode) {
            if (page == setting) return;
            setting = page;
            mode = page;
        };
        follow(t.bAppCursor, m_bAppCursorSetting, emu.m_bAppCursorMode);
        follow(t.bAppKeypad, m_bAppKeypadSetting, emu.m_bAppKeypadMode);
        follow(t.bAutoWrap, m_bAutoWrapSetting, emu.m_bAutoWrap);
        follow(t.bAutoRepeat, m_bAutoRepeatSetting, emu.m_bAutoRepeat);
        follow(t.bReverseScreen, m_bReverseScreenSetting, emu.m_bReverseScreen);
        if (t.bSiSo != m_bSiSo) {
            m_bSiSo = t.bSiSo;
            emu.m_bShiftIn = false;
            emu.m_bShiftOut = false;
        }
        if (t.bTelnetBinary != m_bTelnetBinary) {
            m_bTelnetBinary = t.bTelnetBinary;
            m_termLine.m_bTelnetBinaryActive = t.bTelnetBinary;
            emu.m_bTelnetCrPending = false;
        }
        m_screen.m_bWrapPending = false;

        // 7. Character code.
        if (t.nKanjiCode != m_nKanjiCode) SetKanjiCode(t.nKanjiCode);

        // 8. Emulation and screen size: a new emulation is all that is applied of this visit.
        if (t.nEmulation != m_nEmulation) {
            m_emulator.SetEmulation(t.nEmulation);
        } else if (t.nEmulation != EMU_TTY) {
            const int rows = std::clamp(t.nRows, kMinScreenRows, kMaxScreenRows);
            const int oldRows = m_screen.ScreenRows();
            if (rows != oldRows) {
                m_screen.FlushRowHint();
                m_screen.m_nScreenRows = rows;
                if (rows < oldRows && m_screen.HasScreenPlanes())
                    m_screen.EraseCells(CellIndex(Row(rows), Col(0)), (kMaxScreenRows - rows) * kPlaneStride);
                m_screen.m_nScrollTop = 0;
                m_screen.m_nScrollBottom = rows;
                if (m_screen.m_nCursorRow >= rows)
                    m_screen.SetCursorPos(Row(rows - 1), Col(m_screen.m_nCursorCol));
                SendHint(term_hint::Make(HINT_TERM_REDRAW));
            }
            if (t.nColumns != m_screen.ScreenColumns()) m_screen.SetColumns(t.nColumns);
        }

        // 9. Access points; an empty country on the page keeps the stored one.
        const AddressValues& a = r.address;
        m_astrApName = a.astrName;
        m_astrApNumber = a.astrNumber;
        m_astrApHost = a.astrHost;
        for (int i = 0; i < kAccessPointCount; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (!a.astrCountry[k].empty()) m_astrApCountry[k] = a.astrCountry[k];
        }
        m_astrApAreaCode = a.astrAreaCode;
        m_anApLoginCommand = a.anLoginCommand;
        m_anApErrorCorrection = a.anErrorCorrection;
        m_anApCompression = a.anCompression;

        // 10. Connect page.
        m_anDialOrder = r.connect.anDialOrder;
        m_nMaxWaitSeconds = r.connect.nMaxWait;
        m_bRedial = r.connect.bRedial;
        m_nRedialInterval = r.connect.nRedialInterval;
        m_nSkipInterval = r.connect.nSkipInterval;

        // 11. Disconnect page; its matching starts again.
        m_astrTrigger[0] = r.disconnect.strBytes;
        m_abTriggerAsk[0] = r.disconnect.bAsk;
        m_anTriggerPos[0] = 0;

        // 12. Login page.
        const LoginValues& l = r.login;
        m_astrLoginCommand = l.astrCommand;
        m_strUserId = l.strUserId;
        m_bProtectFile = l.bProtectFile;
        m_bRunLoginMacro = l.bRunMacro;
        m_strLoginMacro = l.strMacro;
        if (l.strPassword != m_strPassword) {
            WipeString(m_strPassword);
            m_strPassword = l.strPassword;
            SeedPasswordFiller();
        }

        // 13. Text send page.
        const TextSendValues& s = r.textSend;
        m_bTextSendFollowText = s.bFollowText;
        m_bAutoLineBreak = s.bAutoLineBreak;
        m_nLineWidth = s.nLineWidth;
        m_nQuoteLineWidth = s.nQuoteLineWidth;
        m_bWordWrap = s.bWordWrap;
        m_bNoSplitWordWrap = s.bNoSplitWordWrap;
        m_bKinsoku = s.bKinsoku;
        m_bWaitForChar = s.bWaitForChar;
        m_chWaitChar = s.chWaitChar;
        m_nTabSpaces = s.bTabToSpaces ? s.nTabSpaces : 0;
        m_nDeleteAfterSend = s.nDeleteAfterSend;
        m_strQuoteMark = s.strQuoteMark;
        m_wCharDelay = MsToDelay(s.nCharDelayMs);
        m_wLineDelay = MsToDelay(s.nLineDelayMs);
        g_strKinsokuBegin = s.strKinsokuBegin;
        g_strKinsokuEnd = s.strKinsokuEnd;

        // 14. Download and upload pages; their start strings are matched from the start again.
        const DownloadValues& d = r.download;
        const int down = IndexToProtocol(d.nProtocolIndex);
        if (down != m_nDownloadProtocol) SetModifiedFlag(true);
        m_nDownloadProtocol = down;
        m_nRecvWindow = d.nWindow;
        m_nArchiveAction = d.nArchiveAction;
        m_nSameNameAction = d.nSameNameAction;
        m_astrTrigger[1] = d.trigger.strBytes;
        m_abTriggerAsk[1] = d.trigger.bAsk;
        m_anTriggerPos[1] = 0;
        m_bKeepFileTime = d.bKeepFileTime;
        m_bExternalTool = d.bExternalTool;
        m_bOpenFolder = d.bOpenFolder;
        const UploadValues& u = r.upload;
        const int up = IndexToProtocol(u.nProtocolIndex);
        if (up != m_nUploadProtocol) SetModifiedFlag(true);
        m_nUploadProtocol = up;
        m_nSendWindow = u.nWindow;
        m_astrTrigger[2] = u.trigger.strBytes;
        m_abTriggerAsk[2] = u.trigger.bAsk;
        m_anTriggerPos[2] = 0;
        m_nUploadNameCase = u.nNameCase;

        // 15. Protocol page, and the start strings the automatic start would clash with.
        m_bEscapeAllCtrl = r.protocol.bEscapeAllCtrl;
        m_bBreakOnBPlusAbort = r.protocol.bBreakOnBPlusAbort;
        m_bAutoProtocol = r.protocol.bAutoProtocol;
        if (m_bAutoProtocol) triggersCleared = ClearTriggersForAutoProtocol();

        // 16. Log page; a running log goes on as it is.
        const LogValues& g = r.log;
        m_nLogMode = g.nMode;
        if (g.nMode == 1) m_strLogName = g.strFileName;
        if (g.nMode == 2) m_strLogName = g.strPrefix;
        m_bLogFaithful = g.bFaithful;
        m_bLogDeleteNul = g.bDeleteNul;
        m_bLogDeleteBs = g.bDeleteBs;
        m_bLogDeleteLoneCr = g.bDeleteLoneCr;
        m_bLogSkipAppKeypad = g.bSkipAppKeypad;
        m_bLogPrinterControl = g.bPrinterControl;
        m_bPrintByPrinterControl = g.bPrintByPrinterControl;

        SetModifiedFlag(true);
    }

    // Outside the lock: what follows may show a message, and nothing that waits for the lock must wait
    // for the user.
    TerminalHost& host = GetTerminalHost();
    if (outOfMemory) host.OutOfMemory();
    if (portKept)
        host.MessageBox(resources::LoadString(kIdsPortChangeLater), MsgButtons::Ok, MsgIcon::Exclamation);
    if (commChanged) m_termLine.ApplyCommSettings();
    if (triggersCleared)
        host.MessageBox(resources::LoadString(kIdsAutoStartClearsTrigger), MsgButtons::Ok, MsgIcon::Information);

    // 17. The program's panes, and the modem choice the next new terminal takes.
    if (AppliedHook()) AppliedHook()(*this);
    SaveModemChoice();
}
