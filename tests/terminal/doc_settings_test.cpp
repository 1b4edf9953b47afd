// A terminal's defaults, its modem profile, the settings every terminal shares, new and open.
#include <fstream>
#include <functional>

#include "resources/string_table.h"
#include "terminal/global_settings.h"
#include "terminal_test_support.h"

namespace {

using kvtest::NewTerminal;
using kvtest::RecordingHost;
using kvtest::Sjis;
using kvtest::TempProfile;

// Checks what a terminal holds after it is created, reset or opened, and what it exchanges with
// the settings store. The usual path is to write values to a temporary profile, build a CKvlDoc or
// call one of its load methods, and compare the fields; the save tests go the other way and read
// the store. Values must be stored before the load that reads them. The global settings are
// process-wide variables that outlast a test, so each test of them loads again before it looks.
constexpr const char* kSettingsPath = "Software\\Brasko\\Kovlin\\Settings";

// Writes through the program's own section lookup, by a short name such as "ModemC". The
// assertions leave only this helper when they fail: the test is marked failed but goes on.
void WriteDword(CProfileApp& app, std::string_view section, std::string_view name, uint32_t value) {
    platform::RegKey key = app.GetSectionKey(section);
    ASSERT_TRUE(WriteKeyDword(key, name, value));
    ASSERT_TRUE(key.Close());
}

void WriteString(CProfileApp& app, std::string_view section, std::string_view name, std::string_view text) {
    platform::RegKey key = app.GetSectionKey(section);
    ASSERT_TRUE(WriteKeyString(key, name, text));
    ASSERT_TRUE(key.Close());
}

// Reads by the full path of the Settings section, not through the app's section lookup, so it also
// shows where the values land. An empty optional means the value is absent, which differs from a
// stored zero or empty text.
std::optional<platform::RegValue> Stored(CProfileApp& app, std::string_view name) {
    return app.UserHive().OpenKey(kSettingsPath).QueryValue(name);
}

struct IntSetting {
    const char* name;
    // Widened to long long so that flags, counts, enum values and the closed port's -1 fit one
    // table.
    std::function<long long(const CKvlDoc&)> get;
    long long expected;
};

TEST(TerminalDefaults, NewTerminalHasEveryDefault) {
    TempProfile profile;
    RecordingHost host;
    NewTerminal t;
    const CKvlDoc& d = *t.doc;
    // Some settings hold a code and not the quantity: 1 stands for 8 data bits and 0 for one stop
    // bit. The scroll region runs from 0 to 24 on 24 rows, so its bottom is one past the last row.
    const IntSetting table[] = {
        {"connection kind", [](const CKvlDoc& d) { return d.GetConnectionKind(); }, CONN_TELNET},
        {"speed", [](const CKvlDoc& d) { return d.m_wSpeed; }, 2400},
        {"data bits (8)", [](const CKvlDoc& d) { return d.m_wDataBits; }, 1},
        {"stop bits (one)", [](const CKvlDoc& d) { return d.m_wStopBits; }, 0},
        {"parity (none)", [](const CKvlDoc& d) { return d.m_wParity; }, 0},
        {"flow control (RTS/CTS)", [](const CKvlDoc& d) { return d.m_wFlowControl; }, 1},
        {"modem profile", [](const CKvlDoc& d) { return d.m_nModemProfile; }, 0},
        {"emulation", [](const CKvlDoc& d) { return d.m_nEmulation; }, EMU_VT100},
        {"kanji code", [](const CKvlDoc& d) { return d.m_nKanjiCode; }, KANJI_AUTO_SJIS},
        {"rows", [](const CKvlDoc& d) { return d.Screen().ScreenRows(); }, 24},
        {"columns", [](const CKvlDoc& d) { return d.Screen().ScreenColumns(); }, 80},
        {"local echo", [](const CKvlDoc& d) { return d.m_bLocalEcho; }, 0},
        {"no Ctrl-key send", [](const CKvlDoc& d) { return d.m_bNoCtrlKeySend; }, 1},
        {"CR/LF glitch", [](const CKvlDoc& d) { return d.m_bCrLfGlitch; }, 1},
        {"auto wrap setting", [](const CKvlDoc& d) { return d.m_bAutoWrapSetting; }, 1},
        {"auto repeat setting", [](const CKvlDoc& d) { return d.m_bAutoRepeatSetting; }, 1},
        {"use colour", [](const CKvlDoc& d) { return d.m_bUseColor; }, 1},
        {"max wait", [](const CKvlDoc& d) { return d.m_nMaxWaitSeconds; }, 45},
        {"redial", [](const CKvlDoc& d) { return d.m_bRedial; }, 1},
        {"redial interval", [](const CKvlDoc& d) { return d.m_nRedialInterval; }, 45},
        {"skip interval", [](const CKvlDoc& d) { return d.m_nSkipInterval; }, 1},
        {"trigger ask 0", [](const CKvlDoc& d) { return d.m_abTriggerAsk[0]; }, 1},
        {"trigger ask 2", [](const CKvlDoc& d) { return d.m_abTriggerAsk[2]; }, 1},
        {"line width", [](const CKvlDoc& d) { return d.m_nLineWidth; }, 70},
        {"quote line width", [](const CKvlDoc& d) { return d.m_nQuoteLineWidth; }, 78},
        {"wait character", [](const CKvlDoc& d) { return d.m_chWaitChar; }, 10},
        {"tab spaces", [](const CKvlDoc& d) { return d.m_nTabSpaces; }, 8},
        {"delete after send (ask)", [](const CKvlDoc& d) { return d.m_nDeleteAfterSend; }, 1},
        {"download protocol", [](const CKvlDoc& d) { return d.m_nDownloadProtocol; }, PROT_ASK},
        {"upload protocol", [](const CKvlDoc& d) { return d.m_nUploadProtocol; }, PROT_ASK},
        {"receive window", [](const CKvlDoc& d) { return d.m_nRecvWindow; }, 20},
        {"send window", [](const CKvlDoc& d) { return d.m_nSendWindow; }, 20},
        {"archive action (ask)", [](const CKvlDoc& d) { return d.m_nArchiveAction; }, 1},
        {"open folder", [](const CKvlDoc& d) { return d.m_bOpenFolder; }, 1},
        {"break on B Plus abort", [](const CKvlDoc& d) { return d.m_bBreakOnBPlusAbort; }, 1},
        {"log mode (off)", [](const CKvlDoc& d) { return d.m_nLogMode; }, 0},
        {"print by printer control", [](const CKvlDoc& d) { return d.m_bPrintByPrinterControl; }, 1},
        {"live auto wrap", [](const CKvlDoc& d) { return d.Emulator().m_bAutoWrap; }, 1},
        {"live app keypad", [](const CKvlDoc& d) { return d.Emulator().m_bAppKeypadMode; }, 0},
        {"cursor visible", [](const CKvlDoc& d) { return d.Emulator().m_bCursorVisible; }, 1},
        {"region top", [](const CKvlDoc& d) { return d.Screen().ScrollTop(); }, 0},
        {"region bottom", [](const CKvlDoc& d) { return d.Screen().ScrollBottom(); }, 24},
        {"ring last line", [](const CKvlDoc& d) { return d.Screen().RingLastLine(); }, 0},
        {"ring column", [](const CKvlDoc& d) { return d.Screen().RingColumn(); }, 0},
        {"modified", [](const CKvlDoc& d) { return d.IsModified(); }, 0},
        {"new document", [](const CKvlDoc& d) { return d.m_bNewDocument; }, 1},
        {"no telephony (no device)", [](const CKvlDoc& d) { return d.Line().m_line.bUseTapi; }, 0},
        {"port closed", [](const CKvlDoc& d) { return d.Line().m_line.hComm; }, -1},
        {"receive thread stopped", [](const CKvlDoc& d) { return d.Line().m_line.bStop.load(); }, 1},
    };
    for (const IntSetting& s : table) EXPECT_EQ(s.get(d), s.expected) << s.name;

    EXPECT_EQ(d.m_strTelnetService, "telnet");
    EXPECT_EQ(d.m_strQuoteMark, ">");
    EXPECT_TRUE(d.m_strLogName.empty());
    // Each access point starts with the same country, no name and both modem options at 0, while
    // the dial order starts as 0, 1, 2 and so on.
    for (int i = 0; i < kAccessPointCount; ++i) {
        EXPECT_EQ(d.m_astrApCountry[i], Sjis("日本 (81)")) << i;
        EXPECT_EQ(d.m_anDialOrder[i], i);
        EXPECT_TRUE(d.m_astrApName[i].empty());
        EXPECT_EQ(d.m_anApErrorCorrection[i], 0);
        EXPECT_EQ(d.m_anApCompression[i], 0);
    }
    // The line record as the receive thread first sees it.
    EXPECT_FALSE(d.Line().m_line.hDataEvent.IsSet());
    // Reading is enabled and the port counts as idle from the start, so these two begin set, while
    // the data, waiting and write events begin clear.
    EXPECT_TRUE(d.Line().m_line.hReadEnableEvent.IsSet());
    EXPECT_TRUE(d.Line().m_line.hPortIdleEvent.IsSet());
    EXPECT_FALSE(d.Line().m_line.hWaitingEvent.IsSet());
    ASSERT_TRUE(d.Line().m_line.ovWrite.hEvent && d.Line().m_line.ovRead.hEvent);
    EXPECT_FALSE(d.Line().m_line.ovWrite.hEvent->IsSet());
    // The modem profile of a new terminal, with an empty store.
    EXPECT_EQ(d.m_aModem.strInit1, "ATZ");
    EXPECT_EQ(d.m_aModem.strInit2, "ATE1Q0V1&C1&D2S0=0");
    EXPECT_TRUE(d.m_aModem.strInit3.empty());
    // Nothing was asked of the user.
    EXPECT_TRUE(host.messages.empty());
}

// State of each kind is first moved off its default: document fields, the emulator's live mode,
// the ring and the cursor. The trigger flag is set to false because its default is true.
TEST(TerminalDefaults, DeleteContentsRestoresDefaultsAndEmptiesTheRing) {
    TempProfile profile;
    RecordingHost host;
    NewTerminal t;
    CKvlDoc& d = *t.doc;
    d.m_nEmulation = EMU_VT52;
    d.m_wSpeed = 9600;
    d.m_astrApHost[3] = "example";
    d.m_astrTrigger[0] = "bye";
    d.m_abTriggerAsk[1] = false;
    d.m_strPassword = "secret";
    d.Emulator().m_bAppKeypadMode = true;
    d.Screen().PutRingByte('x');
    d.Screen().NewRingLine();
    d.Screen().SetCursorPos(Row(5), Col(7));

    d.DeleteContents();
    EXPECT_EQ(d.m_nEmulation, EMU_VT100);
    EXPECT_EQ(d.m_wSpeed, 2400);
    EXPECT_TRUE(d.m_astrApHost[3].empty());
    EXPECT_TRUE(d.m_astrTrigger[0].empty());
    EXPECT_TRUE(d.m_abTriggerAsk[1]);
    EXPECT_TRUE(d.m_strPassword.empty());
    EXPECT_FALSE(d.Emulator().m_bAppKeypadMode);
    EXPECT_EQ(d.Screen().RingLastLine(), 0);
    EXPECT_EQ(d.Screen().RingColumn(), 0);
    EXPECT_EQ(d.Screen().GetLineText(RingLine(0))[0], '\0');
    EXPECT_EQ(d.Screen().CursorRow(), 0);
    EXPECT_EQ(d.Screen().CursorCol(), 0);
    // The fillers of the empty password, as a new terminal draws them.
    CKvlDoc fresh;
    // The fillers follow from the password, so a document that was never used, and has no password
    // either, must draw the same ones.
    fresh.SeedPasswordFiller();
    EXPECT_EQ(d.m_anPasswordFiller, fresh.m_anPasswordFiller);
}

TEST(TerminalDefaults, FunctionKeysAreCopiedFromTheMainWindowsSet) {
    TempProfile profile;
    RecordingHost host;
    FunctionKeySet keys;
    keys.anFuncKind[4] = FKEY_COMMAND;
    keys.awFuncCommand[4] = 32770;
    keys.astrFuncLabel[4] = Sjis("接続");
    keys.anFuncKind[15] = FKEY_STRING;
    keys.astrFuncString[15] = "ls\r";
    // Set before the terminal is built, because that is when the keys are copied.
    host.keys = &keys;
    NewTerminal t;
    EXPECT_EQ(t.doc->m_anFuncKind[4], FKEY_COMMAND);
    EXPECT_EQ(t.doc->m_awFuncCommand[4], 32770);
    EXPECT_EQ(t.doc->m_astrFuncLabel[4], Sjis("接続"));
    EXPECT_EQ(t.doc->m_anFuncKind[15], FKEY_STRING);
    EXPECT_EQ(t.doc->m_astrFuncString[15], "ls\r");
    EXPECT_EQ(t.doc->m_anFuncKind[0], FKEY_NONE);
}

// The name of a value is the string at a base id plus the value, so the string table has to keep
// the order of the enum; a value inserted in the middle would shift each name after it.
TEST(TerminalDefaults, EmulationAndKanjiNamesFollowTheirValues) {
    EXPECT_EQ(resources::LoadString(kEmulationNameId + EMU_VT52), "VT52");
    EXPECT_EQ(resources::LoadString(kKanjiCodeNameId + KANJI_AUTO_SJIS), Sjis("自動/SJIS"));
    EXPECT_EQ(resources::LoadString(kKanjiCodeNameId + KANJI_UTF8), "UTF-8");
}

TEST(TerminalDefaults, DestroyedTerminalIsForgottenByTheHost) {
    RecordingHost host;
    auto doc = std::make_unique<CKvlDoc>();
    CKvlDoc* raw = doc.get();
    doc.reset();
    ASSERT_EQ(host.destroyed.size(), 1u);
    EXPECT_EQ(host.destroyed[0], raw);
}

struct ModemChoiceCase {
    const char* stored;
    int expected;
};

// The letter at index 5 gives the profile as its distance from 'A': "ModemC" has 'C', so 2.
// Anything else gives 0, including '@' and 'E', the neighbours just outside the range, and a
// lower-case 'c'.
TEST(ModemProfile, ModemUsedSelectsProfileByItsSixthCharacter) {
    const ModemChoiceCase cases[] = {
        {"ModemA", 0},
        {"ModemB", 1},
        {"ModemC", 2},
        {"ModemD", 3},
        // Too short to hold a letter, or a letter outside A to D.
        {"Modem", 0},
        {"Mode", 0},
        {"", 0},
        {"ModemE", 0},
        {"Modem@", 0},
        {"Modemc", 0},
        // Only the sixth character counts, as the store has always been read.
        {"ModemCX", 2},
    };
    for (const ModemChoiceCase& c : cases) {
        TempProfile profile;
        RecordingHost host;
        WriteString(profile.App(), "Settings", "ModemUsed", c.stored);
        CKvlDoc doc;
        // Starts at 3 so that an expected 0 must have been written by the load and cannot be a
        // leftover.
        doc.m_nModemProfile = 3;
        doc.LoadModemChoice();
        EXPECT_EQ(doc.m_nModemProfile, c.expected) << '"' << c.stored << '"';
    }
}

// The choice has to be read before the profile, since it names the section the values come from. A
// value the section lacks keeps its built-in default, as strInit2 does here.
TEST(ModemProfile, ProfileValuesComeFromTheChosenSection) {
    TempProfile profile;
    RecordingHost host;
    WriteString(profile.App(), "Settings", "ModemUsed", "ModemC");
    WriteDword(profile.App(), "ModemC", "DialType", 1);
    WriteString(profile.App(), "ModemC", "ModemInit1", "AT&F");
    WriteString(profile.App(), "ModemC", "V42", "AT\\N3");
    WriteString(profile.App(), "ModemC", "NoCompress", "AT%C0");
    WriteDword(profile.App(), "ModemC", "CdAlwaysOn", 1);
    WriteDword(profile.App(), "ModemC", "Port", 3);
    WriteDword(profile.App(), "ModemC", "SlowCommand", 1);
    // Another profile's values are not read.
    WriteString(profile.App(), "ModemA", "ModemInit1", "ATWRONG");

    NewTerminal t;
    const ModemProfile& m = t.doc->m_aModem;
    EXPECT_EQ(t.doc->m_nModemProfile, 2);
    EXPECT_EQ(m.nDialType, 1);
    EXPECT_EQ(m.strInit1, "AT&F");
    EXPECT_EQ(m.strInit2, "ATE1Q0V1&C1&D2S0=0");
    EXPECT_EQ(m.strV42, "AT\\N3");
    EXPECT_EQ(m.strNoCompress, "AT%C0");
    EXPECT_TRUE(m.bCdAlwaysOn);
    EXPECT_TRUE(m.bSlowCommand);
    EXPECT_EQ(m.nPort, 3);
    EXPECT_EQ(t.doc->Line().m_line.nPort, 3);
}

// 10 is the first value past the range and 0xFFFFFFFF is -1 when taken as a signed 32-bit number,
// so the check has to hold at both ends. The profile and the line record must both get the
// corrected 0.
TEST(ModemProfile, PortOutsideZeroToNineBecomesZero) {
    for (uint32_t port : {10u, 0xFFFFFFFFu, 99u}) {
        TempProfile profile;
        RecordingHost host;
        WriteDword(profile.App(), "ModemA", "Port", port);
        NewTerminal t;
        EXPECT_EQ(t.doc->m_aModem.nPort, 0) << port;
        EXPECT_EQ(t.doc->Line().m_line.nPort, 0) << port;
    }
}

TEST(ModemProfile, AProfileIndexOutOfRangeReadsProfileA) {
    TempProfile profile;
    RecordingHost host;
    WriteString(profile.App(), "ModemA", "ModemInit1", "ATA-PROFILE");
    CKvlDoc doc;
    doc.m_nModemProfile = 57;  // as a damaged file could give it
    // Called directly, since LoadModemChoice would replace the 57. The index picks one of four
    // sections, A to D, so one outside 0 to 3 has no section of its own.
    doc.LoadModemProfile();
    EXPECT_EQ(doc.m_aModem.strInit1, "ATA-PROFILE");
}

// The flag is on only when there is a device and the stored value is not 0; a missing value counts
// as 1. So {1, false} is off despite the setting, and {-1, true} is on without one.
TEST(ModemProfile, UseTapiNeedsATelephonyDevice) {
    struct Case {
        int stored;  // -1: not stored
        bool device;
        bool expected;
    };
    const Case cases[] = {
        {-1, false, false}, {-1, true, true}, {1, true, true}, {0, true, false}, {1, false, false}};
    for (const Case& c : cases) {
        TempProfile profile;
        RecordingHost host;
        host.tapiDevice = c.device;
        if (c.stored >= 0) WriteDword(profile.App(), "Settings", "UseTAPI", static_cast<uint32_t>(c.stored));
        CKvlDoc doc;
        doc.LoadUseTapi();
        EXPECT_EQ(doc.Line().m_line.bUseTapi, c.expected) << c.stored << " " << c.device;
    }
}

// The same document is saved twice with only bTelnet changed between, so that flag alone decides.
// On telnet the store keeps "ModemB" and 1; off it, profile 3 is written as the letter three after
// 'A', giving "ModemD", and the cleared bUseTapi as 0.
TEST(ModemProfile, SaveModemChoiceWritesOnlyForLinesThatAreNotTelnet) {
    TempProfile profile;
    RecordingHost host;
    WriteString(profile.App(), "Settings", "ModemUsed", "ModemB");
    WriteDword(profile.App(), "Settings", "UseTAPI", 1);
    CKvlDoc doc;
    doc.Line().m_line.bTelnet = true;
    doc.Line().m_line.bUseTapi = false;
    doc.m_nModemProfile = 3;
    doc.SaveModemChoice();
    EXPECT_EQ(Stored(profile.App(), "ModemUsed"), platform::RegValue::String("ModemB"));
    EXPECT_EQ(Stored(profile.App(), "UseTAPI"), platform::RegValue::Dword(1));

    doc.Line().m_line.bTelnet = false;
    doc.SaveModemChoice();
    EXPECT_EQ(Stored(profile.App(), "ModemUsed"), platform::RegValue::String("ModemD"));
    EXPECT_EQ(Stored(profile.App(), "UseTAPI"), platform::RegValue::Dword(0));
}

// ---- the settings every terminal shares ---------------------------------------------------------------

class GlobalSettings : public ::testing::Test {
  protected:
    // Built anew for each test, so the store starts empty each time; the global variables do not
    // start over with it.
    TempProfile profile;
    RecordingHost host;
};

TEST_F(GlobalSettings, DefaultsWithAnEmptyStore) {
    CKvlDoc::LoadGlobalSettings();
    EXPECT_TRUE(g_bHardwareDisconnect);
    EXPECT_TRUE(g_bCloseCommWhenDisconnected);
    EXPECT_TRUE(g_bRecordHistory);
    EXPECT_FALSE(g_bDiscardDisconnectedTime);
    EXPECT_TRUE(g_bLogExclusive);
    EXPECT_FALSE(g_bVisualBell);
    EXPECT_EQ(g_strKinsokuBegin, Sjis("、。，．・：；！？」』）｝〕］】!?%)],.:;"));
    EXPECT_EQ(g_strKinsokuEnd, Sjis("「『（｛〔［【(["));
    EXPECT_EQ(g_nTermTab, 8);
    EXPECT_EQ(g_nPropertyPage, 0);
    EXPECT_TRUE(g_bSaveTapiConfig);
    EXPECT_EQ(g_nCommPriority, -1);
    EXPECT_EQ(g_nCommWriteTimeout, 15000);
    // Counts up to the last mark that differs from its default, not the marks that exist, so it is
    // 0 although slot 0 holds a default mark.
    EXPECT_EQ(g_nFaceMarkCount, 0);
    EXPECT_STREQ(g_aszFaceMark[0].data(), "(^_^)");
    EXPECT_EQ(std::string(g_aszFaceMark[2].data()), Sjis("(・_・)"));
    EXPECT_STREQ(g_aszFaceMark[6].data(), "(^^;");
    EXPECT_STREQ(g_aszFaceMark[7].data(), "");
}

// The value is stored unsigned but has to be read back as signed: -3 goes in as 0xFFFFFFFD, which
// as an unsigned number would clamp to 16 and not to the expected 1.
TEST_F(GlobalSettings, TermTabIsClampedToOneToSixteen) {
    const std::pair<int, int> cases[] = {{0, 1}, {-3, 1}, {1, 1}, {8, 8}, {16, 16}, {17, 16}, {40, 16}};
    for (const auto& [stored, expected] : cases) {
        WriteDword(profile.App(), "Settings", "TermTab", static_cast<uint32_t>(stored));
        CKvlDoc::LoadGlobalSettings();
        EXPECT_EQ(g_nTermTab, expected) << stored;
    }
}

// The count is the highest changed index plus one: slot 7 differs from its empty default, so 7 + 1
// = 8. Saving writes the slots below the count, unchanged ones such as Face0 too, and leaves slot
// 8 and up out of the store.
TEST_F(GlobalSettings, FaceMarkSevenSetCountsEightAndWritesZeroToSeven) {
    WriteString(profile.App(), "Settings", "Face7", "(o_o)");
    CKvlDoc::LoadGlobalSettings();
    EXPECT_EQ(g_nFaceMarkCount, 8);
    EXPECT_STREQ(g_aszFaceMark[7].data(), "(o_o)");

    CKvlDoc::SaveGlobalSettings();
    profile.Reopen();
    for (int i = 0; i < kFaceMarkCount; ++i) {
        const auto value = Stored(profile.App(), "Face" + std::to_string(i));
        if (i < 8)
            EXPECT_TRUE(value.has_value()) << i;
        else
            EXPECT_FALSE(value.has_value()) << i;
    }
    EXPECT_EQ(Stored(profile.App(), "Face0"), platform::RegValue::String("(^_^)"));
    EXPECT_EQ(Stored(profile.App(), "Face7"), platform::RegValue::String("(o_o)"));
}

// Face0 equals its default and adds nothing, while slot 3 gives 3 + 1 = 4. An empty Face5 then
// raises the count to 6, so an empty stored value has to be told apart from a missing one, which
// would bring the default back.
TEST_F(GlobalSettings, FaceMarkCountIgnoresValuesEqualToTheirDefault) {
    WriteString(profile.App(), "Settings", "Face0", "(^_^)");
    WriteString(profile.App(), "Settings", "Face3", "(x)");
    CKvlDoc::LoadGlobalSettings();
    EXPECT_EQ(g_nFaceMarkCount, 4);
    // A face mark left empty at its place is still a change from its default.
    WriteString(profile.App(), "Settings", "Face5", "");
    CKvlDoc::LoadGlobalSettings();
    EXPECT_EQ(g_nFaceMarkCount, 6);
    EXPECT_STREQ(g_aszFaceMark[5].data(), "");
}

// The cut is at 15 bytes but never inside a character. The 18 ASCII characters lose their last
// three; the eight double-byte ones take 16 bytes, and since 15 would split the last, seven remain
// in 14 bytes.
TEST_F(GlobalSettings, LongFaceMarksKeepFifteenBytesAndWholeCharacters) {
    WriteString(profile.App(), "Settings", "Face9", "0123456789abcdefgh");
    // Seven double-byte characters and then one more: the eighth would need bytes 15 and 16.
    WriteString(profile.App(), "Settings", "Face10", Sjis("あいうえおかきく"));
    CKvlDoc::LoadGlobalSettings();
    EXPECT_STREQ(g_aszFaceMark[9].data(), "0123456789abcde");
    EXPECT_EQ(std::string(g_aszFaceMark[10].data()), Sjis("あいうえおかき"));
}

// Some settings go only from the store to the program, others both ways. Changes made in memory
// after the load tell them apart: TermTab leaves no value behind, while PlaceAreaCode appears as
// "03".
TEST_F(GlobalSettings, StoredValuesAreReadAndOnlyTheWrittenBackOnesAreSaved) {
    WriteDword(profile.App(), "Settings", "HardwareDisconnect", 0);
    WriteDword(profile.App(), "Settings", "VisualBell", 1);
    WriteDword(profile.App(), "Settings", "DiscardDisconnectedTime", 1);
    WriteDword(profile.App(), "Settings", "CommPriority", 2);
    WriteDword(profile.App(), "Settings", "CommWriteTimeout", 3000);
    WriteString(profile.App(), "Settings", "PrefixCode", "0");
    WriteString(profile.App(), "Settings", "KinsokuEnd", "([");
    CKvlDoc::LoadGlobalSettings();
    EXPECT_FALSE(g_bHardwareDisconnect);
    EXPECT_TRUE(g_bVisualBell);
    EXPECT_TRUE(g_bDiscardDisconnectedTime);
    EXPECT_EQ(g_nCommPriority, 2);
    EXPECT_EQ(g_nCommWriteTimeout, 3000);
    EXPECT_EQ(g_strPrefixCode, "0");
    EXPECT_EQ(g_strKinsokuEnd, "([");

    // Values the program only reads are never written back, whatever they hold now.
    g_nTermTab = 5;
    g_bAltLogOpen = true;
    g_bPrintTelnetOptions = true;
    g_strPlaceAreaCode = "03";
    g_nPropertyPage = 4;
    CKvlDoc::SaveGlobalSettings();
    profile.Reopen();
    EXPECT_FALSE(Stored(profile.App(), "TermTab").has_value());
    EXPECT_FALSE(Stored(profile.App(), "AltLogOpen").has_value());
    EXPECT_FALSE(Stored(profile.App(), "PrintTelnetOptions").has_value());
    EXPECT_EQ(Stored(profile.App(), "CommPriority"), platform::RegValue::Dword(2));
    EXPECT_EQ(Stored(profile.App(), "PlaceAreaCode"), platform::RegValue::String("03"));
    EXPECT_EQ(Stored(profile.App(), "PropertyPage"), platform::RegValue::Dword(4));
    EXPECT_EQ(Stored(profile.App(), "HardwareDisconnect"), platform::RegValue::Dword(0));
    // Not stored before the save, so this is the loaded default of true written out; a setting is
    // saved even when it was never changed.
    EXPECT_EQ(Stored(profile.App(), "SaveTAPIConfig"), platform::RegValue::Dword(1));
    EXPECT_EQ(Stored(profile.App(), "KinsokuBegin"),
              platform::RegValue::String(Sjis("、。，．・：；！？」』）｝〕］】!?%)],.:;")));
}

// The sets are loaded first because both functions look in the global strings. A match has to
// cover a whole character of one or two bytes. The empty text belongs to neither set, which a
// plain substring search would get wrong, as it finds an empty string anywhere.
TEST_F(GlobalSettings, KinsokuSetsCompareWholeCharacters) {
    CKvlDoc::LoadGlobalSettings();
    struct Case {
        std::string text;
        bool begin;
        bool end;
    };
    const Case cases[] = {
        {Sjis("。"), true, false},
        {Sjis("」"), true, false},
        {Sjis("「"), false, true},
        {"!", true, false},
        {"(", false, true},
        {Sjis("あ"), false, false},
        {"a", false, false},
        // 0x41 is the trail byte of "、" (0x81 0x41), not a member by itself.
        {"A", false, false},
        // The same lead byte as "、" with another trail byte ("゛").
        {"\x81\x4A", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKinsokuBeginChar(c.text.c_str()), c.begin) << c.text;
        EXPECT_EQ(IsKinsokuEndChar(c.text.c_str()), c.end) << c.text;
    }
}

// ---- open ---------------------------------------------------------------------------------------------

class OpenTerminal : public ::testing::Test {
  protected:
    // Only names the file; a test that needs it to exist calls WriteFile, and the missing-file
    // test does not.
    void SetUp() override { path_ = profile.Root() + "/t.kvl"; }
    void WriteFile(std::string_view bytes) {
        // Binary keeps the bytes as given on platforms that translate line ends. The stream closes
        // when the helper returns, so the file is complete before it is opened.
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TempProfile profile;
    RecordingHost host;
    std::string path_;
};

TEST_F(OpenTerminal, AMissingFileIsRefusedWithAMessage) {
    CKvlDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path_));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], Sjis("ファイルが見つかりません"));
    EXPECT_EQ(host.icons[0], MsgIcon::Exclamation);
}

TEST_F(OpenTerminal, AFileAnotherInstanceHoldsIsRefused) {
    WriteFile("");
    host.openElsewhere = true;
    CKvlDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path_));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], Sjis("ファイルが既にオープンされています"));
    EXPECT_EQ(host.icons[0], MsgIcon::Exclamation);
}

// Returns true without a message. The check for this instance must come before the one for others:
// with both flags set, the reverse order would refuse the file as already open.
TEST_F(OpenTerminal, AFileThisInstanceHoldsIsLeftToTheTemplate) {
    WriteFile("");
    host.openHere = true;
    host.openElsewhere = true;  // the other instance is not asked about a file open here
    CKvlDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(path_));
    EXPECT_TRUE(host.messages.empty());
}

// A file of no bytes is accepted and not treated as damage. The modem profile still comes from the
// store, "ModemB" giving index 1 and its own init text, and unlike a newly made terminal the
// document is not marked as new.
TEST_F(OpenTerminal, AnEmptyFileOpensAsANewTerminalWithEveryDefault) {
    WriteString(profile.App(), "Settings", "ModemUsed", "ModemB");
    WriteString(profile.App(), "ModemB", "ModemInit1", "ATB");
    WriteFile("");
    CKvlDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path_));
    EXPECT_EQ(doc.m_nEmulation, EMU_VT100);
    EXPECT_EQ(doc.m_strTelnetService, "telnet");
    EXPECT_EQ(doc.m_nModemProfile, 1);
    EXPECT_EQ(doc.m_aModem.strInit1, "ATB");
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.m_bNewDocument);
}

// A failed open returns false, is counted once by the host as a failure, and leaves the document
// at its defaults and unmodified.
TEST_F(OpenTerminal, AFileThatCannotBeReadLeavesNothingHalfRead) {
    WriteFile("\x05\x00\x00\x00 anything");
    CKvlDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path_));
    EXPECT_EQ(host.openFailures, 1);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.m_nEmulation, EMU_VT100);
}

// Seeding comes after the password is set, since the fillers are drawn from it. Two separate
// documents must agree, so nothing that differs between them, such as an address, may enter the
// draw; each filler lies between 0 and 3.
TEST(PasswordFiller, TheSamePasswordAlwaysGivesTheSameSmallFillers) {
    CKvlDoc a;
    CKvlDoc b;
    a.m_strPassword = b.m_strPassword = Sjis("秘密pass");
    a.SeedPasswordFiller();
    b.SeedPasswordFiller();
    EXPECT_EQ(a.m_anPasswordFiller, b.m_anPasswordFiller);
    for (int filler : a.m_anPasswordFiller) {
        EXPECT_GE(filler, 0);
        EXPECT_LE(filler, 3);
    }
    // Fillers that never vary would tell the password's pieces apart from them.
    EXPECT_NE(std::count(a.m_anPasswordFiller.begin(), a.m_anPasswordFiller.end(), a.m_anPasswordFiller[0]),
              kPasswordFillerCount);
}

}  // namespace
