// A terminal's settings: their defaults, and the modem profile it reads from the settings store.
#include <algorithm>
#include <string>

#include "base/profile.h"
#include "platform/document.h"
#include "resources/string_table.h"
#include "terminal/auto_login.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"

namespace {

// Puts a terminal document back to its defaults and moves the modem choice, the modem profile and
// the TAPI switch between the settings store and the document. DeleteContents drives the reset:
// settings first, then the screen and emulator state, both under the documents lock, then the
// steps that build on them. The modem choice is only an index; LoadModemProfile later turns it
// into a full profile and hands its port to the line. Without a current CProfileApp the loaders
// fall back to fixed defaults and the save does nothing.
constexpr std::string_view kSettingsSection = "Settings";

// Value names (string-table ids).
constexpr unsigned kIdModemUsed = 1597;
constexpr unsigned kIdUseTapi = 1717;

// Texts.
constexpr unsigned kIdsDefaultCountry = 17622;

}  // namespace

// The inner block ends the lock before the screen planes are allocated and before
// ApplyAutoProtocolRule, which can show a message box.
void CKvlDoc::DeleteContents() {
    {
        platform::DocumentsLocked lock;
        ResetSettings();
        ResetEmulatorState();
    }
    // Must follow ResetSettings: the fillers depend on the password, which has just been wiped.
    SeedPasswordFiller();
    // Without memory for the planes the document stays usable as a plain TTY.
    if (!m_emulator.AllocScreenPlanes()) m_nEmulation = EMU_TTY;
    ApplyAutoProtocolRule();
}

void CKvlDoc::ResetSettings() {
    // Line and connection: a new terminal is a telnet terminal.
    m_termLine.m_line.bTelnet = true;
    // While bTelnet is true GetConnectionKind answers CONN_TELNET whatever this loads; the value
    // decides between TAPI and COM once telnet is switched off.
    LoadUseTapi();
    m_wSpeed = 2400;
    m_wDataBits = 1;
    m_wStopBits = 0;
    m_wParity = 0;
    m_wFlowControl = 1;
    m_strTelnetService = "telnet";
    LoadModemChoice();
    m_bSaveModemProfile = false;
    m_dwTapiPermanentId = 0;
    m_strRasEntry.clear();
    m_bRasConnectCheck = false;

    // Terminal.
    m_nEmulation = EMU_VT100;
    m_nKanjiCode = KANJI_AUTO_SJIS;
    m_screen.m_nScreenRows = kDefaultScreenRows;
    m_screen.m_nScreenColumns = kDefaultScreenColumns;
    m_bLocalEcho = false;
    m_bReceiveCrLf = false;
    m_bSendCrLf = false;
    // The sense is inverted: true means Ctrl keys send no control characters, so the tool-bar
    // button starts unchecked.
    m_bNoCtrlKeySend = true;
    m_bWideDeleteBs2 = false;
    m_bArrowSendsCtrl = false;
    m_bEscSendsCtrl = false;
    m_bSwapBsDel = false;
    m_bCrLfGlitch = true;
    m_bSiSo = false;
    m_bAppCursorSetting = false;
    m_bAppKeypadSetting = false;
    m_bAutoWrapSetting = true;
    m_bAutoRepeatSetting = true;
    m_bReverseScreenSetting = false;
    m_bIgnoreLeadBeforeCtrl = false;
    m_bWideBsOnce = false;
    m_bDeleteReceivedLf = false;
    m_bUseColor = true;
    m_bTelnetBinary = false;

    // Access points, login and dialling.
    const std::string country(resources::LoadString(kIdsDefaultCountry));
    for (int i = 0; i < kAccessPointCount; ++i) {
        m_astrApName[i].clear();
        m_astrApNumber[i].clear();
        m_astrApHost[i].clear();
        m_astrApCountry[i] = country;
        m_astrApAreaCode[i].clear();
        m_anApLoginCommand[i] = 0;
        m_anApErrorCorrection[i] = 0;
        m_anApCompression[i] = 0;
        // Entries are zero-based, so dialling by order tries access point 1 first and passes over
        // those without an address.
        m_anDialOrder[i] = i;
    }
    for (std::string& command : m_astrLoginCommand) command.clear();
    m_strUserId.clear();
    WipeString(m_strPassword);
    m_bProtectFile = false;
    m_bRunLoginMacro = false;
    m_strLoginMacro.clear();
    m_nMaxWaitSeconds = 45;
    m_bRedial = true;
    m_nRedialInterval = 45;
    m_nSkipInterval = 1;

    // Triggers.
    for (int i = 0; i < kTriggerCount; ++i) {
        m_astrTrigger[i].clear();
        m_abTriggerAsk[i] = true;
        m_anTriggerPos[i] = 0;
    }

    // Text sending.
    m_bTextSendFollowText = true;
    m_bAutoLineBreak = true;
    m_nLineWidth = 70;
    m_nQuoteLineWidth = 78;
    m_bWordWrap = true;
    m_bNoSplitWordWrap = true;
    m_bKinsoku = true;
    m_bWaitForChar = true;
    m_chWaitChar = 10;
    m_nTabSpaces = 8;
    m_nDeleteAfterSend = 1;
    m_strQuoteMark = ">";
    m_wCharDelay = 0;
    m_wLineDelay = 0;

    // Transfers.
    m_nDownloadProtocol = PROT_ASK;
    m_nUploadProtocol = PROT_ASK;
    m_nRecvWindow = 20;
    m_nSendWindow = 20;
    m_nArchiveAction = 1;
    m_nSameNameAction = 0;
    m_bKeepFileTime = false;
    m_bExternalTool = false;
    m_bOpenFolder = true;
    m_nUploadNameCase = 0;
    // The automatic start is also disabled as a command for now, because the protocols above are
    // neither ZMODEM nor B Plus.
    m_bAutoProtocol = false;
    m_bEscapeAllCtrl = false;
    m_bBreakOnBPlusAbort = true;

    // Log.
    m_nLogMode = 0;
    m_strLogName.clear();
    m_bLogFaithful = false;
    m_bLogSkipAppKeypad = false;
    m_bLogDeleteBs = false;
    m_bLogDeleteNul = false;
    m_bLogDeleteLoneCr = false;
    m_bLogPrinterControl = false;
    m_bPrintByPrinterControl = true;

    CopyMainFunctionKeys();

    m_nTotalConnectSeconds = 0;
    m_timeLastDisconnect = 0;
}

// Takes no lock itself; DeleteContents holds it around the call. It goes further than
// ClearScreenLog, which leaves the cursor, the live modes and the scroll region alone.
void CKvlDoc::ResetEmulatorState() {
    m_screen.m_nRingTop = 0;
    m_screen.m_nRingLines = 0;
    m_screen.m_nRingColumn = 0;
    m_screen.m_nRingWideColumn = 0;
    m_screen.m_nConnectRingLine = 0;
    m_screen.m_nHintRingCol = 0;
    m_screen.m_nLinesAdded = 0;
    m_screen.m_nLinesDropped = 0;
    m_screen.ClearRing();
    m_screen.m_nCursorRow = m_screen.m_nCursorCol = 0;
    m_screen.m_nHintStartCol = 0;
    m_screen.m_bWrapPending = false;
    // The working code starts at a definite value although the setting chosen in ResetSettings is
    // an automatic one.
    m_emulator.m_nKanjiWorking = KANJI_SJIS;
    m_emulator.m_bShiftIn = false;
    m_emulator.m_bShiftOut = false;
    m_emulator.m_nEscState = 0;
    m_emulator.m_nBPlusStart = 0;
    m_emulator.m_bAppCursorMode = false;
    m_emulator.m_bAppKeypadMode = false;
    // The live modes from here and above repeat the defaults of their settings; a change to one
    // default needs the same change in the other.
    m_emulator.m_bAutoWrap = true;
    m_emulator.m_bAutoRepeat = true;
    m_emulator.m_bReverseScreen = false;
    m_screen.m_nScrollTop = 0;
    // Must match the m_nScreenRows default, so that the region covers the whole screen.
    m_screen.m_nScrollBottom = kDefaultScreenRows;
    m_termLine.m_nCmdLen = 0;
    m_termLine.m_abCmd.fill(0);
    m_pTapiConfig.reset();
    m_nTapiConfigSize = 0;
}

// Gives the document its own copy, so SetFunctionKey changes this terminal alone. With no main
// set, each key becomes FKEY_NONE with empty texts.
void CKvlDoc::CopyMainFunctionKeys() {
    const FunctionKeySet* keys = GetTerminalHost().TerminalFunctionKeys();
    for (int i = 0; i < kFunctionKeyCount; ++i) {
        m_anFuncKind[i] = keys ? keys->anFuncKind[i] : FKEY_NONE;
        m_awFuncCommand[i] = keys ? keys->awFuncCommand[i] : 0;
        m_astrFuncString[i] = keys ? keys->astrFuncString[i] : std::string();
        m_astrFuncLabel[i] = keys ? keys->astrFuncLabel[i] : std::string();
    }
}

void CKvlDoc::LoadModemChoice() {
    // Set first, so every early return below leaves the first profile chosen.
    m_nModemProfile = 0;
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    const std::string used = GetProfileStringById(*app, kSettingsSection, kIdModemUsed, "ModemA", false);
    // "Modem" and one letter: a shorter value has no letter to read.
    if (used.size() < 6) return;
    // "ModemC" gives 'C' - 'A' = 2; "Modem1" gives a negative number and falls back to 0.
    const int profile = used[5] - 'A';
    m_nModemProfile = profile >= 0 && profile < kModemProfileCount ? profile : 0;
}

// Uses m_nModemProfile, so LoadModemChoice has to run before it.
void CKvlDoc::LoadModemProfile() {
    // A terminal sends no third initialisation line unless the profile holds one.
    ModemProfile defaults = DefaultModemProfile();
    defaults.strInit3.clear();
    if (CProfileApp* app = CProfileApp::Current())
        m_aModem = ::LoadModemProfile(*app, m_nModemProfile, defaults);
    else
        m_aModem = std::move(defaults);
    // The line keeps its own port number, so it has to follow each newly loaded profile.
    m_termLine.m_line.nPort = m_aModem.nPort;
}

void CKvlDoc::LoadUseTapi() {
    bool useTapi = true;
    if (CProfileApp* app = CProfileApp::Current())
        useTapi = GetProfileIntById(*app, kSettingsSection, kIdUseTapi, 1) != 0;
    // The stored wish counts only where the host reports a TAPI line device.
    m_termLine.m_line.bUseTapi = useTapi && GetTerminalHost().TapiHasLineDevice();
}

void CKvlDoc::SaveModemChoice() const {
    // A telnet terminal uses no modem, so it leaves the stored choice as it is.
    if (m_termLine.m_line.bTelnet) return;
    CProfileApp* app = CProfileApp::Current();
    if (!app) return;
    // LoadModemChoice reads the sixth character of this text back as the profile letter, so the
    // section names must keep that form.
    WriteProfileStringById(*app, kSettingsSection, kIdModemUsed, ModemProfileSection(m_nModemProfile));
    WriteProfileBoolById(*app, kSettingsSection, kIdUseTapi, m_termLine.m_line.bUseTapi ? 1 : 0);
}
