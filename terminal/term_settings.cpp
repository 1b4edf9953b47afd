// The settings sheet's record, conversions, enable rules and checks (terminal/term_settings.h).
#include "terminal/term_settings.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/dial_string.h"
#include "base/profile.h"
#include "platform/fs.h"
#include "terminal/global_settings.h"
#include "terminal/terminal_host.h"

namespace term_settings {

namespace {

// The position here is the index that SpeedToIndex and IndexToSpeed exchange (9600 is 6), so an
// insertion shifts the indexes after it. 115200 exceeds the 65535 a uint16_t can hold, which is
// why the last entry is a code and not the speed itself.
constexpr std::array<uint16_t, kSpeedCount> kSpeeds = {300,   600,   1200,  2400,  4800,  7200,
                                                       9600,  12000, 14400, 19200, 20800, 31200,
                                                       38400, 41600, 51200, 57600, kSpeed115200};

// Built on the first call, so a runner can be installed even while other static objects are still
// being initialised.
SheetRunner& Runner() {
    static SheetRunner runner;
    return runner;
}

}  // namespace

// The fallback to 0 means that a speed missing from the table reads as 300 after a trip through
// IndexToSpeed.
int SpeedToIndex(uint16_t speed) {
    const auto* it = std::find(kSpeeds.begin(), kSpeeds.end(), speed);
    return it == kSpeeds.end() ? 0 : static_cast<int>(it - kSpeeds.begin());
}

uint16_t IndexToSpeed(int index) {
    return index >= 0 && index < kSpeedCount ? kSpeeds[static_cast<std::size_t>(index)] : kSpeeds[0];
}

int StopBitsToIndex(uint16_t code) {
    return code == 0 ? 0 : 1;
}

// Not an exact inverse of StopBitsToIndex: codes 1 and 2 both give index 1, which is stored as 2.
uint16_t IndexToStopBits(int index) {
    return index == 0 ? 0 : 2;
}

// The shift by one leaves index 0 free for PROT_ASK; a number outside the known protocols lands
// there too.
int ProtocolToIndex(int protocol) {
    if (protocol < PROT_XMODEM_SUM || protocol > PROT_TRANSIT) return 0;
    return protocol + 1;
}

// The upper bound carries the same shift: index PROT_TRANSIT + 1 is the last one that still names
// a protocol.
int IndexToProtocol(int index) {
    if (index <= 0 || index > PROT_TRANSIT + 1) return PROT_ASK;
    return index - 1;
}

int DelayToMs(uint16_t count) {
    return count * 10;
}

// The clamp comes before the cast: 655350 / 10 is 65535, the largest count that fits, so a larger
// wait cannot wrap round. The division drops the remainder, so 25 ms is stored as 2 and shown
// again as 20.
uint16_t MsToDelay(int ms) {
    return static_cast<uint16_t>(std::clamp(ms, 0, 655350) / 10);
}

std::string WaitCharToText(char ch) {
    // Where char is signed, a byte from 0x80 up would compare as below 32 and get a caret; the
    // unsigned copy prevents that. Line feed (10) becomes "^J", since 10 + 64 is 74.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32) return std::string{'^', static_cast<char>(c + 64)};
    return std::string(1, ch);
}

bool ParseWaitChar(std::string_view text, char* out) {
    // Tested first, so a lone "^" stands for itself and is not an unfinished caret pair.
    if (text.size() == 1) {
        *out = text[0];
        return true;
    }
    if (text.size() != 2 || text[0] != '^') return false;
    const auto c = static_cast<unsigned char>(text[1]);
    // Both ranges lead to the control codes 0 to 31: "^J" gives 74 - 64 = 10 and "^j" gives 106 -
    // 96 = 10. On refusal *out keeps its old value.
    if (c >= 64 && c <= 95) {
        *out = static_cast<char>(c - 64);
        return true;
    }
    if (c >= 96 && c <= 127) {
        *out = static_cast<char>(c - 96);
        return true;
    }
    return false;
}

// Runs before the members are destroyed, while the password still has its buffer. The class
// declares copy operations and no moves, so even std::move on a record copies it, and each copy
// wipes its own password here.
TermSettingsRecord::~TermSettingsRecord() {
    WipeString(login.strPassword);
}

void SetSheetRunner(SheetRunner runner) {
    Runner() = std::move(runner);
}

bool HasSheetRunner() {
    return static_cast<bool>(Runner());
}

// Without a runner, neither the record nor *lastPage is touched.
bool RunSheet(CKvlDoc& doc, TermSettingsRecord& record, int startPage, int* lastPage) {
    const SheetRunner runner = Runner();
    return runner ? runner(doc, record, startPage, lastPage) : false;
}

int StartPage(int remembered) {
    return remembered >= 0 && remembered < kPageCount ? remembered : kLinePage;
}

// Fills the record page by page from the document, some program-wide settings and what the
// terminal host reports. Where a page holds a value in another form it is converted here (speed,
// stop bits, protocols, send waits, the inverted Ctrl flag, the tab count, the log name), so code
// that writes the record back has to reverse each of these.
TermSettingsRecord ReadTermSettings(const CKvlDoc& doc) {
    TermSettingsRecord r;
    LineValues& line = r.line;
    line.nKind = doc.GetConnectionKind();
    line.bLineOpen = doc.IsLineOpen();
    TerminalHost& host = GetTerminalHost();
    line.bTapiAvailable = host.TapiHasLineDevice();
    line.bTapiCallInProgress = host.TapiCallInProgress();
    line.bRasAvailable = host.RasAvailable();
    // The host is asked for its lists only when the layer is there; otherwise they stay empty.
    if (line.bTapiAvailable) {
        line.tapiDevices = host.TapiDevices();
        line.tapiCountries = host.TapiCountries();
    }
    if (line.bRasAvailable) line.rasEntries = host.RasEntries();
    line.dwTapiPermanentId = doc.m_dwTapiPermanentId;
    // Kept apart from the bytes: an empty vector alone could not tell a configuration of size 0
    // from none at all.
    line.bHasTapiConfig = doc.m_pTapiConfig != nullptr;
    if (doc.m_pTapiConfig && doc.m_nTapiConfigSize > 0)
        line.tapiConfig.assign(doc.m_pTapiConfig.get(), doc.m_pTapiConfig.get() + doc.m_nTapiConfigSize);
    line.nModemProfile = doc.m_nModemProfile;
    line.bSaveModemProfile = doc.m_bSaveModemProfile;
    line.strTelnetService = doc.m_strTelnetService;
    line.strRasEntry = doc.m_strRasEntry;
    line.bRasConnectCheck = doc.m_bRasConnectCheck;
    line.nSpeedIndex = SpeedToIndex(doc.m_wSpeed);
    line.wDataBits = doc.m_wDataBits;
    line.nStopBitsIndex = StopBitsToIndex(doc.m_wStopBits);
    line.wParity = doc.m_wParity;
    line.wFlowControl = doc.m_wFlowControl;
    line.strPlaceAreaCode = g_strPlaceAreaCode;
    line.strPrefixCode = g_strPrefixCode;

    TermValues& t = r.term;
    t.bLocalEcho = doc.m_bLocalEcho;
    t.bArrowSendsCtrl = doc.m_bArrowSendsCtrl;
    t.bEscSendsCtrl = doc.m_bEscSendsCtrl;
    t.bCtrlKeySend = !doc.m_bNoCtrlKeySend;
    t.bWideDeleteBs2 = doc.m_bWideDeleteBs2;
    t.bWideBsOnce = doc.m_bWideBsOnce;
    t.bSiSo = doc.m_bSiSo;
    t.bIgnoreLeadBeforeCtrl = doc.m_bIgnoreLeadBeforeCtrl;
    t.bUseColor = doc.m_bUseColor;
    t.bReceiveCrLf = doc.m_bReceiveCrLf;
    t.bSendCrLf = doc.m_bSendCrLf;
    t.bDeleteReceivedLf = doc.m_bDeleteReceivedLf;
    t.bSwapBsDel = doc.m_bSwapBsDel;
    t.bCrLfGlitch = doc.m_bCrLfGlitch;
    t.bAppCursor = doc.m_bAppCursorSetting;
    t.bAppKeypad = doc.m_bAppKeypadSetting;
    t.bTelnetBinary = doc.m_bTelnetBinary;
    t.bAutoWrap = doc.m_bAutoWrapSetting;
    t.bAutoRepeat = doc.m_bAutoRepeatSetting;
    t.bReverseScreen = doc.m_bReverseScreenSetting;
    t.nKanjiCode = doc.m_nKanjiCode;
    t.nEmulation = doc.m_nEmulation;
    // The size comes from the screen object, not from a setting of the document.
    t.nRows = doc.Screen().ScreenRows();
    t.nColumns = doc.Screen().ScreenColumns();

    AddressValues& a = r.address;
    a.astrName = doc.m_astrApName;
    a.astrNumber = doc.m_astrApNumber;
    a.astrHost = doc.m_astrApHost;
    a.astrCountry = doc.m_astrApCountry;
    a.astrAreaCode = doc.m_astrApAreaCode;
    a.anLoginCommand = doc.m_anApLoginCommand;
    a.anErrorCorrection = doc.m_anApErrorCorrection;
    a.anCompression = doc.m_anApCompression;

    LoginValues& l = r.login;
    l.astrCommand = doc.m_astrLoginCommand;
    l.strUserId = doc.m_strUserId;
    l.strPassword = doc.m_strPassword;
    l.bProtectFile = doc.m_bProtectFile;
    l.bRunMacro = doc.m_bRunLoginMacro;
    l.strMacro = doc.m_strLoginMacro;

    ConnectValues& c = r.connect;
    c.anDialOrder = doc.m_anDialOrder;
    c.bRedial = doc.m_bRedial;
    c.nRedialInterval = doc.m_nRedialInterval;
    c.nSkipInterval = doc.m_nSkipInterval;
    c.nMaxWait = doc.m_nMaxWaitSeconds;

    // The trigger arrays are shared by three pages: slot 0 is for disconnecting, slot 1 for the
    // download and slot 2 for the upload below.
    r.disconnect = {doc.m_astrTrigger[0], doc.m_abTriggerAsk[0]};

    TextSendValues& s = r.textSend;
    s.bFollowText = doc.m_bTextSendFollowText;
    s.bAutoLineBreak = doc.m_bAutoLineBreak;
    s.nLineWidth = doc.m_nLineWidth;
    s.nQuoteLineWidth = doc.m_nQuoteLineWidth;
    s.bWordWrap = doc.m_bWordWrap;
    s.bNoSplitWordWrap = doc.m_bNoSplitWordWrap;
    s.bKinsoku = doc.m_bKinsoku;
    s.bWaitForChar = doc.m_bWaitForChar;
    s.chWaitChar = doc.m_chWaitChar;
    // The document keeps one number, where 0 or less means no conversion; the record splits it
    // into a flag and a count, and CheckTextSend turns an unused count back into 0.
    s.bTabToSpaces = doc.m_nTabSpaces > 0;
    // Tabs not converted show the usual count, ready for when they are.
    s.nTabSpaces = doc.m_nTabSpaces > 0 ? doc.m_nTabSpaces : 8;
    s.nDeleteAfterSend = doc.m_nDeleteAfterSend;
    s.strQuoteMark = doc.m_strQuoteMark;
    s.nCharDelayMs = DelayToMs(doc.m_wCharDelay);
    s.nLineDelayMs = DelayToMs(doc.m_wLineDelay);
    s.strKinsokuBegin = g_strKinsokuBegin;
    s.strKinsokuEnd = g_strKinsokuEnd;

    DownloadValues& d = r.download;
    d.nProtocolIndex = ProtocolToIndex(doc.m_nDownloadProtocol);
    d.nWindow = doc.m_nRecvWindow;
    d.nArchiveAction = doc.m_nArchiveAction;
    d.nSameNameAction = doc.m_nSameNameAction;
    d.trigger = {doc.m_astrTrigger[1], doc.m_abTriggerAsk[1]};
    d.bKeepFileTime = doc.m_bKeepFileTime;
    d.bExternalTool = doc.m_bExternalTool;
    d.bOpenFolder = doc.m_bOpenFolder;

    UploadValues& u = r.upload;
    u.nProtocolIndex = ProtocolToIndex(doc.m_nUploadProtocol);
    u.nWindow = doc.m_nSendWindow;
    u.trigger = {doc.m_astrTrigger[2], doc.m_abTriggerAsk[2]};
    u.nNameCase = doc.m_nUploadNameCase;

    // Filled by position with three bools, so a changed member order in ProtocolValues would still
    // compile and mix them up.
    r.protocol = {doc.m_bEscapeAllCtrl, doc.m_bAutoProtocol, doc.m_bBreakOnBPlusAbort};

    LogValues& g = r.log;
    g.nMode = doc.m_nLogMode;
    // The document has a single name for both modes. Only the field of the current mode receives
    // it; in any other mode both stay empty.
    if (g.nMode == 1) g.strFileName = doc.m_strLogName;
    if (g.nMode == 2) g.strPrefix = doc.m_strLogName;
    g.bFaithful = doc.m_bLogFaithful;
    g.bDeleteNul = doc.m_bLogDeleteNul;
    g.bDeleteBs = doc.m_bLogDeleteBs;
    g.bDeleteLoneCr = doc.m_bLogDeleteLoneCr;
    g.bSkipAppKeypad = doc.m_bLogSkipAppKeypad;
    g.bPrinterControl = doc.m_bLogPrinterControl;
    g.bPrintByPrinterControl = doc.m_bPrintByPrinterControl;
    return r;
}

// ---- Enable rules --------------------------------------------------------------------------------------

LineEnables LinePageEnables(const LineEnableInputs& in) {
    // Everything starts disabled, and the kind of connection then decides most of it. An open line
    // locks the three kind buttons and the telnet and device choices, while the modem profile and
    // its settings depend on the kind alone.
    LineEnables e;
    const bool closed = !in.bLineOpen;
    e.tapiRadio = closed && in.bTapiAvailable;
    e.comRadio = closed;
    e.telnetRadio = closed;
    e.profile = in.nKind == CONN_COM;
    e.modemSettings = in.nKind == CONN_COM;
    e.saveModemType = in.nKind != CONN_TELNET;
    e.service = in.nKind == CONN_TELNET && closed;
    // The dial-up controls build on each other: the list needs telnet, a closed line and the
    // dial-up layer, and the properties and the connect check also need a chosen entry.
    e.rasList = in.nKind == CONN_TELNET && closed && in.bRasAvailable;
    e.rasAdd = e.rasList;
    e.rasProperties = e.rasList && in.bRasEntryChosen;
    e.rasConnectCheck = e.rasProperties;
    // A telephony call in progress blocks the device list even while the line still counts as
    // closed.
    e.deviceList = in.nKind == CONN_TAPI && closed && !in.bTapiCallInProgress;
    e.deviceProperties = e.deviceList;
    return e;
}

// The modem and the telephony API share the number and area code; telnet has only the host.
AddressEnables AddressPageEnables(int kind) {
    AddressEnables e;
    e.compression = kind == CONN_COM;
    e.errorCorrection = kind == CONN_COM;
    e.country = kind == CONN_TAPI;
    e.areaCode = kind != CONN_TELNET;
    e.number = kind != CONN_TELNET;
    e.host = kind == CONN_TELNET;
    return e;
}

std::string DialPreview(int kind, std::string_view number, std::string_view host, std::string_view areaCode,
                        std::string_view ownAreaCode, std::string_view prefix) {
    // Telnet is settled before the number is looked at, because an empty number must not hide its
    // host.
    if (kind == CONN_TELNET) return std::string(host);
    if (number.empty()) return {};
    // BuildDialString takes the prefix before the own area code, the reverse of this function's
    // parameters; all are strings, so the compiler would not notice a swap.
    if (kind == CONN_COM) return BuildDialString(number, areaCode, prefix, ownAreaCode);
    return std::string(number);
}

// With an unedited password, protection that was already on at opening gives false, and protection
// switched on since then gives true.
bool NeedsPasswordConfirm(std::string_view password, bool protect, bool editedThisVisit, bool protectAtOpen) {
    return !password.empty() && protect && (editedThisVisit || !protectAtOpen);
}

std::string DialOrderEntry(int ap, std::string_view name) {
    // Large enough for any int: "<", up to 11 characters, "> " and the terminator make 15 bytes.
    char number[16];
    std::snprintf(number, sizeof number, "<%d> ", ap + 1);
    return std::string(number) + std::string(name);
}

int MoveDialOrderEntry(std::array<int, kAccessPointCount>& order, int index, bool up) {
    const int other = up ? index - 1 : index + 1;
    // Both positions are checked before the swap, so moving entry 0 up (other is -1) changes
    // nothing and returns 0. A result equal to index tells the caller that nothing moved.
    if (index < 0 || index >= kAccessPointCount || other < 0 || other >= kAccessPointCount) return index;
    std::swap(order[static_cast<std::size_t>(index)], order[static_cast<std::size_t>(other)]);
    return other;
}

// Following the text switches off the line break, quote mark and tab controls whatever their own
// boxes say; the wait character depends on its own box only.
TextSendEnables TextSendPageEnables(bool followText, bool autoLineBreak, bool tabToSpaces, bool waitForChar) {
    TextSendEnables e;
    e.autoLineBreak = !followText;
    e.widths = !followText && autoLineBreak;
    e.wrapModes = e.widths;
    e.quoteMark = !followText;
    e.tabCount = !followText && tabToSpaces;
    e.waitChar = waitForChar;
    return e;
}

bool WindowSizeShown(int protocolIndex) {
    // The argument is the list index, one above the protocol number, so it must be converted
    // before the comparison.
    return IndexToProtocol(protocolIndex) == PROT_QUICKVAN;
}

bool KeepFileTimeEnabled(int protocolIndex) {
    // Index 0 and indexes out of range become PROT_ASK and so end in the default case.
    switch (IndexToProtocol(protocolIndex)) {
        case PROT_YMODEM:
        case PROT_YMODEM_BATCH:
        case PROT_YMODEM_G:
        case PROT_YMODEM_G_BATCH:
        case PROT_ZMODEM:
        case PROT_QUICKVAN:
            return true;
        default:
            return false;
    }
}

LogEnables LogPageEnables(int mode, bool faithful) {
    // Filled by position. A mode other than 1 or 2 shows neither name field, and the NUL option
    // and the other filters are never enabled together.
    return {mode == 1, mode == 2, faithful, !faithful};
}

std::string LogExampleName(std::string_view prefix, int year, int month, int day) {
    if (prefix.empty()) return {};
    // A prefix "HOST.A" on 5 March 2024 gives "HOST240305.LOG". A prefix that starts with "." has
    // an empty stem but still yields the digits and the extension.
    const std::string_view stem = prefix.substr(0, prefix.find('.'));
    char digits[16];
    // Adding 100 keeps the year digits from going negative (-1 gives 99), and the remainders keep
    // the text within the buffer.
    std::snprintf(digits, sizeof digits, "%02d%02d%02d", ((year % 100) + 100) % 100, month % 100, day % 100);
    return std::string(stem) + digits + ".LOG";
}

// ---- Checks -----------------------------------------------------------------------------------------------

Refusal CheckTextSend(TextSendValues& values, std::string_view waitCharText) {
    // The checks below stop at the first failure, and these are the controls that then take the
    // focus.
    constexpr int kWaitCharEdit = 185;
    constexpr int kLineWidthEdit = 178;
    constexpr int kTabSpacesEdit = 179;
    constexpr int kCharDelayEdit = 371;
    constexpr int kLineDelayEdit = 372;
    // The text is parsed only when waiting is on; otherwise bad text is ignored and the old
    // character stays. A parsed character is already stored when a later check refuses the page.
    if (values.bWaitForChar) {
        char ch = 0;
        if (!ParseWaitChar(waitCharText, &ch)) return {kIdsWaitCharInvalid, kWaitCharEdit};
        values.chWaitChar = ch;
    }
    const auto inside = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // The two widths share one message, and the focus goes to the line width even when the quote
    // width is the one out of range.
    if (values.bAutoLineBreak && (!inside(values.nLineWidth, 16, 256) || !inside(values.nQuoteLineWidth, 16, 256)))
        return {kIdsLineWidthRange, kLineWidthEdit};
    if (values.bTabToSpaces && !inside(values.nTabSpaces, 1, 16)) return {kIdsTabSpacesRange, kTabSpacesEdit};
    // The waits are checked whatever the other settings; 2550 ms is 255 of the document's 10 ms
    // counts.
    if (!inside(values.nCharDelayMs, 0, 2550)) return {kIdsCharDelayRange, kCharDelayEdit};
    if (!inside(values.nLineDelayMs, 0, 2550)) return {kIdsLineDelayRange, kLineDelayEdit};
    // Done last, so a refused page keeps the count it had.
    if (!values.bTabToSpaces) values.nTabSpaces = 0;
    return {};
}

Refusal CheckLoginMacro(bool runMacro, std::string_view path) {
    if (!runMacro) return {};
    // A folder also passes the existence test, so it is ruled out separately.
    if (path.empty() || !platform::fs::Exists(path) || platform::fs::IsFolder(path)) return {kIdsFileNotFound, 126};
    return {};
}

Refusal CheckWindowSize(int window, bool download) {
    // Both ends are allowed: 1 and 25 pass, 0 and 26 are refused, with the message and control of
    // the page that asked.
    if (window >= 1 && window <= 25) return {};
    return download ? Refusal{kIdsRecvWindowRange, 334} : Refusal{kIdsSendWindowRange, 332};
}

}  // namespace term_settings
