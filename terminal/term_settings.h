// The terminal settings sheet's core: the record its eleven pages edit (copied from the document when
// the sheet opens and back only after OK), the conversions between the document's values and the
// pages', the pages' enable rules and checks, and what the document does with the record after OK.
// No window here: terminal/ui/term_settings_sheet.h shows the pages over this record, and the program
// installs it as the sheet runner.
//
// The document lock is not held while the sheet is open: the record is a copy, so the emulator, the
// macro thread and a transfer go on with the document as it was, and the changes are applied under the
// lock in one go after OK.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wipe.h"
#include "terminal/kvl_doc.h"

namespace term_settings {

// The pages in the order they are added; the start page and the pages' references use these indexes.
enum Page : int {
    kLinePage = 0,
    kTermPage = 1,
    kAddressPage = 2,
    kLoginPage = 3,
    kConnectPage = 4,
    kDisconnectPage = 5,
    kTextSendPage = 6,
    kDownloadPage = 7,
    kUploadPage = 8,
    kProtocolPage = 9,
    kLogPage = 10,
};
inline constexpr int kPageCount = 11;

inline constexpr unsigned kIdsSheetCaption = 17686;
inline constexpr unsigned kIdsPortChangeLater = 18195;
inline constexpr unsigned kIdsCharDelayRange = 18228;
inline constexpr unsigned kIdsWaitCharInvalid = 18229;
inline constexpr unsigned kIdsLineWidthRange = 18230;
inline constexpr unsigned kIdsTabSpacesRange = 18231;
inline constexpr unsigned kIdsLineDelayRange = 18232;
inline constexpr unsigned kIdsSendWindowRange = 18242;
inline constexpr unsigned kIdsRecvWindowRange = 18243;
inline constexpr unsigned kIdsResetDeviceConfig = 18298;
inline constexpr unsigned kIdsAutoStartClearsTrigger = 18305;
inline constexpr unsigned kIdsBrowseTitle = 16648;
inline constexpr unsigned kIdsMacroFilter = 16456;
// A chosen login macro that is not there (string 18246 "ファイルが見つかりません").
inline constexpr unsigned kIdsFileNotFound = 18246;
// Value names of section Settings.
inline constexpr unsigned kIdLastAP = 1692;
inline constexpr unsigned kIdPropertyPage = 1699;
inline constexpr unsigned kIdLastAutoCommand = 1700;

// ---- Conversions -------------------------------------------------------------------------------------

inline constexpr int kSpeedCount = 17;
// The stored speed that stands for 115200 bit/s.
inline constexpr uint16_t kSpeed115200 = 65315;
// Index 0..16 of a stored speed; a speed not in the table gives 0.
int SpeedToIndex(uint16_t speed);
// The stored speed of an index; an index outside 0..16 gives the first speed.
uint16_t IndexToSpeed(int index);
// Stop-bit code 0 shows as 0, any other as 1; index 1 is stored as 2.
int StopBitsToIndex(uint16_t code);
uint16_t IndexToStopBits(int index);
// Protocol combo index: 0 for PROT_ASK, else protocol + 1.
int ProtocolToIndex(int protocol);
int IndexToProtocol(int index);
// Send waits: counts of 10 ms in the document, milliseconds on the page.
int DelayToMs(uint16_t count);
uint16_t MsToDelay(int ms);
// The wait character as shown: "^" and the character + 64 below 32, else the character.
std::string WaitCharToText(char ch);
// One byte, or "^" and a character of 64..95 (minus 64) or 96..127 (minus 96); false for anything else.
bool ParseWaitChar(std::string_view text, char* out);

// ---- The record ----------------------------------------------------------------------------------------

// Line page. The serial values and the two location strings are carried, not shown.
struct LineValues {
    int nKind = CONN_TELNET;
    // Read only: the state when the sheet opened and what the program offers.
    bool bLineOpen = false;
    bool bTapiAvailable = false;
    bool bTapiCallInProgress = false;
    bool bRasAvailable = false;
    // What the layers offer: the telephony modems (name, permanent line id) and the dial-up entries.
    std::vector<std::pair<std::string, uint32_t>> tapiDevices;
    std::vector<std::string> rasEntries;
    // The telephony layer's countries for the address page, "name (code)".
    std::vector<std::string> tapiCountries;
    uint32_t dwTapiPermanentId = 0;
    bool bHasTapiConfig = false;
    std::vector<uint8_t> tapiConfig;
    int nModemProfile = 0;
    bool bSaveModemProfile = false;
    std::string strTelnetService;
    std::string strRasEntry;
    bool bRasConnectCheck = false;
    int nSpeedIndex = 0;
    uint16_t wDataBits = 1;
    int nStopBitsIndex = 0;
    uint16_t wParity = 0;
    uint16_t wFlowControl = 1;
    std::string strPlaceAreaCode;
    std::string strPrefixCode;

    bool operator==(const LineValues&) const = default;
};

struct TermValues {
    bool bLocalEcho = false;
    bool bArrowSendsCtrl = false;
    bool bEscSendsCtrl = false;
    bool bCtrlKeySend = false;  // the inverse of the document's m_bNoCtrlKeySend
    bool bWideDeleteBs2 = false;
    bool bWideBsOnce = false;
    bool bSiSo = false;
    bool bIgnoreLeadBeforeCtrl = false;
    bool bUseColor = true;
    bool bReceiveCrLf = false;
    bool bSendCrLf = false;
    bool bDeleteReceivedLf = false;
    bool bSwapBsDel = false;
    bool bCrLfGlitch = true;
    bool bAppCursor = false;
    bool bAppKeypad = false;
    bool bTelnetBinary = false;
    bool bAutoWrap = true;
    bool bAutoRepeat = true;
    bool bReverseScreen = false;
    int nKanjiCode = KANJI_AUTO_SJIS;
    int nEmulation = EMU_VT100;
    int nRows = kDefaultScreenRows;
    int nColumns = kDefaultScreenColumns;

    bool operator==(const TermValues&) const = default;
};

struct AddressValues {
    std::array<std::string, kAccessPointCount> astrName;
    std::array<std::string, kAccessPointCount> astrNumber;
    std::array<std::string, kAccessPointCount> astrHost;
    std::array<std::string, kAccessPointCount> astrCountry;
    std::array<std::string, kAccessPointCount> astrAreaCode;
    std::array<int, kAccessPointCount> anLoginCommand{};
    std::array<int, kAccessPointCount> anErrorCorrection{};
    std::array<int, kAccessPointCount> anCompression{};

    bool operator==(const AddressValues&) const = default;
};

struct LoginValues {
    std::array<std::string, kLoginCommandCount> astrCommand;
    std::string strUserId;
    // Wiped when the record goes.
    std::string strPassword;
    bool bProtectFile = false;
    bool bRunMacro = false;
    std::string strMacro;

    bool operator==(const LoginValues&) const = default;
};

struct ConnectValues {
    std::array<int, kAccessPointCount> anDialOrder{};
    bool bRedial = true;
    int nRedialInterval = 45;
    int nSkipInterval = 1;
    int nMaxWait = 45;

    bool operator==(const ConnectValues&) const = default;
};

// A start string, as the pages hold it: raw bytes (shown in caret notation) and its confirmation flag.
struct TriggerValues {
    std::string strBytes;
    bool bAsk = false;

    bool operator==(const TriggerValues&) const = default;
};

struct TextSendValues {
    bool bFollowText = true;
    bool bAutoLineBreak = true;
    int nLineWidth = 70;
    int nQuoteLineWidth = 78;
    bool bWordWrap = true;
    bool bNoSplitWordWrap = true;
    bool bKinsoku = true;
    bool bWaitForChar = true;
    char chWaitChar = 10;
    bool bTabToSpaces = true;
    int nTabSpaces = 8;
    int nDeleteAfterSend = 1;
    std::string strQuoteMark;
    int nCharDelayMs = 0;
    int nLineDelayMs = 0;
    // Carried and written back unchanged.
    std::string strKinsokuBegin;
    std::string strKinsokuEnd;

    bool operator==(const TextSendValues&) const = default;
};

struct DownloadValues {
    int nProtocolIndex = 0;
    int nWindow = 20;
    int nArchiveAction = 1;
    int nSameNameAction = 0;
    TriggerValues trigger;
    bool bKeepFileTime = false;
    bool bExternalTool = false;
    bool bOpenFolder = true;

    bool operator==(const DownloadValues&) const = default;
};

struct UploadValues {
    int nProtocolIndex = 0;
    int nWindow = 20;
    TriggerValues trigger;
    int nNameCase = 0;

    bool operator==(const UploadValues&) const = default;
};

struct ProtocolValues {
    bool bEscapeAllCtrl = false;
    bool bAutoProtocol = false;
    bool bBreakOnBPlusAbort = true;

    bool operator==(const ProtocolValues&) const = default;
};

struct LogValues {
    int nMode = 0;
    std::string strFileName;
    std::string strPrefix;
    bool bFaithful = false;
    bool bDeleteNul = false;
    bool bDeleteBs = false;
    bool bDeleteLoneCr = false;
    bool bSkipAppKeypad = false;
    bool bPrinterControl = false;
    bool bPrintByPrinterControl = true;

    bool operator==(const LogValues&) const = default;
};

struct TermSettingsRecord {
    TermSettingsRecord() = default;
    TermSettingsRecord(const TermSettingsRecord& other) = default;
    TermSettingsRecord& operator=(const TermSettingsRecord& other) = default;
    // The password copies are wiped before their memory goes back.
    ~TermSettingsRecord();

    LineValues line;
    TermValues term;
    AddressValues address;
    LoginValues login;
    ConnectValues connect;
    TriggerValues disconnect;
    TextSendValues textSend;
    DownloadValues download;
    UploadValues upload;
    ProtocolValues protocol;
    LogValues log;

    bool operator==(const TermSettingsRecord&) const = default;
};

// The record of `doc` with the conversions above, with the program-wide values of its sheet.
TermSettingsRecord ReadTermSettings(const CKvlDoc& doc);

// What the program shows the record in. It returns true for OK; *lastPage takes the page that was
// active when the sheet closed, OK or not. Runs on the user-interface thread without the document lock.
using SheetRunner = std::function<bool(CKvlDoc& doc, TermSettingsRecord& record, int startPage, int* lastPage)>;
// The runner in use (none: the command does nothing). Installed by the program.
void SetSheetRunner(SheetRunner runner);
bool HasSheetRunner();
// Runs a copy of the runner (the sheet's nested loop may install another); false without one.
bool RunSheet(CKvlDoc& doc, TermSettingsRecord& record, int startPage, int* lastPage);
// After OK has been applied: the program's panes and dialogs that show the active terminal.
void SetSettingsAppliedHook(std::function<void(CKvlDoc&)> hook);

// The start page of the sheet from the remembered one: anything outside 0..10 is the Line page.
int StartPage(int remembered);

// ---- Enable rules ----------------------------------------------------------------------------------------

struct LineEnableInputs {
    int nKind = CONN_TELNET;
    bool bLineOpen = false;
    bool bTapiAvailable = false;
    bool bTapiCallInProgress = false;
    bool bRasAvailable = false;
    bool bRasEntryChosen = false;
};
struct LineEnables {
    bool tapiRadio = false;
    bool comRadio = false;
    bool telnetRadio = false;
    bool deviceList = false;
    bool deviceProperties = false;
    bool profile = false;
    bool modemSettings = false;
    bool saveModemType = false;
    bool service = false;
    bool rasList = false;
    bool rasAdd = false;
    bool rasProperties = false;
    bool rasConnectCheck = false;
    bool operator==(const LineEnables&) const = default;
};
LineEnables LinePageEnables(const LineEnableInputs& in);

// Rows and columns only outside TTY.
inline bool ScreenSizeEnabled(int emulation) {
    return emulation != EMU_TTY;
}

struct AddressEnables {
    bool compression = false;
    bool errorCorrection = false;
    bool country = false;
    bool areaCode = false;
    bool number = false;
    bool host = false;
    bool operator==(const AddressEnables&) const = default;
};
AddressEnables AddressPageEnables(int kind);
// The preview of the number dialled for an access point: the host for telnet, the dial string built
// from the number and the locations for a modem, the number for the telephony API (whose translation is
// not there). Empty when the text it comes from is empty.
std::string DialPreview(int kind, std::string_view number, std::string_view host, std::string_view areaCode,
                        std::string_view ownAreaCode, std::string_view prefix);

// The protect box needs a password; leaving the page asks for it again when protection is on and the
// password was edited in this visit, or when protection was off when the sheet opened.
inline bool ProtectEnabled(std::string_view password) {
    return !password.empty();
}
bool NeedsPasswordConfirm(std::string_view password, bool protect, bool editedThisVisit, bool protectAtOpen);

// The Connect page's list entry for access point `ap` (0-based) named `name`: "<n> name".
std::string DialOrderEntry(int ap, std::string_view name);
// Moves entry `index` of the order up or down; returns the index it is at afterwards (unchanged at the
// ends or outside the list).
int MoveDialOrderEntry(std::array<int, kAccessPointCount>& order, int index, bool up);

struct TextSendEnables {
    bool autoLineBreak = false;
    bool widths = false;
    bool wrapModes = false;
    bool quoteMark = false;
    bool tabCount = false;
    bool waitChar = false;
    bool operator==(const TextSendEnables&) const = default;
};
TextSendEnables TextSendPageEnables(bool followText, bool autoLineBreak, bool tabToSpaces, bool waitForChar);

// The window size shows for Quick-VAN only; the file time keeps for the batch protocols that carry it.
bool WindowSizeShown(int protocolIndex);
bool KeepFileTimeEnabled(int protocolIndex);

struct LogEnables {
    bool fileName = false;  // shown
    bool prefix = false;    // shown, with the example
    bool deleteNul = false;
    bool filters = false;  // BS, lone CR, printer control
    bool operator==(const LogEnables&) const = default;
};
LogEnables LogPageEnables(int mode, bool faithful);
// The example name of a daily log: the prefix up to its first ".", the year's last two digits, the
// month and the day, ".LOG"; empty for an empty prefix.
std::string LogExampleName(std::string_view prefix, int year, int month, int day);

// ---- Checks ------------------------------------------------------------------------------------------------

// A refused entry: the message and the control that takes the focus (0: the message only).
struct Refusal {
    unsigned messageId = 0;
    int control = 0;
    explicit operator bool() const { return messageId != 0; }
};
// The Text send page on leaving: the wait character text is parsed into values.chWaitChar; a tab count
// that is not used becomes 0.
Refusal CheckTextSend(TextSendValues& values, std::string_view waitCharText);
// The login macro to run after a login must name a file that is there (focus to its edit, 126).
Refusal CheckLoginMacro(bool runMacro, std::string_view path);
// The window size of the Download (download) or Upload page, whatever the protocol.
Refusal CheckWindowSize(int window, bool download);

}  // namespace term_settings
