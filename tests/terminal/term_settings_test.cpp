// The settings sheet's core: conversions, the pages' enable rules and checks, and what OK does to the
// document, with the sheet replaced by a runner that edits the record as a user would.
#include "terminal/term_settings.h"

#include <cstring>
#include <functional>

#include "resources/string_table.h"
#include "terminal/global_settings.h"
#include "terminal_test_support.h"

namespace {

using namespace term_settings;
using kvtest::NewTerminal;
using kvtest::RecordingHost;
using kvtest::Sjis;
using kvtest::TempProfile;

// Installs a runner for the test's lifetime that edits the record, says OK or Cancel and which page
// was active at the end.
class ScriptedSheet {
  public:
    // The runner is installed in the constructor body, after edit_, ok_ and lastPage_ have been
    // initialised, so the lambda finds them ready. It holds this, so the object must stay where it
    // was built for as long as the runner is installed; a copied or moved sheet would leave the
    // runner writing to the old one.
    ScriptedSheet(std::function<void(TermSettingsRecord&)> edit, bool ok, int lastPage)
        : edit_(std::move(edit)), ok_(ok), lastPage_(lastPage) {
        SetSheetRunner([this](CKvlDoc& doc, TermSettingsRecord& record, int startPage, int* lastPage) {
            ++runs;
            shownStartPage = startPage;
            // The flag is sampled while the sheet is up because it is down again once the command
            // returns; a check made afterwards could not show that it had been set.
            openDuring = doc.m_bSettingsSheetOpen;
            // Calling an empty std::function throws, so a sheet built with a null edit just leaves
            // the record as it was shown.
            if (edit_) edit_(record);
            *lastPage = lastPage_;
            return ok_;
        });
    }
    // Takes the runner out again so that it cannot be called with a dead this, and so that the
    // test without a runner finds none installed by an earlier test.
    ~ScriptedSheet() { SetSheetRunner(nullptr); }

    int runs = 0;
    // Stays -1 if the runner was not called.
    int shownStartPage = -1;
    bool openDuring = false;

  private:
    std::function<void(TermSettingsRecord&)> edit_;
    bool ok_;
    int lastPage_;
};

// OnTermSettings writes the global g_nPropertyPage, which outlives a test, so the fixture saves it
// before each test and puts it back afterwards. Without that, the page left by one test would be
// the starting point of the next.
class TermSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { savedPage = g_nPropertyPage; }
    void TearDown() override { g_nPropertyPage = savedPage; }
    CKvlDoc& Doc() { return *t.doc; }
    // Declaration order matters: profile and host are built before the terminal and destroyed
    // after it, so both still exist while the terminal is torn down.
    TempProfile profile;
    RecordingHost host;
    NewTerminal t;
    int savedPage = 0;
};

// ---- Conversions --------------------------------------------------------------------------------------

TEST(TermSettingsConversions, SpeedsBothWays) {
    // The stored speed has 16 bits and 115200 does not fit, so index 16 is stored as 65315. That
    // is an agreed marker and not a truncation, which would have given 115200 - 65536 = 49664.
    struct Case {
        uint16_t stored;
        int index;
    } const cases[] = {{300, 0}, {2400, 3}, {9600, 6}, {20800, 10}, {57600, 15}, {65315, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpeedToIndex(c.stored), c.index) << c.stored;
        EXPECT_EQ(IndexToSpeed(c.index), c.stored) << c.index;
    }
    // Not in the table: the first entry.
    EXPECT_EQ(SpeedToIndex(110), 0);
    // A likely shorthand for 115200 gets no special treatment and falls back like other unknown
    // speeds.
    EXPECT_EQ(SpeedToIndex(115), 0);
    // 17 is one past the last index and -1 is below the first, so both ends of the bounds check
    // are exercised.
    EXPECT_EQ(IndexToSpeed(17), 300);
    EXPECT_EQ(IndexToSpeed(-1), 300);
}

TEST(TermSettingsConversions, StopBitsProtocolsDelaysAndWaitCharacters) {
    EXPECT_EQ(StopBitsToIndex(0), 0);
    EXPECT_EQ(StopBitsToIndex(1), 1);
    // Stored 1 and 2 share index 1, and index 1 converts back to 2. The trip is therefore not
    // reversible for 1: it goes 1, index 1, 2.
    EXPECT_EQ(StopBitsToIndex(2), 1);
    EXPECT_EQ(IndexToStopBits(0), 0);
    EXPECT_EQ(IndexToStopBits(1), 2);

    EXPECT_EQ(ProtocolToIndex(PROT_ASK), 0);
    EXPECT_EQ(ProtocolToIndex(PROT_XMODEM_SUM), 1);
    EXPECT_EQ(ProtocolToIndex(PROT_ZMODEM), 8);
    EXPECT_EQ(ProtocolToIndex(PROT_TRANSIT), 12);
    EXPECT_EQ(IndexToProtocol(0), PROT_ASK);
    EXPECT_EQ(IndexToProtocol(11), PROT_QUICKVAN);
    // 12 is the last index, so 13 is the first one out of range and yields the first protocol.
    EXPECT_EQ(IndexToProtocol(13), PROT_ASK);

    // Delays are stored in units of 10 ms. The largest value a byte holds, 255, gives 2550 ms,
    // which is also the upper limit the page check accepts.
    EXPECT_EQ(DelayToMs(255), 2550);
    EXPECT_EQ(MsToDelay(2550), 255);
    // The division drops the remainder: 125 / 10 gives 12, which would read back as 120 ms.
    EXPECT_EQ(MsToDelay(125), 12);

    // Caret notation adds 64 to the control code: line feed is 10, and 74 is 'J'. Code 0 becomes
    // 64, which is '@'. Printable characters are shown as themselves.
    EXPECT_EQ(WaitCharToText('\n'), "^J");
    EXPECT_EQ(WaitCharToText(0), "^@");
    EXPECT_EQ(WaitCharToText('>'), ">");
}

TEST(TermSettingsChecks, WaitCharacterTable) {
    // The accepted caret forms yield the low five bits of the second character: 'a' is 97, leaving
    // 1, '_' is 95, leaving 31, and '`' is 96, leaving 0. A digit after the caret is refused,
    // while a caret alone stands for itself. The last row is a single two-byte Shift-JIS
    // character, refused because the setting holds one byte.
    struct Case {
        const char* text;
        bool ok;
        char value;
    } const cases[] = {
        {"^J", true, '\n'}, {"^a", true, 1},    {"^@", true, 0},     {"^_", true, 31},
        {"^`", true, 0},    {">", true, '>'},   {"^", true, '^'},    {"^1", false, 0},
        {"ab", false, 0},   {"", false, 0},     {"^JK", false, 0},   {"\x82\xa0", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 'x', so a parse that reports success without writing its result fails the
        // value check below.
        char out = 'x';
        EXPECT_EQ(ParseWaitChar(c.text, &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
}

TEST(TermSettingsChecks, TextSendPageRefusesEachRangeWithItsMessage) {
    // Each row changes one thing from the defaults and names the expected message and the control
    // it belongs to. Where a limit is tested, the values sit right beside it, such as 15 against
    // 16 or 2551 against 2550.
    struct Case {
        const char* name;
        std::function<void(TextSendValues&)> edit;
        std::string waitText;
        unsigned message;
        int control;
    } const cases[] = {
        {"all good", [](TextSendValues&) {}, "^J", 0, 0},
        {"caret digit", [](TextSendValues&) {}, "^1", kIdsWaitCharInvalid, 185},
        {"two letters", [](TextSendValues&) {}, "ab", kIdsWaitCharInvalid, 185},
        {"no wait: any text", [](TextSendValues& v) { v.bWaitForChar = false; }, "ab", 0, 0},
        {"width 15 with breaks", [](TextSendValues& v) { v.nLineWidth = 15; }, "^J", kIdsLineWidthRange, 178},
        {"quote 257", [](TextSendValues& v) { v.nQuoteLineWidth = 257; }, "^J", kIdsLineWidthRange, 178},
        {"width 15 without breaks",
         [](TextSendValues& v) {
             // The width that was refused above passes here because it has no effect while
             // automatic line breaks are off.
             v.nLineWidth = 15;
             v.bAutoLineBreak = false;
         },
         "^J", 0, 0},
        {"widths 16 and 256",
         [](TextSendValues& v) {
             // Both limits are inclusive: 16 and 256 pass, while 15 and 257 are refused above.
             v.nLineWidth = 16;
             v.nQuoteLineWidth = 256;
         },
         "^J", 0, 0},
        {"tab 0", [](TextSendValues& v) { v.nTabSpaces = 0; }, "^J", kIdsTabSpacesRange, 179},
        {"tab 17", [](TextSendValues& v) { v.nTabSpaces = 17; }, "^J", kIdsTabSpacesRange, 179},
        {"char wait 2560", [](TextSendValues& v) { v.nCharDelayMs = 2560; }, "^J", kIdsCharDelayRange, 371},
        {"char wait -10", [](TextSendValues& v) { v.nCharDelayMs = -10; }, "^J", kIdsCharDelayRange, 371},
        {"line wait 2551", [](TextSendValues& v) { v.nLineDelayMs = 2551; }, "^J", kIdsLineDelayRange, 372},
        {"waits 2550", [](TextSendValues& v) { v.nCharDelayMs = v.nLineDelayMs = 2550; }, "^J", 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh object per row keeps one edit from leaking into the next. The rows rely on the
        // defaults having the wait character, line breaks and tab conversion switched on; with
        // those off, the bad values would be accepted as unused.
        TextSendValues v;
        c.edit(v);
        // An accepted page comes back with message 0 and control 0, which is what the good rows
        // compare against.
        const Refusal r = CheckTextSend(v, c.waitText);
        EXPECT_EQ(r.messageId, c.message) << c.name;
        EXPECT_EQ(r.control, c.control) << c.name;
    }
    // Every message has its text in the table.
    for (unsigned id : {kIdsCharDelayRange, kIdsWaitCharInvalid, kIdsLineWidthRange, kIdsTabSpacesRange,
                        kIdsLineDelayRange, kIdsSendWindowRange, kIdsRecvWindowRange, kIdsResetDeviceConfig})
        EXPECT_FALSE(resources::LoadString(id).empty()) << id;
    EXPECT_EQ(resources::LoadString(kIdsWaitCharInvalid),
              Sjis("自動改行を認識するための文字は、半角１文字かコントロール文字でなければなりません。"));
}

TEST(TermSettingsChecks, TextSendStoresTheParsedCharacterAndDropsAnUnusedTabCount) {
    TextSendValues v;
    v.bTabToSpaces = false;
    v.nTabSpaces = 99;  // out of range, but not used
    // A Refusal tests true when the page is refused, so EXPECT_FALSE means that the values were
    // accepted.
    EXPECT_FALSE(CheckTextSend(v, "^a"));
    // The check also converts: it writes the parsed character into the values it was given, so
    // code that stores them must run the check first.
    EXPECT_EQ(v.chWaitChar, 1);
    // A count of 0 is how "do not convert tabs" is stored, so the ignored 99 must not survive.
    // When a stored 0 is read back, the page shows the box off and suggests 8.
    EXPECT_EQ(v.nTabSpaces, 0);
}

// The accepted range is 1 to 25 inclusive. The second argument picks the message, true for the
// receive window and false for the send window.
TEST(TermSettingsChecks, WindowSizesWhateverTheProtocol) {
    EXPECT_EQ(CheckWindowSize(0, true).messageId, kIdsRecvWindowRange);
    EXPECT_EQ(CheckWindowSize(26, false).messageId, kIdsSendWindowRange);
    EXPECT_FALSE(CheckWindowSize(1, true));
    EXPECT_FALSE(CheckWindowSize(25, false));
}

TEST(TermSettingsChecks, LoginMacroMustBeAFileThatIsThere) {
    // An empty file is enough, as the check looks at whether the file is there and not at what it
    // holds.
    TempProfile profile;
    const std::string file = profile.Root() + "/login.mac";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(CheckLoginMacro(true, file));
    // With the macro switched off the path is not held against the user, even though nothing
    // exists there.
    EXPECT_FALSE(CheckLoginMacro(false, profile.Root() + "/missing.mac"));
    EXPECT_EQ(CheckLoginMacro(true, profile.Root() + "/missing.mac").messageId, kIdsFileNotFound);
    // The profile's root exists but is a directory, so a plain existence test would wrongly let it
    // through.
    EXPECT_EQ(CheckLoginMacro(true, profile.Root()).messageId, kIdsFileNotFound);
    EXPECT_EQ(CheckLoginMacro(true, "").messageId, kIdsFileNotFound);
}

// ---- Enable rules -------------------------------------------------------------------------------------------

TEST(TermSettingsEnables, LinePageTable) {
    struct Case {
        const char* name;
        // The values are positional. After the kind come line open, TAPI available, call in
        // progress, dial-up available and dial-up entry chosen; reordering the struct's fields
        // would silently change what the rows mean.
        LineEnableInputs in;
        // The rows show how the rules combine. An open line locks the three connection kinds, yet
        // a COM line keeps its port settings enabled. A call in progress locks the device list and
        // its properties but leaves the kinds selectable. On a closed telnet line, the dial-up
        // list and add button need dial-up to be available, and properties and check need a chosen
        // entry as well.
        LineEnables out;
    };
    // tapi com telnet | devices devProps | profile modemSettings saveType | service | ras add props check
    const Case cases[] = {
        {"com, closed", {CONN_COM, false, false, false, false, false},
         {false, true, true, false, false, true, true, true, false, false, false, false, false}},
        {"com, open", {CONN_COM, true, true, false, true, true},
         {false, false, false, false, false, true, true, true, false, false, false, false, false}},
        {"telnet, closed, no dial-up", {CONN_TELNET, false, true, false, false, false},
         {true, true, true, false, false, false, false, false, true, false, false, false, false}},
        {"telnet, closed, dial-up, no entry", {CONN_TELNET, false, false, false, true, false},
         {false, true, true, false, false, false, false, false, true, true, true, false, false}},
        {"telnet, closed, dial-up, entry", {CONN_TELNET, false, false, false, true, true},
         {false, true, true, false, false, false, false, false, true, true, true, true, true}},
        {"telnet, open", {CONN_TELNET, true, true, false, true, true},
         {false, false, false, false, false, false, false, false, false, false, false, false, false}},
        {"tapi, closed", {CONN_TAPI, false, true, false, false, false},
         {true, true, true, true, true, false, false, true, false, false, false, false, false}},
        {"tapi, call in progress", {CONN_TAPI, false, true, true, false, false},
         {true, true, true, false, false, false, false, true, false, false, false, false, false}},
        {"tapi, open", {CONN_TAPI, true, true, false, false, false},
         {false, false, false, false, false, false, false, true, false, false, false, false, false}},
    };
    // The structs are compared whole, so a wrong flag anywhere fails its row, including controls
    // that belong to another connection kind.
    for (const Case& c : cases) EXPECT_EQ(LinePageEnables(c.in), c.out) << c.name;
}

TEST(TermSettingsEnables, AddressPageAndItsPreview) {
    EXPECT_EQ(AddressPageEnables(CONN_TAPI), (AddressEnables{false, false, true, true, true, false}));
    EXPECT_EQ(AddressPageEnables(CONN_COM), (AddressEnables{true, true, false, true, true, false}));
    EXPECT_EQ(AddressPageEnables(CONN_TELNET), (AddressEnables{false, false, false, false, false, true}));

    EXPECT_EQ(DialPreview(CONN_TELNET, "1234", "host.example", "03", "06", "0"), "host.example");
    EXPECT_EQ(DialPreview(CONN_TELNET, "1234", "", "03", "06", "0"), "");
    // The two area codes differ, so the number is preceded by the outside-line digit 0 and the
    // digits of 03, separated by spaces: "0 ", "0 3 ", then "1234".
    EXPECT_EQ(DialPreview(CONN_COM, "1234", "h", "03", "06", "0"), "0 0 3 1234");
    // With equal area codes and no outside-line digit the local number stands alone.
    EXPECT_EQ(DialPreview(CONN_COM, "1234", "h", "06", "06", ""), "1234");
    // An empty number gives an empty preview, not a prefix with nothing to dial after it.
    EXPECT_EQ(DialPreview(CONN_COM, "", "h", "03", "06", "0"), "");
    // The same codes that built a prefix for COM are ignored for TAPI.
    EXPECT_EQ(DialPreview(CONN_TAPI, "1234", "h", "03", "06", "0"), "1234");
}

TEST(TermSettingsEnables, TextSendLogDownloadAndLogin) {
    // A true first argument switches off the first five controls although the other arguments
    // would allow them. The sixth result follows the last argument in all three rows,
    // independently of the first.
    EXPECT_EQ(TextSendPageEnables(true, true, true, true), (TextSendEnables{false, false, false, false, false, true}));
    EXPECT_EQ(TextSendPageEnables(false, true, true, false), (TextSendEnables{true, true, true, true, true, false}));
    EXPECT_EQ(TextSendPageEnables(false, false, false, true),
              (TextSendEnables{true, false, false, true, false, true}));

    // The first two results depend on the log mode: mode 1 enables one, mode 2 the other and mode
    // 0 neither. The last two follow the second argument and are opposites of each other.
    EXPECT_EQ(LogPageEnables(0, false), (LogEnables{false, false, false, true}));
    EXPECT_EQ(LogPageEnables(1, true), (LogEnables{true, false, true, false}));
    EXPECT_EQ(LogPageEnables(2, false), (LogEnables{false, true, false, true}));

    // Covers the whole protocol list, index 0 to 12. Expectations are worked out from the protocol
    // constant and not from the index, so the loop checks the rule without repeating the list's
    // order.
    for (int index = 0; index <= 12; ++index) {
        const int p = IndexToProtocol(index);
        EXPECT_EQ(WindowSizeShown(index), p == PROT_QUICKVAN) << index;
        // YMODEM and ZMODEM send the file's modification time along with its name, so there is a
        // time to keep; for a protocol outside this list the option must be off.
        const bool keeps = p == PROT_YMODEM || p == PROT_YMODEM_BATCH || p == PROT_YMODEM_G ||
                           p == PROT_YMODEM_G_BATCH || p == PROT_ZMODEM || p == PROT_QUICKVAN;
        EXPECT_EQ(KeepFileTimeEnabled(index), keeps) << index;
    }

    EXPECT_FALSE(ProtectEnabled(""));
    EXPECT_TRUE(ProtectEnabled("x"));
    // password, protect, edited this visit, protected at open
    EXPECT_TRUE(NeedsPasswordConfirm("pw", true, true, true));
    // The password was not touched, but protection is being switched on in this visit, so it must
    // be confirmed. The next line differs in that protection was already on, and nothing new needs
    // confirming.
    EXPECT_TRUE(NeedsPasswordConfirm("pw", true, false, false));
    EXPECT_FALSE(NeedsPasswordConfirm("pw", true, false, true));
    EXPECT_FALSE(NeedsPasswordConfirm("pw", false, true, false));
    EXPECT_FALSE(NeedsPasswordConfirm("", true, true, false));
}

TEST(TermSettingsEnables, LogExampleAndDialOrder) {
    // The extension is dropped, then a two-digit year, month and day and ".LOG" are appended.
    // January 5, 2001 becomes 010105, which shows that each part is padded with a zero.
    EXPECT_EQ(LogExampleName("KV.TXT", 2026, 12, 17), "KV261217.LOG");
    EXPECT_EQ(LogExampleName("LOG", 2001, 1, 5), "LOG010105.LOG");
    EXPECT_EQ(LogExampleName("", 2026, 12, 17), "");

    // Positions count from 0 in the code and from 1 on the page.
    EXPECT_EQ(DialOrderEntry(2, "Office"), "<3> Office");
    std::array<int, kAccessPointCount> order = {0, 1, 2, 3, 4, 5, 6, 7};
    // The return value is the entry's new position, which the caller needs to keep it selected. At
    // either end there is no neighbour to swap with, so the position and the array stay as they
    // are.
    EXPECT_EQ(MoveDialOrderEntry(order, 0, true), 0);
    EXPECT_EQ(MoveDialOrderEntry(order, 7, false), 7);
    EXPECT_EQ(order, (std::array<int, kAccessPointCount>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Moving position 3 up swaps it with position 2; moving position 2 down afterwards undoes the
    // swap.
    EXPECT_EQ(MoveDialOrderEntry(order, 3, true), 2);
    EXPECT_EQ(order, (std::array<int, kAccessPointCount>{0, 1, 3, 2, 4, 5, 6, 7}));
    EXPECT_EQ(MoveDialOrderEntry(order, 2, false), 3);
    EXPECT_EQ(order, (std::array<int, kAccessPointCount>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(TermSettingsEnables, StartPage) {
    // 11 is one past the last page, so a remembered value of 11 or -1 opens the Line page instead
    // of an index the sheet does not have.
    EXPECT_EQ(StartPage(11), kLinePage);
    EXPECT_EQ(StartPage(-1), kLinePage);
    EXPECT_EQ(StartPage(10), kLogPage);
    EXPECT_EQ(StartPage(4), kConnectPage);
}

// The Line page's enables follow what the telephony and dial-up layers report when the sheet opens.
TEST_F(TermSettingsTest, TheLinePageFollowsWhatTheLayersReport) {
    // Each row sets what the layers report, then gives the expected enables and list sizes. In
    // "tapi, no device" the TAPI choice is off although it is the current kind, and the device
    // list stays enabled but empty. In "telnet, no dial-up" a stored entry does not help, because
    // dial-up is missing.
    struct Case {
        const char* name;
        int kind;
        bool tapiDevice;
        bool tapiCall;
        bool ras;
        bool entryStored;
        bool devices, rasList, rasProperties;
        std::size_t deviceCount, entryCount;
    } cases[] = {
        {"tapi, idle", CONN_TAPI, true, false, false, false, true, false, false, 2, 0},
        {"tapi, a call exists", CONN_TAPI, true, true, false, false, false, false, false, 2, 0},
        {"tapi, no device", CONN_TAPI, false, false, false, false, true, false, false, 0, 0},
        {"telnet, dial-up, entry", CONN_TELNET, false, false, true, true, false, true, true, 0, 2},
        {"telnet, dial-up, none", CONN_TELNET, false, false, true, false, false, true, false, 0, 2},
        {"telnet, no dial-up", CONN_TELNET, false, false, false, true, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.tapiDevice = c.tapiDevice;
        host.tapiCall = c.tapiCall;
        // Two devices and two entries are offered in every row, so an expected count of 0 shows
        // that the record leaves a list empty when its layer is unavailable.
        host.tapiDevices = {{"First", 11}, {"Second", 22}};
        host.rasAvailable = c.ras;
        host.rasEntries = {"home", "office"};
        Doc().m_strRasEntry = c.entryStored ? "office" : "";
        // Both flags are written each time round because the rows share one document; otherwise
        // the kind set by an earlier row would carry over.
        Doc().Line().m_line.bTelnet = c.kind == CONN_TELNET;
        Doc().Line().m_line.bUseTapi = c.kind == CONN_TAPI;
        // The record is a snapshot, so it has to be read after the host and the document have been
        // set up for the row.
        const TermSettingsRecord r = ReadTermSettings(Doc());
        EXPECT_EQ(r.line.bTapiCallInProgress, c.tapiCall);
        EXPECT_EQ(r.line.bRasAvailable, c.ras);
        EXPECT_EQ(r.line.tapiDevices.size(), c.deviceCount);
        EXPECT_EQ(r.line.rasEntries.size(), c.entryCount);
        // The inputs are filled from the record alone, which shows that it carries enough for the
        // enable rules without asking the layers again.
        LineEnableInputs in;
        in.nKind = r.line.nKind;
        in.bLineOpen = r.line.bLineOpen;
        in.bTapiAvailable = r.line.bTapiAvailable;
        in.bTapiCallInProgress = r.line.bTapiCallInProgress;
        in.bRasAvailable = r.line.bRasAvailable;
        in.bRasEntryChosen = !r.line.strRasEntry.empty();
        const LineEnables e = LinePageEnables(in);
        EXPECT_EQ(e.tapiRadio, c.tapiDevice);
        EXPECT_EQ(e.deviceList, c.devices);
        EXPECT_EQ(e.rasList, c.rasList);
        EXPECT_EQ(e.rasProperties, c.rasProperties);
    }
}

// ---- The command and what OK does ----------------------------------------------------------------------------

TEST_F(TermSettingsTest, CancelChangesNothingButTheRememberedPage) {
    // An out-of-range page is remembered on purpose, so that the command has to fall back to the
    // Line page when it opens.
    g_nPropertyPage = 11;
    // Cleared so that a set flag at the end could come from the command alone.
    Doc().SetModifiedFlag(false);
    const TermSettingsRecord before = ReadTermSettings(Doc());
    ScriptedSheet sheet(
        [](TermSettingsRecord& r) {
            r.term.nRows = 40;
            r.line.nSpeedIndex = 16;
            r.login.strPassword = "secret";
            r.log.nMode = 2;
        },
        false, kLogPage);
    Doc().OnTermSettings();
    EXPECT_EQ(sheet.runs, 1);
    EXPECT_EQ(sheet.shownStartPage, kLinePage);
    EXPECT_TRUE(sheet.openDuring);
    EXPECT_FALSE(Doc().m_bSettingsSheetOpen);
    // The page is the one thing that Cancel keeps; the four edited values below must all still be
    // the old ones.
    EXPECT_EQ(g_nPropertyPage, kLogPage);
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_EQ(Doc().Screen().ScreenRows(), before.term.nRows);
    EXPECT_EQ(Doc().m_wSpeed, 2400);
    EXPECT_EQ(Doc().m_strPassword, "");
    EXPECT_EQ(Doc().m_nLogMode, 0);
}

TEST_F(TermSettingsTest, OkWithNoChangeKeepsEverySettingAndMarksTheDocument) {
    // These values are the ones a careless round trip would damage: a speed marker, the second of
    // two stop-bit values sharing an index, a delay in units of 10 ms and a tab count of 0.
    Doc().m_wSpeed = 65315;
    Doc().m_wStopBits = 2;
    Doc().m_nDownloadProtocol = PROT_ZMODEM;
    Doc().m_wCharDelay = 7;
    Doc().m_nTabSpaces = 0;
    Doc().m_nLogMode = 2;
    Doc().m_strLogName = "KV.";
    Doc().SetModifiedFlag(false);
    TermSettingsRecord seen;
    // The runner copies the record and changes nothing, so seen holds what the pages would have
    // shown. It is captured by reference and therefore declared before the sheet.
    ScriptedSheet sheet([&](TermSettingsRecord& r) { seen = r; }, true, kTermPage);
    Doc().OnTermSettings();
    EXPECT_EQ(seen.line.nSpeedIndex, 16);
    EXPECT_EQ(seen.line.nStopBitsIndex, 1);
    EXPECT_EQ(seen.download.nProtocolIndex, 8);
    EXPECT_EQ(seen.textSend.nCharDelayMs, 70);
    EXPECT_FALSE(seen.textSend.bTabToSpaces);
    // The 8 is a suggestion for the page and must not reach the document: with the box off, OK
    // stores 0 again, as checked below.
    EXPECT_EQ(seen.textSend.nTabSpaces, 8);
    EXPECT_EQ(seen.log.strPrefix, "KV.");
    EXPECT_EQ(Doc().m_wSpeed, 65315);
    EXPECT_EQ(Doc().m_wStopBits, 2);
    EXPECT_EQ(Doc().m_nDownloadProtocol, PROT_ZMODEM);
    EXPECT_EQ(Doc().m_wCharDelay, 7);
    EXPECT_EQ(Doc().m_nTabSpaces, 0);
    EXPECT_EQ(Doc().m_strLogName, "KV.");
    // OK marks the document even when no value differs; Cancel does not.
    EXPECT_TRUE(Doc().IsModified());
    EXPECT_EQ(g_nPropertyPage, kTermPage);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(TermSettingsTest, SpeedOf115200IsStoredAs65315AndBack) {
    {
        // The inner scope ends the first sheet before the second is built, so its destructor
        // cannot remove the newer runner.
        ScriptedSheet sheet([](TermSettingsRecord& r) { r.line.nSpeedIndex = 16; }, true, 0);
        Doc().OnTermSettings();
    }
    EXPECT_EQ(Doc().m_wSpeed, 65315);
    ScriptedSheet sheet([](TermSettingsRecord& r) { r.line.nSpeedIndex = 6; }, true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().m_wSpeed, 9600);
}

TEST_F(TermSettingsTest, FortyRowsToTwentyFourWithTheCursorOnRowThirty) {
    Doc().Emulator().SetScreenSize(40, 80);
    // The escape positions count from 1, rows and columns in the code from 0. XYZ lands on row 30
    // from column 4, LAST on row 39 and keep on row 9, so there is text on both sides of the cut
    // at 24 rows.
    const char text[] = "\x1b[31;5HXYZ\x1b[40;1HLAST\x1b[10;1Hkeep";
    char out[256];
    Doc().ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(text),
                               static_cast<int>(std::strlen(text)), false, false);
    // The last sequence left the cursor on row 9, so it is put back just after XYZ: column 4 plus
    // three characters is 7.
    Doc().Emulator().LocateCursor(Row(30), Col(7));
    ASSERT_EQ(Doc().Screen().CursorRow(), 30);
    ScriptedSheet sheet([](TermSettingsRecord& r) { r.term.nRows = 24; }, true, 0);
    Doc().OnTermSettings();
    const TermScreen& s = Doc().Screen();
    EXPECT_EQ(s.ScreenRows(), 24);
    // Row 30 no longer exists, so the cursor is clamped to the last row, 24 - 1 = 23, and its
    // column is kept.
    EXPECT_EQ(s.CursorRow(), 23);
    EXPECT_EQ(s.CursorCol(), 7);
    EXPECT_EQ(s.ScrollTop(), 0);
    // The bottom margin is exclusive: 24 means that row 23 is the last one to scroll.
    EXPECT_EQ(s.ScrollBottom(), 24);
    // The text is still on row 9, so shrinking cuts rows off the bottom and does not scroll the
    // rest up.
    EXPECT_EQ(std::string(s.RowChars(Row(9)), 4), "keep");
    // Rows beyond the new size must be blank in characters, attributes and font classes, over the
    // full stride. Otherwise XYZ and LAST would still be in the planes and could reappear when the
    // screen grows again.
    for (int row = 24; row < kMaxScreenRows; ++row) {
        const std::string chars(s.RowChars(Row(row)), kPlaneStride);
        EXPECT_EQ(chars, std::string(kPlaneStride, ' ')) << row;
        for (int col = 0; col < kPlaneStride; ++col) {
            // ASSERT stops at the first bad cell, where EXPECT would report thousands.
            ASSERT_EQ(s.RowAttrs(Row(row))[col], kBlankAttr) << row << ',' << col;
            ASSERT_EQ(s.RowFontClasses(Row(row))[col], kBlankFontClass) << row << ',' << col;
        }
    }
}

TEST_F(TermSettingsTest, GrowingRowsAndNarrowingColumnsOnOneVisit) {
    // Column 70 lies outside the new width of 40 and row 5 inside the new height, so just the
    // column has to be clamped, to 39.
    Doc().Emulator().LocateCursor(Row(5), Col(70));
    ScriptedSheet sheet(
        [](TermSettingsRecord& r) {
            r.term.nRows = 50;
            r.term.nColumns = 40;
        },
        true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().Screen().ScreenRows(), 50);
    // The scroll region grows with the screen; had it stayed at 24, the added rows would not
    // scroll.
    EXPECT_EQ(Doc().Screen().ScrollBottom(), 50);
    EXPECT_EQ(Doc().Screen().ScreenColumns(), 40);
    EXPECT_EQ(Doc().Screen().CursorRow(), 5);
    EXPECT_EQ(Doc().Screen().CursorCol(), 39);
}

TEST_F(TermSettingsTest, Vt100ToTtyWithARowChangeAppliesOnlyTheEmulation) {
    ScriptedSheet sheet(
        [](TermSettingsRecord& r) {
            // Rows and columns edited in the same visit are dropped once TTY is chosen, leaving
            // the screen at 24 by 80.
            r.term.nEmulation = EMU_TTY;
            r.term.nRows = 40;
            r.term.nColumns = 100;
        },
        true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().m_nEmulation, EMU_TTY);
    EXPECT_EQ(Doc().Screen().ScreenRows(), 24);
    EXPECT_EQ(Doc().Screen().ScreenColumns(), 80);
}

TEST_F(TermSettingsTest, TtyKeepsItsSizeEvenWithoutAnEmulationChange) {
    // Switched before the sheet opens, so the record shows no change of emulation. The size must
    // be refused because the emulation is TTY, not because it has just become TTY.
    ASSERT_TRUE(Doc().Emulator().SetEmulation(EMU_TTY));
    ScriptedSheet sheet([](TermSettingsRecord& r) { r.term.nRows = 40; }, true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().Screen().ScreenRows(), 24);
}

TEST_F(TermSettingsTest, ChangedModeSettingsSetTheLiveModesAndUnchangedOnesLeaveThem) {
    TermEmulator& e = Doc().Emulator();
    // The host turned application cursor mode on; the setting stays off on the page.
    e.m_bAppCursorMode = true;
    // Shift state, inactive telnet binary mode and a pending CR are set up as leftovers, to show
    // that changing the related settings also resets what depended on the old ones.
    e.m_bShiftOut = true;
    Doc().Line().m_bTelnetBinaryActive = false;
    e.m_bTelnetCrPending = true;
    ScriptedSheet sheet(
        [](TermSettingsRecord& r) {
            r.term.bAppKeypad = true;
            r.term.bAutoWrap = false;
            r.term.bReverseScreen = true;
            r.term.bSiSo = true;
            r.term.bTelnetBinary = true;
            // The page asks whether to send, the document stores whether not to, so true here must
            // arrive as false in m_bNoCtrlKeySend.
            r.term.bCtrlKeySend = true;
        },
        true, 0);
    Doc().OnTermSettings();
    // OK compares each setting with its old value. This one was not changed on the page, so the
    // mode the host switched on survives; copying all settings to the live modes would have turned
    // it off.
    EXPECT_TRUE(e.m_bAppCursorMode);
    EXPECT_FALSE(Doc().m_bAppCursorSetting);
    EXPECT_TRUE(e.m_bAppKeypadMode);
    EXPECT_TRUE(Doc().m_bAppKeypadSetting);
    EXPECT_FALSE(e.m_bAutoWrap);
    EXPECT_TRUE(e.m_bReverseScreen);
    EXPECT_TRUE(Doc().m_bSiSo);
    // A shift state left over from before the setting changed would make the following text come
    // out in the wrong character set.
    EXPECT_FALSE(e.m_bShiftOut);
    EXPECT_TRUE(Doc().Line().m_bTelnetBinaryActive);
    EXPECT_FALSE(e.m_bTelnetCrPending);
    EXPECT_FALSE(Doc().m_bNoCtrlKeySend);
    EXPECT_FALSE(Doc().Screen().WrapPending());
}

TEST_F(TermSettingsTest, KanjiCodeGoesThroughTheCodeSwitch) {
    Doc().SetKanjiCode(KANJI_SJIS);
    // Three characters move the cursor to column 3 and fill the first cell, so the erase and the
    // homing checked below are visible.
    const char text[] = "abc";
    char out[16];
    Doc().ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(text), 3, false, false);
    ScriptedSheet sheet([](TermSettingsRecord& r) { r.term.nKanjiCode = KANJI_UTF8; }, true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().m_nKanjiCode, KANJI_UTF8);
    // The switch to UTF-8 erases the screen and homes the cursor.
    EXPECT_EQ(Doc().Screen().CursorCol(), 0);
    EXPECT_EQ(Doc().Screen().RowWide(Row(0))[0], u' ');
}

TEST_F(TermSettingsTest, AutomaticStartRuleAfterOk) {
    // The download string is cleared when ZMODEM starts automatically, and the upload string when
    // B Plus is used in both directions. The message column is true where a string was really
    // lost: an empty download string under ZMODEM is not worth a message.
    struct Case {
        const char* name;
        int down;
        int up;
        bool autoStart;
        const char* downString;
        const char* upString;
        const char* downAfter;
        const char* upAfter;
        bool message;
    } const cases[] = {
        {"zmodem, start string", PROT_ZMODEM, PROT_XMODEM_CRC, true, "rz", "sz", "", "sz", true},
        {"zmodem, no string", PROT_ZMODEM, PROT_XMODEM_CRC, true, "", "sz", "", "sz", false},
        {"zmodem, auto off", PROT_ZMODEM, PROT_XMODEM_CRC, false, "rz", "sz", "rz", "sz", false},
        {"b plus both ways", PROT_BPLUS, PROT_BPLUS, true, "", "up", "", "", true},
        {"b plus download only", PROT_BPLUS, PROT_KERMIT, true, "dn", "up", "dn", "up", false},
    };
    for (const Case& c : cases) {
        // The host collects messages across the rows, so the lists are emptied to let the count
        // below refer to this row.
        host.messages.clear();
        host.icons.clear();
        ScriptedSheet sheet(
            [&](TermSettingsRecord& r) {
                r.download.nProtocolIndex = ProtocolToIndex(c.down);
                r.upload.nProtocolIndex = ProtocolToIndex(c.up);
                r.protocol.bAutoProtocol = c.autoStart;
                r.download.trigger.strBytes = c.downString;
                r.upload.trigger.strBytes = c.upString;
            },
            true, 0);
        Doc().OnTermSettings();
        // Slot 1 holds the download string and slot 2 the upload string; slot 0 is the disconnect
        // string.
        EXPECT_EQ(Doc().m_astrTrigger[1], c.downAfter) << c.name;
        EXPECT_EQ(Doc().m_astrTrigger[2], c.upAfter) << c.name;
        // ASSERT and not EXPECT, because the first message is indexed next and must exist.
        ASSERT_EQ(host.messages.size(), c.message ? 1u : 0u) << c.name;
        if (c.message) {
            EXPECT_EQ(host.messages[0], resources::LoadString(kIdsAutoStartClearsTrigger)) << c.name;
            EXPECT_EQ(host.icons[0], MsgIcon::Information) << c.name;
        }
    }
}

TEST_F(TermSettingsTest, PasswordChangeDrawsNewFillersAndTriggersMatchAgain) {
    // Nonzero positions stand for matches in progress, so that the reset can be seen.
    Doc().m_anTriggerPos = {2, 3, 4};
    const auto fillers = Doc().m_anPasswordFiller;
    ScriptedSheet sheet(
        [](TermSettingsRecord& r) {
            r.login.strPassword = "a different password";
            r.disconnect.strBytes = "\r\n";
        },
        true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().m_strPassword, "a different password");
    // A second document seeded with the same password yields the filler to compare with, so the
    // filler has to depend on the password and not on chance or on the document's past.
    CKvlDoc expected;
    expected.m_strPassword = "a different password";
    expected.SeedPasswordFiller();
    EXPECT_EQ(Doc().m_anPasswordFiller, expected.m_anPasswordFiller);
    EXPECT_NE(Doc().m_anPasswordFiller, fillers);
    EXPECT_EQ(Doc().m_astrTrigger[0], "\r\n");
    // All three positions go back to 0 although one string was changed: a count of characters
    // matched in an old string means nothing in a new one.
    EXPECT_EQ(Doc().m_anTriggerPos, (std::array<int, kTriggerCount>{0, 0, 0}));
}

TEST_F(TermSettingsTest, TheRecordWipesItsPasswordCopy) {
    // Long enough that common string implementations keep it on the heap, outside the string
    // object itself.
    std::string text = "hunter2hunter2hunter2hunter2";
    const char* bytes = text.data();
    const std::size_t room = text.capacity();
    WipeString(text);
    EXPECT_TRUE(text.empty());
    // The buffer must be the same one as before. If wiping had replaced it, the old characters
    // would be in memory already given back, and the loop below would be looking at freed storage.
    EXPECT_EQ(text.data(), bytes);
    // Runs over the capacity and not the length, because emptying a string resets its length and
    // can leave the characters behind.
    for (std::size_t i = 0; i < room; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(TermSettingsTest, ClosedLineTakesTheNewKindAndAnEmptyCountryKeepsTheStoredOne) {
    Doc().m_astrApCountry[1] = "81";
    ScriptedSheet sheet(
        [](TermSettingsRecord& r) {
            r.line.nKind = CONN_COM;
            // An empty country means "no choice" and keeps the stored 81, while entry 2 shows that
            // a filled one is taken over.
            r.address.astrCountry[1] = "";
            r.address.astrCountry[2] = "1";
            r.address.astrName[2] = "Office";
            r.connect.anDialOrder = {7, 6, 5, 4, 3, 2, 1, 0};
            // In mode 1 the log name comes from strFileName; mode 2 uses strPrefix. Both end up in
            // m_strLogName, so the mode decides which field is read.
            r.log.nMode = 1;
            r.log.strFileName = "term.log";
        },
        true, 0);
    Doc().OnTermSettings();
    EXPECT_EQ(Doc().GetConnectionKind(), CONN_COM);
    EXPECT_EQ(Doc().m_astrApCountry[1], "81");
    EXPECT_EQ(Doc().m_astrApCountry[2], "1");
    EXPECT_EQ(Doc().m_astrApName[2], "Office");
    EXPECT_EQ(Doc().m_anDialOrder, (std::array<int, kAccessPointCount>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(Doc().m_strLogName, "term.log");
}

TEST_F(TermSettingsTest, WithoutARunnerTheCommandDoesNothing) {
    // A valid page other than the Line page, so a command that stored a default page or normalised
    // the value would be noticed.
    g_nPropertyPage = 3;
    Doc().SetModifiedFlag(false);
    Doc().OnTermSettings();
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_EQ(g_nPropertyPage, 3);
}

}  // namespace
