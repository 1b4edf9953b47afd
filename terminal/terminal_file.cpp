// The terminal file: every stored setting, the access points, the login data with the scattered
// password, the function keys and triggers, the back-scroll ring, the screen of a screen emulation and
// the telephony device's configuration, in the current format (written and read) and the older,
// WORD-based one (read only). terminal/terminal_file_format.h holds the values writer and reader share.
//
// A file is read whole into a copy of the values before anything of the document changes: a file that
// is damaged, that the user declines (newer version, password) or that cannot be opened for want of a
// password dialog is refused and leaves the document as it was. Values a writer cannot produce (an index
// out of its range, a ring position past the stored lines, a configuration larger than any device's) are
// damage; the corrections the format itself defines (screen size, cursor, the older format's widths and
// windows) are made as it defines them.
#include "terminal/terminal_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/profile.h"
#include "base/wipe.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "resources/string_table.h"
#include "terminal/auto_login.h"
#include "terminal/connect_host.h"
#include "terminal/global_settings.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_file_format.h"
#include "terminal/terminal_host.h"
#include "transfer/crc.h"

using namespace term_file;

namespace {

constexpr unsigned kIdsNotKovlinFile = 18269;
constexpr unsigned kIdsNewerVersion = 18222;
constexpr unsigned kIdsTapiDeviceGone = 18297;
constexpr unsigned kIdsNoPasswordDialog = 18410;
constexpr unsigned kIdPromptTapiIdNotFound = 1720;
constexpr std::string_view kPromptSection = "Prompt";

// A wide ring line holds as many UTF-16 cells as a narrow one holds bytes, at two bytes each: 80
// cells take 160 bytes in the file.
constexpr int kRingLineWideBytes = kRingLineBytes * 2;
// Taken from the widest screen the terminal allows, not from the width in the file;
// ApplyTerminalFile limits the column once more to the real width.
constexpr int kMaxCursorColumn = kMaxScreenColumns - 1;

TerminalFileHost g_defaultFileHost;
// Not owned. Null means g_defaultFileHost, so GetTerminalFileHost has an object to return before
// anything is installed.
TerminalFileHost* g_fileHost = nullptr;

// The file does not hold together: the user is told it is not a Kovlin file.
class FileDamaged : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The open ends: the user has been told, or chose it.
class FileRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Leaves by exception, so callers use it as a plain statement and need no return after it.
// Serialize turns the exception into a message and a FileRefused; OldFormatPassword takes it as
// "not such a file" and shows nothing.
[[noreturn]] void Damaged(const char* what) {
    throw FileDamaged(what);
}

// The line record, wherever the document keeps it.
LineContext& LineOf(CKvlDoc& doc) {
    // The telephony and Telnet flags live in this record and not in the document itself, so they
    // cannot go through the member-pointer accessors and have accessors of their own.
    return doc.Line().m_line;
}
const LineContext& LineOf(const CKvlDoc& doc) {
    return doc.Line().m_line;
}

// ---- The 80 integer settings ---------------------------------------------------------------------------

// How a stored integer is checked and taken: a flag (any non-zero value is 1), a plain number, a 16-bit
// member, the wait character (its low byte), an index with its range, a protocol (PROT_ index or
// PROT_ASK), or a ring position (checked against the ring once its lines are read).
enum class IntKind { kFlag, kNumber, kWord, kChar, kIndex, kProtocol, kRing };

// One row of the settings table: how the value is checked and how it travels between the document
// and its 32-bit stored form. lo and hi are inclusive and are compared as signed numbers for
// indexes and ring positions; a protocol uses hi alone, and CheckIntegers does not look at the
// bounds of the other kinds.
struct IntSlot {
    IntKind kind;
    int lo;
    int hi;
    uint32_t (*get)(const CKvlDoc&);
    void (*set)(CKvlDoc&, uint32_t);
};

// Turns a member into its 32-bit stored form. A char goes through signed char first, so the result
// does not depend on whether the platform's char is signed: the byte 0x83 is stored as 0xFFFFFF83
// everywhere. Narrow gets the same byte back from the low 8 bits.
template <class T>
uint32_t Widen(T value) {
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1u : 0u;
    else if constexpr (std::is_same_v<T, char>)
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(value)));
    else
        return static_cast<uint32_t>(value);
}

// The way back from Widen. It does no range check of its own: a value too wide for the member
// would be cut silently, which is why CheckIntegers has to run before any setter does.
template <class T>
void Narrow(T& member, uint32_t value) {
    if constexpr (std::is_same_v<T, bool>)
        member = value != 0;
    else if constexpr (std::is_same_v<T, char>)
        member = static_cast<char>(value & 0xFF);
    else
        member = static_cast<T>(value);
}

// Each member pointer gives a function of its own, and the address of that function doubles as the
// identity of the setting: PositionOf finds a table row by comparing it.
template <auto M>
uint32_t Get(const CKvlDoc& doc) {
    return Widen(doc.*M);
}
template <auto M>
void Set(CKvlDoc& doc, uint32_t value) {
    Narrow(doc.*M, value);
}
// The same for one element of an array member. The index is part of the template, so two elements
// of one array are two different settings with different accessor addresses.
template <auto M, std::size_t I>
uint32_t GetAt(const CKvlDoc& doc) {
    return Widen((doc.*M)[I]);
}
template <auto M, std::size_t I>
void SetAt(CKvlDoc& doc, uint32_t value) {
    Narrow((doc.*M)[I], value);
}

// Capped at the last index of the ring, because WriteTerminalFile uses this value plus one as its
// line count and the reader refuses a count above kRingLineCount. The stored position and the
// stored lines come from this one function and so agree.
uint32_t GetRingLast(const CKvlDoc& doc) {
    return static_cast<uint32_t>(std::min(doc.Screen().RingLastLine(), kRingLineCount - 1));
}
uint32_t GetRingColumn(const CKvlDoc& doc) {
    return static_cast<uint32_t>(doc.Screen().RingColumn());
}
uint32_t GetRingWideColumn(const CKvlDoc& doc) {
    return static_cast<uint32_t>(doc.Screen().RingWideColumn());
}
uint32_t GetConnectRingLine(const CKvlDoc& doc) {
    return static_cast<uint32_t>(doc.Screen().ConnectRingLine());
}
// The ring positions are put in place with the ring's lines.
void SetWithRing(CKvlDoc&, uint32_t) {}

// Written out by hand because the flag sits in the line record; the table row for it names this
// function and SetUseTapi directly.
uint32_t GetUseTapi(const CKvlDoc& doc) {
    return LineOf(doc).bUseTapi ? 1 : 0;
}
void SetUseTapi(CKvlDoc& doc, uint32_t value) {
    LineOf(doc).bUseTapi = value != 0;
}
uint32_t GetTelnet(const CKvlDoc& doc) {
    return LineOf(doc).bTelnet ? 1 : 0;
}
void SetTelnet(CKvlDoc& doc, uint32_t value) {
    LineOf(doc).bTelnet = value != 0;
}
// Only the low 32 bits are stored, and nothing while the program discards disconnection times.
uint32_t GetLastDisconnect(const CKvlDoc& doc) {
    return g_bDiscardDisconnectedTime ? 0 : static_cast<uint32_t>(doc.m_timeLastDisconnect & 0xFFFFFFFF);
}
void SetLastDisconnect(CKvlDoc& doc, uint32_t value) {
    // The value is widened without a sign, so a stored 0xFFFFFFFF comes back as 4294967295 and not
    // as -1.
    doc.m_timeLastDisconnect = static_cast<int64_t>(value);
}

// The builders from here on are constexpr, so the whole table is a compile-time constant and is
// ready before the positions below it are looked up at program start.
template <auto M>
constexpr IntSlot Flag() {
    return {IntKind::kFlag, 0, 1, &Get<M>, &Set<M>};
}
template <auto M, std::size_t I>
constexpr IntSlot FlagAt() {
    return {IntKind::kFlag, 0, 1, &GetAt<M, I>, &SetAt<M, I>};
}
// A plain number has no range: the two zeros are placeholders, and CheckIntegers lets any 32-bit
// value through.
template <auto M>
constexpr IntSlot Number() {
    return {IntKind::kNumber, 0, 0, &Get<M>, &Set<M>};
}
template <auto M>
constexpr IntSlot Word() {
    return {IntKind::kWord, 0, 0xFFFF, &Get<M>, &Set<M>};
}
template <auto M>
constexpr IntSlot Index(int lo, int hi) {
    return {IntKind::kIndex, lo, hi, &Get<M>, &Set<M>};
}
// PROT_TRANSIT is the highest index accepted. PROT_ASK is not covered by these bounds and is let
// through separately in CheckIntegers.
template <auto M>
constexpr IntSlot Protocol() {
    return {IntKind::kProtocol, 0, PROT_TRANSIT, &Get<M>, &Set<M>};
}

using D = CKvlDoc;

// In store order.
constexpr std::array<IntSlot, kIntegerCount> kIntegers = {{
    Flag<&D::m_bKinsoku>(),
    Flag<&D::m_bNoSplitWordWrap>(),
    FlagAt<&D::m_abTriggerAsk, 0>(),
    Flag<&D::m_bRunLoginMacro>(),
    FlagAt<&D::m_abTriggerAsk, 1>(),
    FlagAt<&D::m_abTriggerAsk, 2>(),
    Index<&D::m_nEmulation>(EMU_TTY, EMU_VT52),
    Flag<&D::m_bArrowSendsCtrl>(),
    Flag<&D::m_bEscSendsCtrl>(),
    Word<&D::m_wSpeed>(),
    Index<&D::m_wDataBits>(0, 1),
    Index<&D::m_wStopBits>(0, 2),
    Index<&D::m_wParity>(0, 2),
    Index<&D::m_wFlowControl>(0, 2),
    {IntKind::kRing, 0, kRingLineCount - 1, &GetRingLast, &SetWithRing},
    {IntKind::kRing, 0, kRingLineBytes, &GetRingColumn, &SetWithRing},
    Flag<&D::m_bRedial>(),
    Flag<&D::m_bWideDeleteBs2>(),
    Flag<&D::m_bWordWrap>(),
    Number<&D::m_nMaxWaitSeconds>(),
    Index<&D::m_nLogMode>(0, 2),
    Index<&D::m_nModemProfile>(0, kModemProfileCount - 1),
    {IntKind::kFlag, 0, 1, &GetUseTapi, &SetUseTapi},
    Flag<&D::m_bAutoLineBreak>(),
    Flag<&D::m_bSaveModemProfile>(),
    Flag<&D::m_bWaitForChar>(),
    Number<&D::m_nLineWidth>(),
    Index<&D::m_nKanjiCode>(KANJI_SJIS, KANJI_UTF8),
    {IntKind::kChar, 0, 0, &Get<&D::m_chWaitChar>, &Set<&D::m_chWaitChar>},
    Index<&D::m_nArchiveAction>(0, 3),
    Index<&D::m_nSameNameAction>(SAMENAME_ASK, SAMENAME_CANCEL),
    Protocol<&D::m_nDownloadProtocol>(),
    Protocol<&D::m_nUploadProtocol>(),
    Flag<&D::m_bAutoProtocol>(),
    Flag<&D::m_bSwapBsDel>(),
    Flag<&D::m_bCrLfGlitch>(),
    Flag<&D::m_bSiSo>(),
    Flag<&D::m_bLogFaithful>(),
    Flag<&D::m_bAppCursorSetting>(),
    Flag<&D::m_bAppKeypadSetting>(),
    Flag<&D::m_bTextSendFollowText>(),
    Flag<&D::m_bKeepFileTime>(),
    Flag<&D::m_bLogSkipAppKeypad>(),
    Flag<&D::m_bEscapeAllCtrl>(),
    Flag<&D::m_bExternalTool>(),
    {IntKind::kFlag, 0, 1, &GetTelnet, &SetTelnet},
    Flag<&D::m_bLogDeleteBs>(),
    Flag<&D::m_bLogDeleteNul>(),
    Flag<&D::m_bLocalEcho>(),
    Number<&D::m_nTotalConnectSeconds>(),
    Index<&D::m_nDeleteAfterSend>(0, 2),
    Flag<&D::m_bReceiveCrLf>(),
    Flag<&D::m_bSendCrLf>(),
    Number<&D::m_nRedialInterval>(),
    Number<&D::m_nSkipInterval>(),
    {IntKind::kNumber, 0, 0, &GetLastDisconnect, &SetLastDisconnect},
    Number<&D::m_nRecvWindow>(),
    Number<&D::m_nSendWindow>(),
    Number<&D::m_nTabSpaces>(),
    Flag<&D::m_bNoCtrlKeySend>(),
    Number<&D::m_nQuoteLineWidth>(),
    Word<&D::m_wCharDelay>(),
    Word<&D::m_wLineDelay>(),
    Flag<&D::m_bOpenFolder>(),
    {IntKind::kRing, 0, kRingLineCount - 1, &GetConnectRingLine, &SetWithRing},
    Flag<&D::m_bIgnoreLeadBeforeCtrl>(),
    Flag<&D::m_bLogPrinterControl>(),
    Flag<&D::m_bTelnetBinary>(),
    Flag<&D::m_bWideBsOnce>(),
    Flag<&D::m_bBreakOnBPlusAbort>(),
    Index<&D::m_nUploadNameCase>(0, 2),
    Flag<&D::m_bRasConnectCheck>(),
    Flag<&D::m_bDeleteReceivedLf>(),
    Flag<&D::m_bLogDeleteLoneCr>(),
    Flag<&D::m_bUseColor>(),
    Flag<&D::m_bAutoWrapSetting>(),
    Flag<&D::m_bAutoRepeatSetting>(),
    Flag<&D::m_bReverseScreenSetting>(),
    Flag<&D::m_bPrintByPrinterControl>(),
    {IntKind::kRing, 0, kRingLineBytes, &GetRingWideColumn, &SetWithRing},
}};

// Integers 1 to 70 are in every file of the current format, whatever its count says.
constexpr uint32_t kAlwaysReadIntegers = 70;
// Strings 1 to 4 likewise.
constexpr uint32_t kAlwaysReadStrings = 4;

// The position of the integer an accessor reads (found once: the compiler cannot compare functions).
std::size_t PositionOf(uint32_t (*get)(const CKvlDoc&)) {
    // A linear search, so callers keep the result in a constant or a static where it is needed
    // often. An accessor that has no row in kIntegers ends in the logic_error; for the constants
    // below that happens at program start, so a row removed by mistake shows at once.
    for (std::size_t i = 0; i < kIntegers.size(); ++i) {
        if (kIntegers[i].get == get) return i;
    }
    throw std::logic_error("not a stored integer");
}

// Positions are looked up and not written as numbers, so they follow the table. The order of the
// table itself is the order in the file: moving or removing a row changes what every stored file
// means.
const std::size_t kPosEmulation = PositionOf(&Get<&D::m_nEmulation>);
const std::size_t kPosKanjiCode = PositionOf(&Get<&D::m_nKanjiCode>);
const std::size_t kPosRingLast = PositionOf(&GetRingLast);
const std::size_t kPosRingColumn = PositionOf(&GetRingColumn);
const std::size_t kPosRingWideColumn = PositionOf(&GetRingWideColumn);
const std::size_t kPosConnectRingLine = PositionOf(&GetConnectRingLine);
const std::size_t kPosUseTapi = PositionOf(&GetUseTapi);
const std::size_t kPosTelnet = PositionOf(&GetTelnet);

}  // namespace

// ---- The values of one file -------------------------------------------------------------------------------

struct TermFileAccessPoint {
    // The four numbers stay unsigned as read. CheckAccessPointsAndKeys then needs only an upper
    // bound, since a negative number in the file appears here as a very large one.
    uint32_t compression = 0;
    uint32_t errorCorrection = 0;
    uint32_t loginCommand = 0;
    uint32_t dialOrder = 0;
    std::string name;
    std::string number;
    std::string areaCode;
    std::string country;
    std::string host;
};

// A key as the file gives it. Both formats are read into 32-bit values here, although the document
// keeps the command in 16 bits; the check for 0xFFFF comes before the narrowing in
// ApplyTerminalFile.
struct TermFileKey {
    uint32_t kind = FKEY_NONE;
    uint32_t command = 0;
    std::string text;
    std::string label;
};

// Everything a file gives, read before any of it reaches the document. Settings the file does not hold
// (an older format's, a short integer count's) keep the document's values.
struct TermFileValues {
    TermFileValues() = default;
    // Not copyable, so the password in it is not duplicated by accident; the destructor wipes the
    // one copy on every way out, exceptions included.
    TermFileValues(const TermFileValues&) = delete;
    TermFileValues& operator=(const TermFileValues&) = delete;
    ~TermFileValues() { WipeString(password); }

    // The version read from the header, or 0 once ReadOldFormat has taken over.
    uint32_t version = kVersion;

    std::string password;
    std::string userId;
    bool protect = false;
    // Raw 32-bit values in the order of kIntegers. They reach the document only through the
    // setters of the table.
    std::array<uint32_t, kIntegerCount> ints{};
    std::string logName;
    std::string quoteMark;
    std::string loginMacro;
    std::string telnetService;
    std::string rasEntry;
    std::array<TermFileAccessPoint, kAccessPointCount> ap;
    std::array<std::string, kLoginCommandCount> loginCommand;
    // Keys lie group after group, kFunctionKeysPerGroup to a group, so key k of group g is at g *
    // kFunctionKeysPerGroup + k.
    std::array<TermFileKey, kFunctionKeyCount> keys;
    std::array<std::string, kTriggerCount> trigger;

    // The ring, from its oldest line: ringLines lines of 80 bytes, and of 80 wide cells (either may be
    // missing: empty).
    int ringLines = 0;
    std::vector<char> narrowRing;
    std::vector<char16_t> wideRing;

    // The screen of a screen emulation, as whole planes (cells the file does not give are blank).
    bool hasScreen = false;
    // Says which text plane counts: wide when true, chars when false. The other one keeps its
    // blanks and is not applied.
    bool wideScreen = false;
    int rows = kDefaultScreenRows;
    int columns = kDefaultScreenColumns;
    int cursorRow = 0;
    int cursorCol = 0;
    // The planes have kPlaneCells cells whatever the screen size; row r starts at r *
    // kPlaneStride. They match the screen's own planes and are copied there in one piece.
    std::vector<char> chars;
    std::vector<char16_t> wide;
    std::vector<uint8_t> attrs;
    std::vector<uint8_t> fontClasses;

    // 0 means no stored device.
    uint32_t tapiId = 0;
    std::vector<uint8_t> tapiConfig;

    uint32_t Int(std::size_t pos) const { return ints[pos]; }
    // These questions are answered from the values being read, not from the document, which still
    // has its old emulation and Kanji code at this point. They mean something only once
    // CheckIntegers has run.
    bool IsUtf8() const { return ints[kPosKanjiCode] == KANJI_UTF8; }
    bool IsScreenEmulation() const { return ints[kPosEmulation] != EMU_TTY; }
};

namespace {

// ---- Reading ---------------------------------------------------------------------------------------------

void CaptureSettings(const CKvlDoc& doc, TermFileValues& v) {
    // Fills the values with what the document has now, so that fields a file leaves out keep their
    // settings when everything is written back. The password, the user name and the ring lines are
    // not taken, because both formats supply them.
    v.protect = doc.m_bProtectFile;
    // The ring positions are captured with the rest. They describe the document's present ring, so
    // the readers must replace them, or set them to 0, before CheckRingPositions compares them
    // with the lines of the file.
    for (std::size_t i = 0; i < kIntegers.size(); ++i) v.ints[i] = kIntegers[i].get(doc);
    v.logName = doc.m_strLogName;
    v.quoteMark = doc.m_strQuoteMark;
    v.loginMacro = doc.m_strLoginMacro;
    v.telnetService = doc.m_strTelnetService;
    v.rasEntry = doc.m_strRasEntry;
    for (std::size_t i = 0; i < v.ap.size(); ++i) {
        TermFileAccessPoint& ap = v.ap[i];
        ap.compression = static_cast<uint32_t>(doc.m_anApCompression[i]);
        ap.errorCorrection = static_cast<uint32_t>(doc.m_anApErrorCorrection[i]);
        ap.loginCommand = static_cast<uint32_t>(doc.m_anApLoginCommand[i]);
        ap.dialOrder = static_cast<uint32_t>(doc.m_anDialOrder[i]);
        ap.name = doc.m_astrApName[i];
        ap.number = doc.m_astrApNumber[i];
        ap.areaCode = doc.m_astrApAreaCode[i];
        ap.country = doc.m_astrApCountry[i];
        ap.host = doc.m_astrApHost[i];
    }
    v.loginCommand = doc.m_astrLoginCommand;
    for (std::size_t i = 0; i < v.keys.size(); ++i) {
        v.keys[i].kind = static_cast<uint32_t>(doc.m_anFuncKind[i]);
        v.keys[i].command = doc.m_awFuncCommand[i];
        v.keys[i].text = doc.m_astrFuncString[i];
        v.keys[i].label = doc.m_astrFuncLabel[i];
    }
    v.trigger = doc.m_astrTrigger;
    v.rows = doc.Screen().ScreenRows();
    v.columns = doc.Screen().ScreenColumns();
    v.tapiId = doc.m_dwTapiPermanentId;
    if (doc.m_pTapiConfig && doc.m_nTapiConfigSize > 0)
        v.tapiConfig.assign(doc.m_pTapiConfig.get(), doc.m_pTapiConfig.get() + doc.m_nTapiConfigSize);
}

// Every integer within what a writer can have stored; flags become 0 or 1. The ring positions are
// checked with the ring.
void CheckIntegers(TermFileValues& v) {
    // Runs over the whole table, including values that were captured and not read. It changes only
    // flags and otherwise either accepts or throws. ReadOldFormat calls it twice, since its
    // extension brings in new raw values after the first pass.
    for (std::size_t i = 0; i < kIntegers.size(); ++i) {
        const IntSlot& slot = kIntegers[i];
        uint32_t& value = v.ints[i];
        const auto signedValue = static_cast<int32_t>(value);
        switch (slot.kind) {
            case IntKind::kFlag:
                value = value != 0 ? 1 : 0;
                break;
            case IntKind::kWord:
                if (value > 0xFFFF) Damaged("a 16-bit setting out of range");
                break;
            case IntKind::kIndex:
                // The comparison is signed, so a stored 0xFFFFFFFF is -1 and fails a lower bound
                // of 0 instead of passing as a large index.
                if (signedValue < slot.lo || signedValue > slot.hi) Damaged("a setting out of its range");
                break;
            case IntKind::kProtocol:
                // PROT_ASK is tested first because it is a valid answer whatever its number is;
                // every other value has to be an index from 0 to hi, and the unsigned comparison
                // also catches negative ones.
                if (value != PROT_ASK && value > static_cast<uint32_t>(slot.hi))
                    Damaged("an unknown protocol");
                break;
            case IntKind::kRing:
                if (signedValue < slot.lo || signedValue > slot.hi)
                    Damaged("a ring position out of the ring");
                break;
            case IntKind::kNumber:
            case IntKind::kChar:
                break;
        }
    }
}

// The stored ring positions must point into the lines the file holds.
void CheckRingPositions(const TermFileValues& v) {
    // Needs ringLines and both positions in place, and relies on CheckIntegers having refused
    // negative ones. With 100 stored lines the last line may be 0 to 99, and the connection's line
    // may be anything from 0 to that last line.
    const auto last = static_cast<int>(v.Int(kPosRingLast));
    if (last > v.ringLines - 1) Damaged("the ring's last line is past its stored lines");
    if (static_cast<int>(v.Int(kPosConnectRingLine)) > last)
        Damaged("the connection's first line is past the ring");
}

void CheckAccessPointsAndKeys(const TermFileValues& v) {
    for (const TermFileAccessPoint& ap : v.ap) {
        // loginCommand may be equal to the number of commands while dialOrder must stay below the
        // number of access points, so the first takes one value more than a plain zero-based index
        // would.
        if (ap.compression > 1 || ap.errorCorrection > 3 || ap.loginCommand > kLoginCommandCount ||
            ap.dialOrder >= kAccessPointCount)
            Damaged("an access point value out of range");
    }
    for (const TermFileKey& key : v.keys) {
        if (key.kind > FKEY_MACRO || key.command > 0xFFFF) Damaged("a function key out of range");
    }
}

// A number that holds a '.' is a host name: files from before the host field kept it there.
void MoveDottedNumbersToHosts(TermFileValues& v) {
    // Callers run this once all the numbers are in. An entry without a dot keeps the host it had,
    // which for these files is the document's present one. For a dotted entry the number is
    // emptied explicitly, because a moved-from string has no defined content.
    for (TermFileAccessPoint& ap : v.ap) {
        if (ap.number.find('.') == std::string::npos) continue;
        ap.host = std::move(ap.number);
        ap.number.clear();
    }
}

void RebuildPassword(const std::array<uint8_t, kPasswordPieces>& pieces, std::string& password) {
    // Joins four two-bit pieces to a byte, lowest bits first: the pieces 1, 0, 0, 1 give 1 + 64 =
    // 65, the letter A. The first byte that comes out as 0 ends the password, so shorter ones need
    // no stored length.
    WipeString(password);
    // Room for the longest password is taken in advance, so that appending does not move the
    // string and leave a partial copy behind in released memory.
    password.reserve(kPasswordChars);
    for (int c = 0; c < kPasswordChars; ++c) {
        unsigned byte = 0;
        for (int k = 0; k < 4; ++k)
            byte |= static_cast<unsigned>(pieces[static_cast<std::size_t>(c * 4 + k)]) << (2 * k);
        if (byte == 0) break;
        password.push_back(static_cast<char>(byte));
    }
}

void ReadPasswordBlock(platform::ArchiveReader& in, TermFileValues& v) {
    // kPasswordLayout gives, for each stored value in turn, the piece it belongs to or a number
    // from kPasswordPieces up for a filler. Writer and reader walk the same table, so it alone
    // defines the scattering.
    std::array<uint8_t, kPasswordPieces> pieces{};
    bool bad = false;
    for (const uint8_t slot : kPasswordLayout) {
        const uint32_t value = in.ReadU32();
        // The fillers are drawn afresh from the password once it is in place.
        if (slot >= kPasswordPieces) continue;
        // A bad piece is only noted here. The loop goes on to the end, so the exception can wait
        // until the pieces have been wiped.
        if (value > 3) bad = true;
        pieces[slot] = static_cast<uint8_t>(value & 3);
    }
    if (!bad) RebuildPassword(pieces, v.password);
    // Has to come before the throw below, which would otherwise leave the pieces of the password
    // on the stack.
    WipeBytes(pieces.data(), pieces.size());
    if (bad) Damaged("a password piece out of range");
}

void ReadProtectionMarker(platform::ArchiveReader& in, TermFileValues& v) {
    // Only the low byte of the sum decides. The 32-bit addition may wrap without harm, since 2 to
    // the 32nd is a multiple of 256.
    uint32_t sum = 0;
    for (int i = 0; i < kMarkerDwords; ++i) sum += in.ReadU32();
    v.protect = (sum & 0xFF) != kUnprotectedCheck;
}

// `count` lines of the ring at once; the bytes are checked to be there before anything is allocated.
void ReadNarrowLines(platform::ArchiveReader& in, int count, std::vector<char>& lines) {
    // Callers must limit `count` first; it is multiplied by the line length without a check.
    const auto bytes = in.ReadBytes(static_cast<std::size_t>(count) * kRingLineBytes);
    lines.assign(bytes.begin(), bytes.end());
}

// UTF-16 cells from little-endian bytes, `count` bytes from `bytes` into cells from byte offset `at`.
void PutWideBytes(std::span<const uint8_t> bytes, char16_t* cells, std::size_t at) {
    // Works in bytes so that a cell can be filled in two separate calls. With 81 columns the
    // screen section brings bytes 0 to 80, which ends on the low half of cell 40; the trailer then
    // goes on at byte 81 and completes that cell. Each write keeps the other half, and the result
    // does not depend on the machine's byte order.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t byte = at + i;
        char16_t& cell = cells[byte / 2];
        if (byte % 2 == 0)
            cell = static_cast<char16_t>((cell & 0xFF00) | bytes[i]);
        else
            cell = static_cast<char16_t>((cell & 0x00FF) | (bytes[i] << 8));
    }
}

void ReadScreenPlanes(platform::ArchiveReader& in, TermFileValues& v, bool toWide, bool fontClasses) {
    // v.rows and v.columns must be limited to the screen's bounds before this is called, since
    // they size every read and copy below. The order of the reads is the order in the file: all
    // the text rows, all the attribute rows, then the font classes if there are any.
    v.hasScreen = true;
    v.wideScreen = toWide;
    // Whole planes with their blank cells: what the file does not give stays blank.
    v.chars.assign(kPlaneCells, kBlankChar);
    v.wide.assign(kPlaneCells, kBlankWide);
    v.attrs.assign(kPlaneCells, kBlankAttr);
    v.fontClasses.assign(kPlaneCells, kBlankFontClass);
    const auto columns = static_cast<std::size_t>(v.columns);
    for (int row = 0; row < v.rows; ++row) {
        // One byte per column is read for wide text too, which is only the first half of each row:
        // an 80-column row brings 80 bytes, or 40 cells. The remaining 40 cells stay blank unless
        // the trailer supplies them.
        const auto bytes = in.ReadBytes(columns);
        const std::size_t at = static_cast<std::size_t>(row) * kPlaneStride;
        if (toWide)
            PutWideBytes(bytes, v.wide.data() + at, 0);
        else
            std::memcpy(v.chars.data() + at, bytes.data(), columns);
    }
    for (int row = 0; row < v.rows; ++row) {
        const auto bytes = in.ReadBytes(columns);
        std::memcpy(v.attrs.data() + static_cast<std::size_t>(row) * kPlaneStride, bytes.data(), columns);
    }
    // Only the colours' bits mean anything; the others would be taken for colours that do not exist.
    for (uint8_t& attr : v.attrs) attr &= kAttrForegroundMask | kAttrBackgroundMask;
    // The older format and versions below 4 have no such plane; the blank classes assigned above
    // then stand.
    if (!fontClasses) return;
    for (int row = 0; row < v.rows; ++row) {
        const auto bytes = in.ReadBytes(columns);
        std::memcpy(v.fontClasses.data() + static_cast<std::size_t>(row) * kPlaneStride, bytes.data(),
                    columns);
    }
}

int ScreenRowsFrom(int32_t stored) {
    // A row count outside the limits is replaced and not treated as damage, and the planes are
    // then read with the replaced count.
    return stored < kMinScreenRows || stored > kMaxScreenRows ? kDefaultScreenRows : stored;
}

// The region becomes the whole screen, so the cursor row is limited to the screen.
void SetStoredCursor(TermFileValues& v, int32_t row, int32_t col) {
    // v.rows must be set already. On 24 rows a stored row of 30 becomes 23 and a negative one
    // becomes 0; the column is limited only to the widest possible screen here.
    v.cursorRow = std::clamp<int32_t>(row, 0, v.rows - 1);
    v.cursorCol = std::clamp<int32_t>(col, 0, kMaxCursorColumn);
}

// The trailer of a UTF-8 terminal; anything that does not hold together leaves the values as the plain
// fields gave them.
void ReadTrailer(platform::ArchiveReader& in, TermFileValues& v) {
    // Marker, length and checksum take 4 bytes each, so fewer than 12 bytes cannot be a trailer
    // even with an empty body.
    if (!v.IsUtf8() || in.Remaining() < 12) return;
    // The contents are gathered here first and moved into v only after every section has been
    // accepted, so an early return leaves v untouched. The spans in screenRest point into the
    // input and are used before it goes away.
    std::vector<char> narrow;
    std::vector<std::pair<std::size_t, std::span<const uint8_t>>> screenRest;
    try {
        if (in.ReadU32() != kTrailerMarker) return;
        const uint32_t length = in.ReadU32();
        // The first test keeps the subtraction from wrapping below zero; together they make sure
        // that the body and the checksum behind it are both there.
        if (in.Remaining() < 4 || length > in.Remaining() - 4) return;
        const auto body = in.ReadBytes(length);
        const uint32_t crc = in.ReadU32();
        // CRC-32 with all bits set at the start and inverted at the end, the same form
        // WriteTrailer uses. It is compared before any section is interpreted.
        if ((Crc32Update(0xFFFFFFFF, body.data(), body.size()) ^ 0xFFFFFFFF) != crc) return;
        platform::ArchiveReader sections(body);
        bool haveNarrow = false;
        bool haveScreen = false;
        while (!sections.AtEnd()) {
            const uint32_t tag = sections.ReadU32();
            const uint32_t size = sections.ReadU32();
            // Each section gets a reader limited to its own bytes, so a wrong size inside it
            // cannot run into the next section. It also means that the outer reader is past the
            // section already when the loop continues.
            platform::ArchiveReader section(sections.ReadBytes(size));
            if (tag == kTrailerNarrowRing) {
                // A second ring section, or one with a different number of lines than the main
                // part of the file, makes the whole trailer void: the two texts of the ring must
                // describe the same lines.
                if (haveNarrow || section.ReadU32() != static_cast<uint32_t>(v.ringLines)) return;
                ReadNarrowLines(section, v.ringLines, narrow);
                haveNarrow = true;
            } else if (tag == kTrailerWideScreenRest) {
                if (haveScreen || !v.hasScreen || !v.wideScreen) return;
                // The size must be the one already settled for the screen, after any correction of
                // it; otherwise these bytes would land in the wrong rows.
                if (section.ReadU32() != static_cast<uint32_t>(v.rows) ||
                    section.ReadU32() != static_cast<uint32_t>(v.columns))
                    return;
                for (int row = 0; row < v.rows; ++row)
                    screenRest.emplace_back(static_cast<std::size_t>(row) * kPlaneStride,
                                            section.ReadBytes(static_cast<std::size_t>(v.columns)));
                haveScreen = true;
            } else {
                continue;  // a later writer's: stepped over
            }
            // Bytes left over in a known section count as a mismatch, like missing ones.
            if (!section.AtEnd()) return;
        }
    } catch (const platform::ArchiveError&) {
        return;
    }
    if (!narrow.empty()) v.narrowRing = std::move(narrow);
    // Starts at byte offset v.columns of each row, exactly where the screen section stopped.
    for (const auto& [at, bytes] : screenRest)
        PutWideBytes(bytes, v.wide.data() + at, static_cast<std::size_t>(v.columns));
}

void ReadCurrentFormat(platform::ArchiveReader& in, TermFileValues& v) {
    // A short integer count leaves the wide column at its default.
    v.ints[kPosRingWideColumn] = 0;
    // The calls and reads below follow the file byte for byte, so their order cannot be changed.
    // Checks are placed where later code first depends on the values.
    ReadPasswordBlock(in, v);
    ReadProtectionMarker(in, v);
    v.userId = in.ReadString();

    const uint32_t integers = in.ReadU32();
    // At least kAlwaysReadIntegers are read even if the count says less, and values past the table
    // are read and dropped to stay in step with the file. A count of 60 still reads 70; 75 reads
    // 75 and the last five settings keep their values; 90 reads 90 and ignores ten.
    for (uint32_t i = 0; i < std::max(integers, kAlwaysReadIntegers); ++i) {
        const uint32_t value = in.ReadU32();
        if (i < kIntegerCount) v.ints[i] = value;
    }
    // Must come before the ring and the screen are read: the Kanji code and the emulation decide
    // how the rest of the file is laid out.
    CheckIntegers(v);
    const uint32_t strings = in.ReadU32();
    // The same rule as for the integers: a count of 4 leaves the fifth string as the document has
    // it, and strings past the fifth are read and dropped.
    for (uint32_t i = 0; i < std::max(strings, kAlwaysReadStrings); ++i) {
        std::string s = in.ReadString();
        switch (i) {
            case 0:
                v.logName = std::move(s);
                break;
            case 1:
                v.quoteMark = std::move(s);
                break;
            case 2:
                v.loginMacro = std::move(s);
                break;
            case 3:
                v.telnetService = std::move(s);
                break;
            case 4:
                v.rasEntry = std::move(s);
                break;
            default:
                break;
        }
    }

    for (TermFileAccessPoint& ap : v.ap) {
        ap.compression = in.ReadU32();
        ap.errorCorrection = in.ReadU32();
        ap.loginCommand = in.ReadU32();
        ap.dialOrder = in.ReadU32();
        ap.name = in.ReadString();
        ap.number = in.ReadString();
        ap.areaCode = in.ReadString();
        ap.country = in.ReadString();
        // Below version 2 there is no host field to read. The host keeps its captured value until
        // MoveDottedNumbersToHosts has looked at the number.
        if (v.version >= 2) ap.host = in.ReadString();
    }
    if (v.version < 2) MoveDottedNumbersToHosts(v);
    for (std::string& command : v.loginCommand) command = in.ReadString();
    for (TermFileKey& key : v.keys) {
        key.kind = in.ReadU32();
        key.command = in.ReadU32();
        key.text = in.ReadString();
        key.label = in.ReadString();
    }
    CheckAccessPointsAndKeys(v);
    for (std::string& trigger : v.trigger) trigger = in.ReadString();

    const uint32_t lines = in.ReadU32();
    // Tested before the count is multiplied or narrowed to int. At least one line is required, so
    // that a last line of 0 has something to point at.
    if (lines < 1 || lines > kRingLineCount) Damaged("a ring line count out of the ring");
    v.ringLines = static_cast<int>(lines);
    // From version 5 a UTF-8 file stores the ring as wide cells here and its narrow text in the
    // trailer. UTF-8 files of versions below 5, and files in other codes, have narrow lines here,
    // and the wide ring stays empty.
    if (v.IsUtf8() && v.version >= 5) {
        const auto bytes = in.ReadBytes(static_cast<std::size_t>(lines) * kRingLineWideBytes);
        // The vector counts cells while the bytes read are twice as many, hence the two different
        // line lengths in these lines.
        v.wideRing.assign(static_cast<std::size_t>(lines) * kRingLineBytes, u'\0');
        PutWideBytes(bytes, v.wideRing.data(), 0);
    } else {
        ReadNarrowLines(in, v.ringLines, v.narrowRing);
    }
    // Possible only now that ringLines is known; CheckIntegers could compare the positions only
    // with the capacity of the ring.
    CheckRingPositions(v);
    in.ReadU32();  // the separator

    if (v.IsScreenEmulation()) {
        // The four numbers are taken as signed, so that a negative one counts as too small and is
        // corrected instead of passing as a huge positive number.
        const auto rows = static_cast<int32_t>(in.ReadU32());
        int32_t columns = kDefaultScreenColumns;
        // Below version 3 no width is stored and the default stands. Reading one anyway would take
        // the cursor row for it and shift everything after.
        if (v.version >= 3) columns = static_cast<int32_t>(in.ReadU32());
        const auto cursorRow = static_cast<int32_t>(in.ReadU32());
        const auto cursorCol = static_cast<int32_t>(in.ReadU32());
        v.rows = ScreenRowsFrom(rows);
        v.columns =
            columns < kMinScreenColumns || columns > kMaxScreenColumns ? kDefaultScreenColumns : columns;
        // Comes after v.rows is settled, since the cursor row is limited by it.
        SetStoredCursor(v, cursorRow, cursorCol);
        // Two features have different first versions: wide screen text begins with version 3 and
        // the font class plane with version 4. A UTF-8 file of version 3 therefore has wide text
        // and blank font classes.
        ReadScreenPlanes(in, v, v.IsUtf8() && v.version >= 3, v.version >= 4);
    }

    v.tapiId = in.ReadU32();
    const uint32_t size = in.ReadU32();
    // The limit is tested before the bytes are asked for. A size of 0 is normal and leaves the
    // configuration empty.
    if (size > kMaxTapiConfigBytes) Damaged("a telephony configuration larger than any device's");
    const auto config = in.ReadBytes(size);
    v.tapiConfig.assign(config.begin(), config.end());

    // Last, because its sections are compared with ringLines, the screen size and the kind of
    // screen read above.
    ReadTrailer(in, v);
}

// ---- The older format ------------------------------------------------------------------------------------

bool Bit(uint32_t word, int bit) {
    return ((word >> bit) & 1) != 0;
}

uint32_t OldSpeed(uint16_t stored) {
    // Values 0 to 9 are positions in this list and anything larger is the speed itself: 5 gives
    // 9600, while a stored 300 stays 300.
    static constexpr uint16_t kSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600};
    return stored < std::size(kSpeeds) ? kSpeeds[stored] : stored;
}

uint32_t OldProtocol(uint16_t stored) {
    // Translates the older format's protocol numbers to today's indexes, for example 2 to 9 and
    // 129 to 2. A number not listed becomes protocol 0 and does not count as damage.
    switch (stored) {
        case 0:
            return PROT_ASK;
        case 1:
            return 1;
        case 2:
            return 9;
        case 3:
            return 10;
        case 4:
            return 5;
        case 5:
            return 7;
        case 6:
            return 8;
        case 9:
            return 11;
        case 129:
            return 2;
        case 130:
            return 3;
        case 131:
            return 4;
        case 132:
            return 6;
        default:
            return 0;
    }
}

// Lets the older reader name a stored value by the document member it ends up in. The position is
// looked up on first use and kept. What is written through the reference is raw and goes unchecked
// until CheckIntegers runs.
template <auto M>
uint32_t& Slot(TermFileValues& v) {
    static const std::size_t pos = PositionOf(&Get<M>);
    return v.ints[pos];
}
template <auto M, std::size_t I>
uint32_t& SlotAt(TermFileValues& v) {
    static const std::size_t pos = PositionOf(&GetAt<M, I>);
    return v.ints[pos];
}

// The older format's optional extension, all or nothing: a file that ends before it or inside it loads
// without it.
struct OldExtension {
    bool present = false;
    // Holds the first seven integers only; intCount keeps the file's own count, which can be
    // smaller or larger, so users have to limit by both.
    std::array<uint32_t, 7> ints{};
    uint32_t intCount = 0;
    std::vector<char> olderLines;  // newest first, as stored
    uint32_t keyCount = 0;
    std::vector<TermFileKey> keys;  // group 0 from F13, then group 1 from F13
    bool tapi = false;
    uint32_t tapiId = 0;
    std::vector<uint8_t> tapiConfig;
};

void ReadOldExtension(platform::ArchiveReader& in, OldExtension& ext) {
    try {
        // Everything is read into a local copy and moved to `ext` at the end, so a file that stops
        // halfway leaves `ext` empty. The Damaged calls are not caught here: a count or size
        // beyond the limits still refuses the whole file.
        if (in.Remaining() < 4 || in.ReadU32() != kOldExtensionMarker) return;
        const uint32_t ints = in.ReadU32();
        const uint32_t strings = in.ReadU32();
        const uint32_t older = in.ReadU32();
        const uint32_t keys = in.ReadU32();
        OldExtension read;
        read.intCount = ints;
        for (uint32_t i = 0; i < ints; ++i) {
            const uint32_t value = in.ReadU32();
            if (i < read.ints.size()) read.ints[i] = value;
        }
        for (uint32_t i = 0; i < strings; ++i) in.ReadString();
        // The older lines are put in front of the kOldRingLines of the main part, so only the
        // remaining room of the ring is allowed for them. The test also limits the size of the
        // read that follows.
        if (older > static_cast<uint32_t>(kRingLineCount - kOldRingLines))
            Damaged("more older ring lines than the ring holds");
        ReadNarrowLines(in, static_cast<int>(older), read.olderLines);
        read.keyCount = keys;
        for (int group = 0; group < kFunctionKeyGroups; ++group) {
            for (uint32_t k = 0; k < keys; ++k) {
                TermFileKey key;
                key.kind = in.ReadU32();
                key.command = in.ReadU32();
                key.text = in.ReadString();
                key.label = in.ReadString();
                // Keys past F15 have no place in the terminal: read and dropped.
                if (k < static_cast<uint32_t>(kFunctionKeysPerGroup - 12))
                    read.keys.push_back(std::move(key));
            }
        }
        read.present = true;
        ext = std::move(read);
    } catch (const platform::ArchiveError&) {
        return;
    }
    // Reached only with the first part accepted. The device block stands on its own: if its marker
    // is missing or it is cut short, the extension already stored in `ext` stays valid without it.
    try {
        if (in.Remaining() < 4 || in.ReadU32() != kOldTapiMarker) return;
        const uint32_t id = in.ReadU32();
        const uint32_t size = in.ReadU32();
        if (size > kMaxTapiConfigBytes) Damaged("a telephony configuration larger than any device's");
        const auto config = in.ReadBytes(size);
        // Set only after the configuration has been read in full, so a cut block does not replace
        // the device the document has.
        ext.tapi = true;
        ext.tapiId = id;
        ext.tapiConfig.assign(config.begin(), config.end());
    } catch (const platform::ArchiveError&) {
    }
}

void ReadOldFormat(platform::ArchiveReader& in, TermFileValues& v, uint16_t speed) {
    // `speed` is the file's first word, which the caller has consumed to tell the two formats
    // apart. All reads below follow the fixed order of the older layout, where the eight access
    // points are split into two halves stored far apart.
    v.version = 0;
    // The older ring has no wide text, and no connection line outside its extension.
    v.ints[kPosRingWideColumn] = 0;
    v.ints[kPosConnectRingLine] = 0;
    Slot<&D::m_wSpeed>(v) = OldSpeed(speed);
    Slot<&D::m_wDataBits>(v) = in.ReadU16();
    const uint16_t stopBits = in.ReadU16();
    // A stored 1 becomes 0; 0 and 2 stay as they are, and anything higher fails the range check
    // later.
    Slot<&D::m_wStopBits>(v) = stopBits == 1 ? 0 : stopBits;
    Slot<&D::m_wParity>(v) = in.ReadU16();
    Slot<&D::m_wFlowControl>(v) = in.ReadU16();
    for (int i = 0; i < 4; ++i) v.ap[static_cast<std::size_t>(i)].loginCommand = in.ReadU16();
    v.ints[kPosRingLast] = in.ReadU16();
    v.ints[kPosRingColumn] = in.ReadU16();
    in.ReadU16();  // the ring top: the lines are stored from line 0

    const uint16_t flags = in.ReadU16();
    Slot<&D::m_bRedial>(v) = Bit(flags, 0);
    Slot<&D::m_bWideDeleteBs2>(v) = Bit(flags, 1);
    Slot<&D::m_bWordWrap>(v) = Bit(flags, 2);
    Slot<&D::m_bKinsoku>(v) = Bit(flags, 3);
    Slot<&D::m_bNoSplitWordWrap>(v) = Bit(flags, 4);
    SlotAt<&D::m_abTriggerAsk, 0>(v) = Bit(flags, 6);
    Slot<&D::m_bRunLoginMacro>(v) = Bit(flags, 7);
    SlotAt<&D::m_abTriggerAsk, 1>(v) = Bit(flags, 8);
    SlotAt<&D::m_abTriggerAsk, 2>(v) = Bit(flags, 9);
    // Two bits, so the emulation is 0 to 3 before CheckIntegers compares it with the known ones.
    v.ints[kPosEmulation] = (flags >> 12) & 3;
    Slot<&D::m_bArrowSendsCtrl>(v) = Bit(flags, 14);
    Slot<&D::m_bEscSendsCtrl>(v) = Bit(flags, 15);

    Slot<&D::m_nMaxWaitSeconds>(v) = in.ReadU16();
    Slot<&D::m_nLogMode>(v) = in.ReadU16();
    const uint16_t modem = in.ReadU16();
    Slot<&D::m_bAutoLineBreak>(v) = Bit(modem, 0);
    // Bit 0 is the line-break flag and the rest is a combined profile number. A word of 21 has the
    // flag set and the number 10, which gives profile index (10 - 1) & 3 = 1 and, because bit 3 of
    // 10 is set, the telephony flag.
    const unsigned profile = modem >> 1;
    if (profile >= 1 && profile <= 12) {
        Slot<&D::m_nModemProfile>(v) = (profile - 1) & 3;
        Slot<&D::m_bSaveModemProfile>(v) = 1;
        v.ints[kPosUseTapi] = Bit(profile, 3);
    } else {
        // Without a usable number only this flag is cleared; the profile index and the telephony
        // flag keep the document's values.
        Slot<&D::m_bSaveModemProfile>(v) = 0;
    }
    Slot<&D::m_nLineWidth>(v) = std::max<uint16_t>(in.ReadU16(), 16);
    const uint16_t wait = in.ReadU16();
    Slot<&D::m_bWaitForChar>(v) = Bit(wait, 0);
    // Three bits in the middle of the word: bit 0 is the wait flag just above, bits 1 to 3 are the
    // Kanji code, and the bits from 8 up hold one compression flag per access point.
    v.ints[kPosKanjiCode] = (wait >> 1) & 7;
    for (int i = 0; i < kAccessPointCount; ++i)
        v.ap[static_cast<std::size_t>(i)].compression = Bit(wait, 8 + i);
    Slot<&D::m_chWaitChar>(v) = in.ReadU16() & 0xFF;
    const uint16_t actions = in.ReadU16();
    // Two settings share a word, the archive action in the low byte and the same-name action in
    // the high byte: 0x0102 means 2 and 1.
    Slot<&D::m_nArchiveAction>(v) = actions & 0xFF;
    Slot<&D::m_nSameNameAction>(v) = actions >> 8;
    const uint16_t correction = in.ReadU16();
    // Two bits per access point, the first one lowest. A word of 9 gives 1 to the first point and
    // 2 to the second; the mask keeps each value within the 0 to 3 that the later check allows.
    for (int i = 0; i < kAccessPointCount; ++i)
        v.ap[static_cast<std::size_t>(i)].errorCorrection = (correction >> (2 * i)) & 3;
    Slot<&D::m_nDownloadProtocol>(v) = OldProtocol(in.ReadU16());
    Slot<&D::m_nUploadProtocol>(v) = OldProtocol(in.ReadU16());

    const uint16_t options = in.ReadU16();
    Slot<&D::m_bAutoProtocol>(v) = Bit(options, 0);
    Slot<&D::m_bSwapBsDel>(v) = Bit(options, 1);
    Slot<&D::m_bCrLfGlitch>(v) = Bit(options, 2);
    Slot<&D::m_bSiSo>(v) = Bit(options, 3);
    Slot<&D::m_bLogFaithful>(v) = Bit(options, 4);
    Slot<&D::m_bAppCursorSetting>(v) = Bit(options, 5);
    Slot<&D::m_bAppKeypadSetting>(v) = Bit(options, 6);
    Slot<&D::m_bTextSendFollowText>(v) = Bit(options, 7);
    Slot<&D::m_bKeepFileTime>(v) = Bit(options, 8);
    Slot<&D::m_bLogSkipAppKeypad>(v) = Bit(options, 9);
    Slot<&D::m_bEscapeAllCtrl>(v) = Bit(options, 10);
    Slot<&D::m_bExternalTool>(v) = Bit(options, 11);
    v.ints[kPosTelnet] = Bit(options, 12);
    // Telnet wins over telephony. This has to follow the profile word above, which may have set
    // the telephony flag.
    if (Bit(options, 12)) v.ints[kPosUseTapi] = 0;
    Slot<&D::m_bLogDeleteBs>(v) = Bit(options, 13);
    Slot<&D::m_bLogDeleteNul>(v) = Bit(options, 14);
    // Whole words are stored for some flags from here on. CheckIntegers turns any non-zero value
    // into 1.
    Slot<&D::m_bLocalEcho>(v) = in.ReadU16();
    for (int i = 0; i < 4; ++i) v.ap[static_cast<std::size_t>(i)].dialOrder = in.ReadU16();
    Slot<&D::m_nTotalConnectSeconds>(v) = in.ReadU32();

    for (int group = 0; group < kFunctionKeyGroups; ++group) {
        // Only twelve keys per group are stored here, but they are placed with the stride of the
        // full group. The keys after F12 keep the document's values unless the extension brings
        // them.
        for (int k = 0; k < 12; ++k) {
            TermFileKey& key = v.keys[static_cast<std::size_t>(group * kFunctionKeysPerGroup + k)];
            key.kind = in.ReadU16();
            key.command = in.ReadU16();
            key.text = in.ReadString();
            key.label = in.ReadString();
        }
    }
    for (int i = 0; i < 4; ++i) v.ap[static_cast<std::size_t>(i)].number = in.ReadString();
    for (int i = 0; i < 3; ++i) v.loginCommand[static_cast<std::size_t>(i)] = in.ReadString();
    v.userId = in.ReadString();
    WipeString(v.password);
    v.password = in.ReadString();
    v.logName = in.ReadString();
    Slot<&D::m_nDeleteAfterSend>(v) = in.ReadU16();
    Slot<&D::m_bReceiveCrLf>(v) = in.ReadU16();
    Slot<&D::m_bSendCrLf>(v) = in.ReadU16();
    const uint16_t intervals = in.ReadU16();
    // Low byte and high byte, each raised to at least 1: 0x0500 gives a redial interval of 1 and a
    // skip interval of 5.
    Slot<&D::m_nRedialInterval>(v) = std::max(intervals & 0xFF, 1);
    Slot<&D::m_nSkipInterval>(v) = std::max(intervals >> 8, 1);
    for (int i = 4; i < 8; ++i) v.ap[static_cast<std::size_t>(i)].loginCommand = in.ReadU16();
    bool earlyZero = false;
    // If one of the first four points holds order 0, a 0 among the last four cannot mean that
    // place as well, and the point takes its own index. Orders 0, 1, 2, 3 followed by four zeros
    // become 0 to 7. Without a 0 in the first half, a 0 in the second is taken as stored.
    for (int i = 0; i < 4; ++i) earlyZero = earlyZero || v.ap[static_cast<std::size_t>(i)].dialOrder == 0;
    for (int i = 4; i < 8; ++i) {
        uint32_t order = in.ReadU16();
        if (earlyZero && order == 0) order = static_cast<uint32_t>(i);
        v.ap[static_cast<std::size_t>(i)].dialOrder = order;
    }
    v.ints[PositionOf(&GetLastDisconnect)] = in.ReadU32();
    for (auto window : {&Slot<&D::m_nRecvWindow>, &Slot<&D::m_nSendWindow>}) {
        const uint16_t w = in.ReadU16();
        // 0 stands for the default of 20, and larger values are cut at 25: a stored 30 gives 25, a
        // stored 8 stays 8.
        window(v) = w == 0 ? 20 : std::min<uint16_t>(w, 25);
    }
    Slot<&D::m_nTabSpaces>(v) = in.ReadU16();
    Slot<&D::m_bNoCtrlKeySend>(v) = in.ReadU16();
    const uint16_t quoteWidth = in.ReadU16();
    // Widths below 16 are replaced by 78, not raised to 16 as the line width is.
    Slot<&D::m_nQuoteLineWidth>(v) = quoteWidth < 16 ? 78 : quoteWidth;
    const uint16_t delays = in.ReadU16();
    // The character delay is in the low byte and the line delay in the high byte, so neither can
    // exceed 255 in this format.
    Slot<&D::m_wCharDelay>(v) = delays & 0xFF;
    Slot<&D::m_wLineDelay>(v) = delays >> 8;
    v.quoteMark = in.ReadString();
    for (int i = 0; i < 4; ++i) v.ap[static_cast<std::size_t>(i)].name = in.ReadString();
    for (int i = 4; i < 8; ++i) v.ap[static_cast<std::size_t>(i)].number = in.ReadString();
    // Waits for the second half of the numbers, so that all of them are looked at in one pass.
    MoveDottedNumbersToHosts(v);
    for (int i = 4; i < 8; ++i) v.ap[static_cast<std::size_t>(i)].name = in.ReadString();
    v.loginCommand[3] = in.ReadString();
    v.trigger[0] = in.ReadString();
    v.loginMacro = in.ReadString();
    v.trigger[1] = in.ReadString();
    v.trigger[2] = in.ReadString();
    std::string service = in.ReadString();
    // An empty name is not taken over; the document's service stays.
    if (!service.empty()) v.telnetService = std::move(service);
    const std::string places = in.ReadString();
    // One string holds a line per area code and then a line per country, both in the order of the
    // access points. The index modulo kAccessPointCount picks the point, and passing that count
    // switches from area codes to countries. Points for which the text has no line keep what they
    // have.
    std::size_t start = 0;
    // The condition is <= and not <, so that an empty line after the last line break still counts
    // as a line and empties its field.
    for (int line = 0; line < 2 * kAccessPointCount && start <= places.size(); ++line) {
        std::size_t end = places.find('\n', start);
        if (end == std::string::npos) end = places.size();
        std::string text = places.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        TermFileAccessPoint& ap = v.ap[static_cast<std::size_t>(line % kAccessPointCount)];
        (line < kAccessPointCount ? ap.areaCode : ap.country) = std::move(text);
        start = end + 1;
    }
    in.ReadU16();
    in.ReadU16();

    // The emulation has to be checked before it decides below whether a screen follows, and the
    // ring position before lines are added in front of it.
    CheckIntegers(v);
    CheckAccessPointsAndKeys(v);
    if (v.Int(kPosRingLast) > kOldRingLines - 1) Damaged("the ring's last line is past its stored lines");
    // Kept aside for now: the older lines come later in the file but belong before these.
    std::vector<char> ring;
    ReadNarrowLines(in, kOldRingLines, ring);

    if (v.IsScreenEmulation()) {
        // The older format stores no width, so the default one is used for the planes as well.
        v.rows = ScreenRowsFrom(in.ReadU16());
        v.columns = kDefaultScreenColumns;
        const uint16_t cursorRow = in.ReadU16();
        const uint16_t cursorCol = in.ReadU16();
        SetStoredCursor(v, cursorRow, cursorCol);
        // Eight words with no counterpart here are passed over to reach the planes. The text is
        // then read as narrow bytes, and no font classes follow.
        in.Skip(8 * 2);
        ReadScreenPlanes(in, v, false, false);
    }

    OldExtension ext;
    ReadOldExtension(in, ext);
    if (ext.present) {
        const std::array<std::size_t, 7> positions = {
            PositionOf(&Get<&D::m_bOpenFolder>),           kPosConnectRingLine,
            PositionOf(&Get<&D::m_bIgnoreLeadBeforeCtrl>), PositionOf(&Get<&D::m_bLogPrinterControl>),
            PositionOf(&Get<&D::m_bTelnetBinary>),         PositionOf(&Get<&D::m_bWideBsOnce>),
            PositionOf(&Get<&D::m_bBreakOnBPlusAbort>)};
        // Limited both by the seven positions and by the count in the file: a file with three
        // integers changes the first three settings only.
        for (std::size_t i = 0; i < positions.size() && i < ext.intCount; ++i)
            v.ints[positions[i]] = ext.ints[i];
        for (std::size_t i = 0; i < ext.keys.size(); ++i) {
            const std::size_t group = i / (kFunctionKeysPerGroup - 12);
            const std::size_t k = 12 + i % (kFunctionKeysPerGroup - 12);
            v.keys[group * kFunctionKeysPerGroup + k] = std::move(ext.keys[i]);
        }
        if (ext.tapi) {
            v.tapiId = ext.tapiId;
            v.tapiConfig = std::move(ext.tapiConfig);
        }
        // The extension has put raw values into settings that had passed their check already,
        // flags included, so both checks run again.
        CheckIntegers(v);
        CheckAccessPointsAndKeys(v);
    }
    // The older lines go before line 0, the oldest first.
    const int older = static_cast<int>(ext.olderLines.size()) / kRingLineBytes;
    v.ringLines = kOldRingLines + older;
    v.narrowRing.clear();
    v.narrowRing.reserve(static_cast<std::size_t>(v.ringLines) * kRingLineBytes);
    for (int i = older - 1; i >= 0; --i) {
        const auto* line = ext.olderLines.data() + static_cast<std::size_t>(i) * kRingLineBytes;
        v.narrowRing.insert(v.narrowRing.end(), line, line + kRingLineBytes);
    }
    v.narrowRing.insert(v.narrowRing.end(), ring.begin(), ring.end());
    // The last line moves down with the text: with two older lines in front, a last line of 199
    // becomes 201. The comparison with the new line count comes after it.
    v.ints[kPosRingLast] += static_cast<uint32_t>(older);
    CheckRingPositions(v);
}

// ---- After the file is read ---------------------------------------------------------------------------

void AskPassword(const TermFileValues& v) {
    // Nothing is asked when the file is not protected, nor when it is protected with an empty
    // password; such a file opens directly.
    if (!v.protect || v.password.empty()) return;
    const std::string& stored = v.password;
    // The dialog gets a test function and not the password. The function refers to v, so it may be
    // used only while this call lasts.
    const FilePasswordAnswer answer = GetTerminalFileHost().AskFilePassword(
        v.userId, [&stored](std::string_view typed) { return typed == stored; });
    if (answer == FilePasswordAnswer::kMatched) return;
    // Without a dialog the user is told why the file does not open. A dialog that ended without a
    // match needs no message here, and both cases leave by the same exception.
    if (answer == FilePasswordAnswer::kNoDialog)
        GetTerminalHost().MessageBox(resources::LoadString(kIdsNoPasswordDialog), MsgButtons::Ok,
                                     MsgIcon::Exclamation);
    throw FileRefused("the file is protected by a password that was not given");
}

// A stored telephony device that is gone: said once (unless switched off), and forgotten with its
// configuration; the terminal keeps its telephony flag.
void ForgetMissingTapiDevice(TermFileValues& v) {
    // Asks the host only for a real identifier. The default host answers false, so without a
    // telephony layer the stored device is kept.
    if (v.tapiId == 0 || !GetTerminalFileHost().TapiLacksPermanentId(v.tapiId)) return;
    // Telnet takes precedence over telephony, so a Telnet terminal drops the missing device
    // without a notice.
    const bool usesTapi = v.Int(kPosTelnet) == 0 && v.Int(kPosUseTapi) != 0;
    CProfileApp* app = CProfileApp::Current();
    // With no application object there is no profile to ask, and the notice is shown; the default
    // of 1 does the same while the entry does not exist.
    const bool prompt = !app || GetProfileIntById(*app, kPromptSection, kIdPromptTapiIdNotFound, 1) != 0;
    if (prompt && usesTapi) {
        bool dontShowAgain = false;
        GetConnectHost().ShowNotice(kIdsTapiDeviceGone, dontShowAgain);
        if (dontShowAgain && app) WriteProfileBoolById(*app, kPromptSection, kIdPromptTapiIdNotFound, 0);
    }
    // Done whether or not the notice was shown: switching off the notice does not keep the device.
    v.tapiId = 0;
    v.tapiConfig.clear();
}

// ---- Writing ---------------------------------------------------------------------------------------------

void WritePasswordBlock(platform::ArchiveWriter& out, const CKvlDoc& doc) {
    // Splits each character into four pieces of two bits, lowest first, the reverse of
    // RebuildPassword: the letter A, 65, gives 1, 0, 0, 1. Characters past kPasswordChars are left
    // out, and the unused pieces stay 0, which is what ends the password when it is read.
    std::array<uint8_t, kPasswordPieces> pieces{};
    const std::string& password = doc.m_strPassword;
    const std::size_t chars = std::min<std::size_t>(password.size(), kPasswordChars);
    for (std::size_t c = 0; c < chars; ++c) {
        const auto byte = static_cast<uint8_t>(password[c]);
        for (int k = 0; k < 4; ++k) pieces[c * 4 + static_cast<std::size_t>(k)] = (byte >> (2 * k)) & 3;
    }
    for (const uint8_t slot : kPasswordLayout) {
        // The layout decides for each place whether a piece or one of the document's fillers is
        // written. The fillers come from m_anPasswordFiller, which must be filled for the current
        // password beforehand.
        if (slot < kPasswordPieces)
            out.WriteU32(pieces[slot]);
        else
            out.WriteU32(static_cast<uint32_t>(doc.m_anPasswordFiller[slot - kPasswordPieces]));
    }
    WipeBytes(pieces.data(), pieces.size());
}

void WriteProtectionMarker(platform::ArchiveWriter& out, bool protect) {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    std::array<uint32_t, kMarkerDwords> marker{};
    uint32_t sum = 0;
    // All values but the last are drawn at random; the last one then settles the low byte of the
    // sum, which is the only thing the reader looks at.
    for (int i = 0; i < kMarkerDwords - 1; ++i) sum += marker[static_cast<std::size_t>(i)] = byte(device);
    uint32_t& last = marker[kMarkerDwords - 1];
    if (protect) {
        // Drawn again while the sum happens to hit the value for an unprotected file. Only one of
        // the 256 bytes does, so a second draw is seldom needed.
        do last = byte(device);
        while (((sum + last) & 0xFF) == kUnprotectedCheck);
    } else {
        // Completes the sum to the check value. If the check were 5 and the sum so far 250, the
        // last value would be 11, since 261 & 0xFF is 5.
        last = (kUnprotectedCheck - sum) & 0xFF;
    }
    for (const uint32_t value : marker) out.WriteU32(value);
}

void WriteWideBytes(platform::ArchiveWriter& out, const char16_t* cells, std::size_t from,
                    std::size_t count) {
    // `from` and `count` are in bytes and may be odd; low halves are at even positions.
    // PutWideBytes is the exact reverse and must be changed together with this.
    for (std::size_t byte = from; byte < from + count; ++byte) {
        const char16_t cell = cells[byte / 2];
        out.WriteU8(static_cast<uint8_t>(byte % 2 == 0 ? cell & 0xFF : cell >> 8));
    }
}

void WriteTrailer(platform::ArchiveWriter& out, const CKvlDoc& doc, uint32_t lines) {
    const TermScreen& screen = doc.Screen();
    // The body is built apart because its length and checksum are written around it. The sections
    // are for UTF-8 terminals, whose main part holds the ring as wide cells only and just half of
    // each wide screen row.
    platform::ArchiveWriter body;
    body.WriteU32(kTrailerNarrowRing);
    // The size covers the line count and the lines but not the tag and the size itself: 100 lines
    // of 80 bytes make 8004. The reader refuses the trailer if it does not match exactly.
    body.WriteU32(4 + lines * kRingLineBytes);
    body.WriteU32(lines);
    for (uint32_t i = 0; i < lines; ++i)
        body.WriteBytes(std::string_view(screen.GetLineText(RingLine(static_cast<int>(i))), kRingLineBytes));
    // Without planes the main part has blank rows and there is nothing to complete; the reader
    // accepts a trailer with the ring section alone.
    if (doc.IsScreenEmulation() && screen.HasScreenPlanes()) {
        const int rows = screen.ScreenRows();
        const int columns = screen.ScreenColumns();
        body.WriteU32(kTrailerWideScreenRest);
        // Two numbers of 4 bytes and one byte per cell: 24 rows of 80 columns make 1928.
        body.WriteU32(static_cast<uint32_t>(8 + rows * columns));
        body.WriteU32(static_cast<uint32_t>(rows));
        body.WriteU32(static_cast<uint32_t>(columns));
        for (int row = 0; row < rows; ++row)
            WriteWideBytes(body, screen.RowWide(Row(row)), static_cast<std::size_t>(columns),
                           static_cast<std::size_t>(columns));
    }
    const std::string& bytes = body.Bytes();
    out.WriteU32(kTrailerMarker);
    out.WriteU32(static_cast<uint32_t>(bytes.size()));
    out.WriteBytes(bytes);
    // Over the body alone, without the marker and the length, as ReadTrailer computes it.
    out.WriteU32(Crc32Update(0xFFFFFFFF, bytes.data(), bytes.size()) ^ 0xFFFFFFFF);
}

void WriteTerminalFile(platform::ArchiveWriter& out, const CKvlDoc& doc) {
    // The first word tells a reader which format it has: the older one starts with a speed, which
    // is below the marker. The zero word and the version complete the header. Everything after it
    // must match ReadCurrentFormat field by field.
    out.WriteU16(kMarker);
    out.WriteU16(0);
    out.WriteU32(kVersion);
    WritePasswordBlock(out, doc);
    WriteProtectionMarker(out, doc.m_bProtectFile);
    out.WriteString(doc.m_strUserId);

    out.WriteU32(kIntegerCount);
    // Table order is file order, and the count before it comes from the size of the same table. A
    // setting added at the end is thus ignored by a reader that knows fewer.
    for (const IntSlot& slot : kIntegers) out.WriteU32(slot.get(doc));
    out.WriteU32(kStringCount);
    for (const std::string* s : {&doc.m_strLogName, &doc.m_strQuoteMark, &doc.m_strLoginMacro,
                                 &doc.m_strTelnetService, &doc.m_strRasEntry})
        out.WriteString(*s);

    // The order of the fields here is the one the reader uses, with the host last because versions
    // below 2 end before it.
    for (std::size_t i = 0; i < kAccessPointCount; ++i) {
        out.WriteU32(static_cast<uint32_t>(doc.m_anApCompression[i]));
        out.WriteU32(static_cast<uint32_t>(doc.m_anApErrorCorrection[i]));
        out.WriteU32(static_cast<uint32_t>(doc.m_anApLoginCommand[i]));
        out.WriteU32(static_cast<uint32_t>(doc.m_anDialOrder[i]));
        out.WriteString(doc.m_astrApName[i]);
        out.WriteString(doc.m_astrApNumber[i]);
        out.WriteString(doc.m_astrApAreaCode[i]);
        out.WriteString(doc.m_astrApCountry[i]);
        out.WriteString(doc.m_astrApHost[i]);
    }
    for (const std::string& command : doc.m_astrLoginCommand) out.WriteString(command);
    for (std::size_t i = 0; i < kFunctionKeyCount; ++i) {
        out.WriteU32(static_cast<uint32_t>(doc.m_anFuncKind[i]));
        out.WriteU32(doc.m_awFuncCommand[i]);
        out.WriteString(doc.m_astrFuncString[i]);
        out.WriteString(doc.m_astrFuncLabel[i]);
    }
    for (const std::string& trigger : doc.m_astrTrigger) out.WriteString(trigger);

    const TermScreen& screen = doc.Screen();
    // Uses the same capped value that was written among the integers, so the last line stored
    // there is the last one written here.
    const uint32_t lines = GetRingLast(doc) + 1;
    out.WriteU32(lines);
    for (uint32_t i = 0; i < lines; ++i) {
        const RingLine line(static_cast<int>(i));
        // A UTF-8 ring is written as whole wide lines, 160 bytes each; its narrow text follows in
        // the trailer.
        if (doc.IsUtf8())
            WriteWideBytes(out, screen.GetLineWideText(line), 0, kRingLineWideBytes);
        else
            out.WriteBytes(std::string_view(screen.GetLineText(line), kRingLineBytes));
    }
    out.WriteU32(kSeparator);

    if (doc.IsScreenEmulation()) {
        const int rows = screen.ScreenRows();
        const int columns = screen.ScreenColumns();
        out.WriteU32(static_cast<uint32_t>(rows));
        out.WriteU32(static_cast<uint32_t>(columns));
        out.WriteU32(static_cast<uint32_t>(screen.CursorRow()));
        out.WriteU32(static_cast<uint32_t>(screen.CursorCol()));
        const auto width = static_cast<std::size_t>(columns);
        // A terminal can have a screen emulation set and no planes yet. Blank rows of the same
        // size are written then, because the reader expects every plane for such an emulation.
        const bool planes = screen.HasScreenPlanes();
        const std::string blank(width, kBlankChar);
        for (int row = 0; row < rows; ++row) {
            if (!planes)
                out.WriteBytes(blank);
            else if (doc.IsUtf8())
                WriteWideBytes(out, screen.RowWide(Row(row)), 0, width);
            else
                out.WriteBytes(std::string_view(screen.RowChars(Row(row)), width));
        }
        for (int row = 0; row < rows; ++row) {
            if (planes)
                out.WriteBytes(std::span<const uint8_t>(screen.RowAttrs(Row(row)), width));
            else
                out.WriteBytes(std::string(width, static_cast<char>(kBlankAttr)));
        }
        for (int row = 0; row < rows; ++row) {
            if (planes)
                out.WriteBytes(std::span<const uint8_t>(screen.RowFontClasses(Row(row)), width));
            else
                out.WriteBytes(std::string(width, static_cast<char>(kBlankFontClass)));
        }
    }

    out.WriteU32(doc.m_dwTapiPermanentId);
    // The identifier above is written in any case; the configuration only when the program saves
    // it and there is one. A size of 0 tells the reader that no bytes follow.
    if (g_bSaveTapiConfig && doc.m_pTapiConfig && doc.m_nTapiConfigSize > 0) {
        out.WriteU32(static_cast<uint32_t>(doc.m_nTapiConfigSize));
        out.WriteBytes(std::span<const uint8_t>(doc.m_pTapiConfig.get(),
                                                static_cast<std::size_t>(doc.m_nTapiConfigSize)));
    } else {
        out.WriteU32(0);
    }

    // Last in the file, after everything a reader needs, and given the same line count that the
    // reader will compare it with.
    if (doc.IsUtf8()) WriteTrailer(out, doc, lines);
}

}  // namespace

// ---- Telling a file that holds a password ----------------------------------------------------------------

namespace {

// Reads up to `size` bytes from the file's position; fewer only at its end or on an error.
std::size_t ReadUpTo(platform::File& file, uint8_t* out, std::size_t size) {
    // A single read may return less than was asked for, so it goes on until the buffer is full or
    // nothing more comes.
    std::size_t got = 0;
    while (got < size) {
        const std::ptrdiff_t n = file.Read(out + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The settings an older file does not hold, at values its checks accept.
void NeutralIntegers(TermFileValues& v) {
    // CheckIntegers runs over the whole table, so settings that the older format does not store
    // need acceptable values even without a document to take them from. 0 fits everywhere except
    // in a range that begins above it, where the lower bound is used.
    for (std::size_t i = 0; i < kIntegers.size(); ++i) {
        const IntSlot& slot = kIntegers[i];
        const bool ranged = slot.kind == IntKind::kIndex || slot.kind == IntKind::kRing;
        v.ints[i] = ranged && slot.lo > 0 ? static_cast<uint32_t>(slot.lo) : 0;
    }
}

bool OldFormatPassword(const std::vector<uint8_t>& bytes, bool& ranOut) {
    // Runs the complete older reader and throws its result away except for the password. ranOut
    // sets apart "the bytes ended too soon", which may change with more bytes, from "damaged",
    // which will not. The destructor of v wipes the password found.
    ranOut = false;
    platform::ArchiveReader in{std::span<const uint8_t>(bytes)};
    TermFileValues v;
    NeutralIntegers(v);
    try {
        const uint16_t first = in.ReadU16();
        ReadOldFormat(in, v, first);
    } catch (const FileDamaged&) {
        return false;
    } catch (const platform::ArchiveError&) {
        ranOut = true;
        return false;
    }
    return !v.password.empty();
}

}  // namespace

bool TerminalFileHoldsPassword(platform::File& file) {
    // Puts the file back to its start on every return, so the caller can go on to read it from the
    // beginning.
    struct Rewind {
        platform::File& file;
        ~Rewind() { file.Seek(0, platform::File::Whence::kBegin); }
    } rewind{file};
    if (file.Seek(0, platform::File::Whence::kBegin) != 0) return false;
    const int64_t size = file.Size();
    if (size < 2) return false;

    std::vector<uint8_t> head(kMarkerOffset);
    const std::size_t got = ReadUpTo(file, head.data(), head.size());
    // Little-endian. The shift binds tighter than the |, so the second byte becomes the high half.
    const auto word = [&head](std::size_t at) { return static_cast<uint16_t>(head[at] | head[at + 1] << 8); };
    const uint16_t first = word(0);
    if (first == kMarker) {
        // Any piece of a character is a piece of the password: a cut block still gives some away.
        bool holds = false;
        if (got >= 4 && word(2) == 0) {
            for (std::size_t i = 0; i < kPasswordLayout.size(); ++i) {
                const std::size_t at = kHeaderBytes + i * 4;
                // Stops at the first place that was not read; head beyond `got` holds only the
                // zeros it was created with.
                if (at >= got) break;
                // Fillers are skipped, because they can be non-zero without any password. The low
                // byte is enough: a valid piece is 0 to 3.
                if (kPasswordLayout[i] < kPasswordPieces && (head[at] & 3) != 0) holds = true;
            }
        }
        // The piece bytes are wiped before leaving, and below as well, since the same buffer may
        // hold the start of an older file.
        WipeBytes(head.data(), head.size());
        return holds;
    }
    WipeBytes(head.data(), head.size());
    // The older format has no header: only the reader can tell such a file, and only one that holds at
    // least its back-scroll part can be one. A prefix settles most files; one the prefix does not hold
    // whole is read whole, as far as the reader would take it.
    constexpr int64_t kOldMinimumBytes = static_cast<int64_t>(kOldRingLines) * kRingLineBytes;
    constexpr std::size_t kPrefixBytes = std::size_t{1} << 20;
    // A first word above the marker belongs to neither format. The size limits keep the reader
    // from being tried on files it could not accept anyway.
    if (first > kMarker || size < kOldMinimumBytes || size > static_cast<int64_t>(platform::kArchiveMaxFileBytes))
        return false;
    std::vector<uint8_t> bytes(std::min(static_cast<std::size_t>(size), kPrefixBytes));
    if (file.Seek(0, platform::File::Whence::kBegin) != 0) return false;
    // Cut to what was really read, so that the reader meets the true end and not zeros.
    bytes.resize(ReadUpTo(file, bytes.data(), bytes.size()));
    bool ranOut = false;
    bool holds = OldFormatPassword(bytes, ranOut);
    // Only a full prefix that ended too soon is worth a second try. A file smaller than the prefix
    // has been read whole already, and damage would be found again.
    if (!holds && ranOut && bytes.size() == kPrefixBytes) {
        // Wiped before the larger assign, which moves to a new block and releases this one.
        WipeBytes(bytes.data(), bytes.size());
        bytes.assign(static_cast<std::size_t>(size), 0);
        if (file.Seek(0, platform::File::Whence::kBegin) == 0) {
            bytes.resize(ReadUpTo(file, bytes.data(), bytes.size()));
            holds = OldFormatPassword(bytes, ranOut);
        }
    }
    WipeBytes(bytes.data(), bytes.size());
    return holds;
}

// ---- The document's side ---------------------------------------------------------------------------------

FilePasswordAnswer TerminalFileHost::AskFilePassword(
    std::string_view /*userId*/, const std::function<bool(std::string_view)>& /*matches*/) {
    // With this answer AskPassword shows its message and refuses a protected file, so a program
    // that installs no dialog does not open such files unasked.
    return FilePasswordAnswer::kNoDialog;
}

bool TerminalFileHost::TapiLacksPermanentId(uint32_t /*id*/) {
    // Answers as if every stored device were present, so without a telephony layer the identifier
    // and the configuration survive opening and saving.
    return false;
}

TerminalFileHost& GetTerminalFileHost() {
    return g_fileHost ? *g_fileHost : g_defaultFileHost;
}

void SetTerminalFileHost(TerminalFileHost* host) {
    // Only the pointer is kept, so the host must outlive its installation; null brings back the
    // default.
    g_fileHost = host;
}

void CKvlDoc::Serialize(platform::ArchiveReader& in) {
    // An empty file is a new terminal: the defaults stand.
    if (in.AtEnd()) return;
    // All reading goes into v. The document changes first in ApplyTerminalFile, after everything
    // that can refuse the file.
    TermFileValues v;
    CaptureSettings(*this, v);
    TerminalHost& host = GetTerminalHost();
    // FileDamaged and ArchiveError are turned into one message and a FileRefused. A FileRefused
    // thrown inside passes through unhandled here, because the user has chosen it and needs no
    // second message.
    try {
        const uint16_t first = in.ReadU16();
        // A first word above the marker is no terminal file, one equal to it starts the current
        // format, and one below it is the speed that opens an older file.
        if (first > kMarker) Damaged("not a terminal file");
        if (first == kMarker) {
            if (in.ReadU16() != 0) Damaged("not a terminal file");
            v.version = in.ReadU32();
            // Asked before anything else of the file is interpreted. After Yes it is read by the
            // rules of the current version, where larger counts and unknown trailer sections are
            // stepped over.
            if (v.version > kVersion &&
                host.MessageBox(resources::LoadString(kIdsNewerVersion), MsgButtons::YesNo,
                                MsgIcon::Exclamation) != MsgResult::Yes)
                throw FileRefused("a newer version's file was not opened");
            ReadCurrentFormat(in, v);
        } else {
            ReadOldFormat(in, v, first);
        }
        // The telephony flag holds only while there is a telephony device to use.
        if (!host.TapiHasLineDevice()) v.ints[kPosUseTapi] = 0;
    } catch (const FileDamaged& e) {
        host.MessageBox(resources::LoadString(kIdsNotKovlinFile), MsgButtons::Ok, MsgIcon::Exclamation);
        throw FileRefused(e.what());
    } catch (const platform::ArchiveError& e) {
        host.MessageBox(resources::LoadString(kIdsNotKovlinFile), MsgButtons::Ok, MsgIcon::Exclamation);
        throw FileRefused(e.what());
    }
    // Before the device check, so that someone without the password sees no notice about the
    // terminal's device and does not change the setting for it.
    AskPassword(v);
    ForgetMissingTapiDevice(v);
    // The planes are the large allocation, so they are obtained while refusal is still possible.
    // The document's settings are unchanged if this fails.
    if (v.IsScreenEmulation() && !m_screen.HasScreenPlanes() && !m_screen.AllocScreenPlanes()) {
        host.OutOfMemory();
        throw FileRefused("no memory for the screen");
    }
    ApplyTerminalFile(v);
}

void CKvlDoc::ApplyTerminalFile(TermFileValues& v) {
    {
        // Held for the whole exchange, so that others who take the lock do not see a half-changed
        // document; it is released before the views are told to redraw.
        platform::DocumentsLocked lock;
        // The settings go first because the screen set-up further down reads them. The setters for
        // ring positions do nothing, those being applied after the lines.
        for (std::size_t i = 0; i < kIntegers.size(); ++i) kIntegers[i].set(*this, v.ints[i]);
        m_bProtectFile = v.protect;
        m_strUserId = std::move(v.userId);
        // Overwritten before the assignment, which could otherwise leave the end of a longer old
        // password in the buffer or release it as it is.
        WipeString(m_strPassword);
        // Copied and not moved, so that v still has its own copy for the destructor to wipe.
        m_strPassword = v.password;
        m_strLogName = std::move(v.logName);
        m_strQuoteMark = std::move(v.quoteMark);
        m_strLoginMacro = std::move(v.loginMacro);
        m_strTelnetService = std::move(v.telnetService);
        m_strRasEntry = std::move(v.rasEntry);
        for (std::size_t i = 0; i < kAccessPointCount; ++i) {
            TermFileAccessPoint& ap = v.ap[i];
            m_anApCompression[i] = static_cast<int>(ap.compression);
            m_anApErrorCorrection[i] = static_cast<int>(ap.errorCorrection);
            m_anApLoginCommand[i] = static_cast<int>(ap.loginCommand);
            m_anDialOrder[i] = static_cast<int>(ap.dialOrder);
            m_astrApName[i] = std::move(ap.name);
            m_astrApNumber[i] = std::move(ap.number);
            m_astrApAreaCode[i] = std::move(ap.areaCode);
            m_astrApCountry[i] = std::move(ap.country);
            m_astrApHost[i] = std::move(ap.host);
        }
        m_astrLoginCommand = std::move(v.loginCommand);
        for (std::size_t i = 0; i < kFunctionKeyCount; ++i) {
            m_anFuncKind[i] = static_cast<int>(v.keys[i].kind);
            m_awFuncCommand[i] = static_cast<uint16_t>(v.keys[i].command);
            m_astrFuncString[i] = std::move(v.keys[i].text);
            m_astrFuncLabel[i] = std::move(v.keys[i].label);
        }
        m_astrTrigger = std::move(v.trigger);
        // Progress in matching the former trigger texts means nothing for the new ones.
        m_anTriggerPos.fill(0);

        // Clears first because the file may hold fewer lines than the ring, and only one of the
        // two texts. What the file does not give stays as cleared.
        m_screen.ClearRing();
        for (int line = 0; line < v.ringLines; ++line) {
            const auto at = static_cast<std::size_t>(line) * kRingLineBytes;
            // `at` is an offset in bytes for the narrow ring and in cells for the wide one; the
            // two have the same number of elements per line.
            if (!v.narrowRing.empty())
                std::memcpy(m_screen.m_pRing.get() + at, v.narrowRing.data() + at, kRingLineBytes);
            if (!v.wideRing.empty())
                std::copy_n(v.wideRing.data() + at, kRingLineBytes, m_screen.m_pWideRing.get() + at);
        }
        // After the lines, so that the positions refer to the text just copied. The narrow and the
        // wide column are separate, since the two texts of the last line can differ in length.
        m_screen.RestoreRingPosition(static_cast<int>(v.Int(kPosRingLast)),
                                     static_cast<int>(v.Int(kPosRingColumn)),
                                     static_cast<int>(v.Int(kPosRingWideColumn)));
        m_screen.SetConnectRingLine(static_cast<int>(v.Int(kPosConnectRingLine)));

        m_dwTapiPermanentId = v.tapiId;
        // The old block and its size go together; if the file has no configuration the document is
        // left with null and 0.
        m_pTapiConfig.reset();
        m_nTapiConfigSize = 0;
        if (!v.tapiConfig.empty()) {
            // One spare byte, as the device layer's readers expect a terminated block.
            m_pTapiConfig.reset(new uint8_t[v.tapiConfig.size() + 1]());
            std::copy(v.tapiConfig.begin(), v.tapiConfig.end(), m_pTapiConfig.get());
            // The size leaves out the spare byte, so the writer stores the configuration without
            // it.
            m_nTapiConfigSize = static_cast<int>(v.tapiConfig.size());
        }

        if (v.hasScreen) {
            // The size is set before the planes are prepared, because that step makes the region
            // the whole screen.
            m_screen.m_nScreenRows = v.rows;
            m_screen.m_nScreenColumns = v.columns;
            // Cleared planes, the cursor home, the region the whole screen and the live modes from the
            // settings just taken; then the stored cells and cursor.
            (void)m_emulator.AllocScreenPlanes();
            if (v.wideScreen) {
                std::copy(v.wide.begin(), v.wide.end(), m_screen.m_pScreenWide.get());
                m_screen.NoteAllRowsWide();
            } else
                std::copy(v.chars.begin(), v.chars.end(), m_screen.m_pScreenChars.get());
            std::copy(v.attrs.begin(), v.attrs.end(), m_screen.m_pScreenAttrs.get());
            std::copy(v.fontClasses.begin(), v.fontClasses.end(), m_screen.m_pScreenFlags.get());
            // Limited again, now by the real width: the reader allowed columns up to the widest
            // screen, so a stored 100 on an 80-column screen becomes 79 here.
            m_screen.m_nCursorRow = std::clamp(v.cursorRow, 0, m_screen.ScreenRows() - 1);
            m_screen.m_nCursorCol = std::clamp(v.cursorCol, 0, m_screen.ScreenColumns() - 1);
            // Moved along with the cursor, so that it does not keep a column from the former
            // screen.
            m_screen.m_nHintStartCol = m_screen.m_nCursorCol;
        } else {
            // With no screen to set up, the planes are not prepared again, so the emulator is told
            // the Kanji code just taken directly.
            m_emulator.SetKanjiCode(m_nKanjiCode);
        }
    }
    // The fillers in the file are dropped when it is read, so they are made anew here for the next
    // WritePasswordBlock.
    SeedPasswordFiller();
    // Sent last, with the lock released and the document complete, as the views read it when they
    // redraw.
    SendHint(term_hint::Make(HINT_TERM_REDRAW));
}

void CKvlDoc::Serialize(platform::ArchiveWriter& out) {
    WriteTerminalFile(out, *this);
}
