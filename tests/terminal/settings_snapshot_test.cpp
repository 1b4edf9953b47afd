// Settings snapshots: what PUSHSETTINGS keeps comes back with POPSETTINGS, what it does not keep stays,
// a running log restarts under the saved name, and an open line keeps its connection kind.
#include "terminal/settings_snapshot.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "terminal/emulator_link.h"
#include "terminal_test_support.h"

namespace {

using kvtest::RecordingHost;
using kvtest::Sjis;
using kvtest::TempProfile;

// One setting: set to variant 0 or 1 (they differ from each other), read back as text.
struct Setting {
    // The name appears in failure messages. Since values are read back as text, numbers, flags and
    // strings can share one list and one comparison.
    std::string name;
    std::function<void(CKvlDoc&, int)> set;
    std::function<std::string(const CKvlDoc&)> get;
};

// The member pointer is a template argument, so one body serves fields of different integer types.
// Reading goes through long long, which makes a narrow field print as a number and not as a
// character.
template <auto M>
Setting Number(const char* name, long long v0, long long v1) {
    return {name,
            [=](CKvlDoc& d, int v) {
                // The cast goes to the field's own type, so both variants must fit into it or they
                // would be changed on the way in.
                d.*M = static_cast<std::remove_reference_t<decltype(d.*M)>>(v == 0 ? v0 : v1);
            },
            [](const CKvlDoc& d) { return std::to_string(static_cast<long long>(d.*M)); }};
}

// Adds one setting per array element, named like m_anTriggerPos[2], so that a failure points at
// the element. The count must not exceed the array. For numeric arrays the value function has to
// return decimal text, because it is parsed with stoi. The lambdas copy the index and the
// function, since they outlive the loop.
template <auto M>
void Each(std::vector<Setting>& s, const char* name, int count, std::function<std::string(int, int)> value) {
    for (int i = 0; i < count; ++i) {
        s.push_back({std::string(name) + "[" + std::to_string(i) + "]",
                     [=](CKvlDoc& d, int v) {
                         auto& e = (d.*M)[static_cast<std::size_t>(i)];
                         // The choice is made at compile time: the numeric branch would not
                         // compile for a string element, as an int cannot be cast to a string.
                         if constexpr (std::is_same_v<std::remove_reference_t<decltype(e)>, std::string>)
                             e = value(i, v);
                         else
                             e = static_cast<std::remove_reference_t<decltype(e)>>(std::stoi(value(i, v)));
                     },
                     [=](const CKvlDoc& d) {
                         const auto& e = (d.*M)[static_cast<std::size_t>(i)];
                         if constexpr (std::is_same_v<std::remove_cvref_t<decltype(e)>, std::string>)
                             return e;
                         else
                             return std::to_string(e);
                     }});
    }
}

// The index keeps the elements apart, so a mix-up between them shows. Variant 0 of trigger 1 is
// "trigger1a"; variant 1 ends in a double-byte character instead, which checks that such bytes
// come back whole.
std::string Text(const char* what, int i, int v) {
    return std::string(what) + std::to_string(i) + (v == 0 ? "a" : Sjis("べ"));
}

// A setting added to the snapshot belongs in this list, and one left out of it in the list of
// unkept settings. The two variants must read back differently, or the test stops before the pop.
std::vector<Setting> KeptSettings() {
    using D = CKvlDoc;
    std::vector<Setting> s;
    Each<&D::m_astrTrigger>(s, "m_astrTrigger", 3, [](int i, int v) { return Text("trigger", i, v); });
    // Variant 0 gives the positions 1, 2, 3 and variant 1 gives 4, 5, 6, so no value occurs twice.
    Each<&D::m_anTriggerPos>(s, "m_anTriggerPos", 3,
                             [](int i, int v) { return std::to_string(i + 1 + v * 3); });
    // The first two flags get opposite values: variant 0 sets true and false, variant 1 false and
    // true. A pop that swapped them would be noticed.
    s.push_back({"m_abTriggerAsk[0]", [](D& d, int v) { d.m_abTriggerAsk[0] = v == 0; },
                 [](const D& d) { return std::to_string(d.m_abTriggerAsk[0]); }});
    s.push_back({"m_abTriggerAsk[1]", [](D& d, int v) { d.m_abTriggerAsk[1] = v == 1; },
                 [](const D& d) { return std::to_string(d.m_abTriggerAsk[1]); }});
    s.push_back(Number<&D::m_nLogMode>("m_nLogMode", 1, 2));
    // Neither name has a dot, because a name is cut at its first one and would then not read back
    // as it was set.
    s.push_back({"m_strLogName", [](D& d, int v) { d.m_strLogName = v == 0 ? "daily" : "other"; },
                 [](const D& d) { return d.m_strLogName; }});
    s.push_back({"m_strUserId", [](D& d, int v) { d.m_strUserId = Text("id", 0, v); },
                 [](const D& d) { return d.m_strUserId; }});
    s.push_back({"m_strPassword", [](D& d, int v) { d.m_strPassword = Text("pw", 0, v); },
                 [](const D& d) { return d.m_strPassword; }});
    s.push_back(Number<&D::m_nDownloadProtocol>("m_nDownloadProtocol", PROT_ZMODEM, PROT_KERMIT));
    s.push_back(Number<&D::m_nUploadProtocol>("m_nUploadProtocol", PROT_YMODEM, PROT_ASK));
    s.push_back(Number<&D::m_bAutoProtocol>("m_bAutoProtocol", 1, 0));
    s.push_back(Number<&D::m_wSpeed>("m_wSpeed", 9600, 38400));
    s.push_back(Number<&D::m_wDataBits>("m_wDataBits", 0, 1));
    s.push_back(Number<&D::m_wStopBits>("m_wStopBits", 2, 0));
    s.push_back(Number<&D::m_wParity>("m_wParity", 1, 2));
    s.push_back(Number<&D::m_wFlowControl>("m_wFlowControl", 0, 2));
    // Set through the method and not the field, because a change of code also switches the screen.
    // The pop has to come back from UTF-8 here.
    s.push_back({"m_nKanjiCode", [](D& d, int v) { d.SetKanjiCode(v == 0 ? KANJI_EUC : KANJI_UTF8); },
                 [](const D& d) { return std::to_string(d.m_nKanjiCode); }});
    s.push_back(Number<&D::m_bLocalEcho>("m_bLocalEcho", 1, 0));
    // The remainder keeps the kind between 0 and 3 and still changes it for each key: key 2 goes
    // from 2 to 3, key 3 from 3 to 0.
    Each<&D::m_anFuncKind>(s, "m_anFuncKind", 30, [](int i, int v) { return std::to_string((i + v) % 4); });
    Each<&D::m_astrFuncString>(s, "m_astrFuncString", 30, [](int i, int v) { return Text("key", i, v); });
    Each<&D::m_astrFuncLabel>(s, "m_astrFuncLabel", 30, [](int i, int v) { return Text("label", i, v); });
    // This comes back because no line is open in the test that uses the list; an open line would
    // keep its current kind.
    s.push_back({"connection kind", [](D& d, int v) { d.SetConnectionKind(v == 0 ? CONN_COM : CONN_TELNET); },
                 [](const D& d) { return std::to_string(d.GetConnectionKind()); }});
    s.push_back(Number<&D::m_nArchiveAction>("m_nArchiveAction", 3, 0));
    s.push_back(Number<&D::m_nSameNameAction>("m_nSameNameAction", 2, 4));
    s.push_back(Number<&D::m_bKeepFileTime>("m_bKeepFileTime", 1, 0));
    s.push_back(Number<&D::m_bExternalTool>("m_bExternalTool", 0, 1));
    s.push_back(Number<&D::m_bOpenFolder>("m_bOpenFolder", 1, 0));
    s.push_back(Number<&D::m_bEscapeAllCtrl>("m_bEscapeAllCtrl", 0, 1));
    s.push_back(Number<&D::m_bBreakOnBPlusAbort>("m_bBreakOnBPlusAbort", 1, 0));
    Each<&D::m_astrApName>(s, "m_astrApName", 8, [](int i, int v) { return Text("name", i, v); });
    Each<&D::m_astrApAreaCode>(s, "m_astrApAreaCode", 8, [](int i, int v) { return Text("area", i, v); });
    Each<&D::m_astrApNumber>(s, "m_astrApNumber", 8, [](int i, int v) { return Text("number", i, v); });
    Each<&D::m_astrApHost>(s, "m_astrApHost", 8, [](int i, int v) { return Text("host", i, v); });
    Each<&D::m_astrApCountry>(s, "m_astrApCountry", 8, [](int i, int v) { return Text("country", i, v); });
    Each<&D::m_anApLoginCommand>(s, "m_anApLoginCommand", 8,
                                 [](int i, int v) { return std::to_string((i + v) % 5); });
    Each<&D::m_anApErrorCorrection>(s, "m_anApErrorCorrection", 8,
                                    [](int i, int v) { return std::to_string((i + v) % 4); });
    Each<&D::m_anApCompression>(s, "m_anApCompression", 8,
                                [](int i, int v) { return std::to_string((i + v) % 2); });
    Each<&D::m_astrLoginCommand>(s, "m_astrLoginCommand", 4,
                                 [](int i, int v) { return Text("login", i, v); });
    return s;
}

// Settings a snapshot does not cover: changed after the push, they stay changed after the pop.
std::vector<Setting> UnkeptSettings() {
    using D = CKvlDoc;
    std::vector<Setting> s;
    s.push_back({"m_nEmulation",
                 [](D& d, int v) { d.Emulator().SetEmulation(v == 0 ? EMU_VT100 : EMU_VT52); },
                 [](const D& d) { return std::to_string(d.m_nEmulation); }});
    s.push_back({"screen size", [](D& d, int v) { d.Emulator().SetScreenSize(24, v == 0 ? 80 : 132); },
                 [](const D& d) { return std::to_string(d.Screen().ScreenColumns()); }});
    // The snapshot keeps the first two of these flags but not the third, so this one stands among
    // the unkept settings.
    s.push_back({"m_abTriggerAsk[2]", [](D& d, int v) { d.m_abTriggerAsk[2] = v == 0; },
                 [](const D& d) { return std::to_string(d.m_abTriggerAsk[2]); }});
    Each<&D::m_awFuncCommand>(s, "m_awFuncCommand", 30,
                              [](int i, int v) { return std::to_string(100 + i + v); });
    // Both variants give each of the numbers 0 to 7 once, so the order stays a valid permutation:
    // 0 to 7 first, then 1 to 7 followed by 0.
    Each<&D::m_anDialOrder>(s, "m_anDialOrder", 8, [](int i, int v) { return std::to_string((i + v) % 8); });
    s.push_back(Number<&D::m_nLineWidth>("m_nLineWidth", 70, 40));
    s.push_back(Number<&D::m_bLogFaithful>("m_bLogFaithful", 0, 1));
    s.push_back(Number<&D::m_nMaxWaitSeconds>("m_nMaxWaitSeconds", 45, 9));
    s.push_back(Number<&D::m_bRedial>("m_bRedial", 1, 0));
    return s;
}

class SettingsSnapshot : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so no test runs on a document
    // that was not set up.
    void SetUp() override { ASSERT_TRUE(doc.OnNewDocument()); }
    TempProfile profile;
    RecordingHost host;
    CKvlDoc doc;
};

// Variant 0 is set before the push and variant 1 after it. After the pop the kept settings must
// show variant 0 and the others must still show variant 1.
TEST_F(SettingsSnapshot, PopGivesBackEverySettingThePushKeptAndNothingElse) {
    const std::vector<Setting> kept = KeptSettings();
    const std::vector<Setting> unkept = UnkeptSettings();
    for (const Setting& s : kept) s.set(doc, 0);
    for (const Setting& s : unkept) s.set(doc, 0);
    std::vector<std::string> before;
    // The expected text is read from the document, so a setter that adjusts its value does not
    // upset the comparison.
    for (const Setting& s : kept) before.push_back(s.get(doc));

    CSettingsSnapshot snapshot;
    doc.SaveSettingsSnapshot(&snapshot);
    for (const Setting& s : kept) s.set(doc, 1);
    for (const Setting& s : unkept) s.set(doc, 1);
    // Guards the check after the pop: if a setter had no effect, the old value would still be
    // there and the comparison would pass without any restoring.
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_NE(kept[i].get(doc), before[i]) << kept[i].name;
    std::vector<std::string> unkeptAfter;
    // Read after the last setter has run, so side effects of one setter on another are already in
    // the expected values.
    for (const Setting& s : unkept) unkeptAfter.push_back(s.get(doc));

    doc.RestoreSettingsSnapshot(&snapshot);
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].get(doc), before[i]) << kept[i].name;
    for (std::size_t i = 0; i < unkept.size(); ++i)
        EXPECT_EQ(unkept[i].get(doc), unkeptAfter[i]) << unkept[i].name;
    // The fillers follow the restored password.
    CKvlDoc seeded;
    // A second document with the same password computes the expected fillers, which avoids writing
    // them into the test.
    seeded.m_strPassword = doc.m_strPassword;
    seeded.SeedPasswordFiller();
    EXPECT_EQ(doc.m_anPasswordFiller, seeded.m_anPasswordFiller);
    EXPECT_TRUE(doc.IsModified());
}

// A log that a test can see start and stop, with the name in force each time.
class LogLink : public EmulatorLink {
  public:
    bool IsLogging(CKvlDoc&) override { return logging; }
    // The mode and name are recorded at the moment of the call. The entry therefore shows whether
    // they had already been restored when the log started.
    void StartLog(CKvlDoc& doc) override {
        logging = true;
        calls.push_back("start:" + std::to_string(doc.m_nLogMode) + ":" + doc.m_strLogName);
    }
    void StopLog(CKvlDoc&) override {
        logging = false;
        calls.push_back("stop");
    }
    bool logging = false;
    std::vector<std::string> calls;
};

TEST_F(SettingsSnapshot, ARunningLogRestartsUnderTheSavedNameAndAStoppedOneStaysStopped) {
    LogLink log;
    // The link is a local object that the document just points to, while the document is a fixture
    // member and lives longer. It has to be detached before the test ends.
    doc.Emulator().SetEmulatorLink(&log);
    doc.m_nLogMode = 2;
    doc.m_strLogName = "daily.txt";  // a name is kept up to its first '.'
    CSettingsSnapshot snapshot;
    doc.SaveSettingsSnapshot(&snapshot);
    doc.m_nLogMode = 1;
    doc.m_strLogName = "macro";
    // Setting the flag directly makes the log look running without adding a start to the recorded
    // calls.
    log.logging = true;
    doc.RestoreSettingsSnapshot(&snapshot);
    // The order matters: the running log is stopped first, then started with the saved mode 2 and
    // the name cut from "daily.txt" to "daily".
    EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "start:2:daily"}));
    EXPECT_TRUE(log.logging);

    log.calls.clear();
    log.logging = false;
    doc.m_strLogName = "macro";
    // The same snapshot is restored a second time, so a pop must not use it up. With the log
    // stopped the name still comes back, but nothing is started.
    doc.RestoreSettingsSnapshot(&snapshot);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(doc.m_strLogName, "daily");
    doc.Emulator().SetEmulatorLink(nullptr);
}

TEST_F(SettingsSnapshot, AnOpenLineKeepsItsConnectionKind) {
    doc.SetConnectionKind(CONN_COM);
    CSettingsSnapshot snapshot;
    doc.SaveSettingsSnapshot(&snapshot);
    doc.SetConnectionKind(CONN_TELNET);

    int fds[2];
    // A socket pair gives real open descriptors without any network.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    doc.m_line.sock = fds[0];  // the line is open
    doc.RestoreSettingsSnapshot(&snapshot);
    EXPECT_EQ(doc.GetConnectionKind(), CONN_TELNET);
    // The document must let go of the descriptor before the test closes it. The value -1 also
    // marks the line as closed for the second pop.
    doc.m_line.sock = -1;
    ::close(fds[0]);
    ::close(fds[1]);

    // The same snapshot now brings back the saved kind, which shows that the open line alone held
    // it back before.
    doc.RestoreSettingsSnapshot(&snapshot);
    EXPECT_EQ(doc.GetConnectionKind(), CONN_COM);
}

TEST_F(SettingsSnapshot, AKanjiCodeThatComesBackFromUtf8ResetsTheScreenThroughItsSwitch) {
    doc.SetKanjiCode(KANJI_SJIS);
    CSettingsSnapshot snapshot;
    doc.SaveSettingsSnapshot(&snapshot);
    doc.SetKanjiCode(KANJI_UTF8);
    doc.Emulator().ShowText("abc", 3, true);
    // The wide plane must hold text first, or a blank cell after the pop would prove nothing.
    ASSERT_EQ(doc.Screen().RowWide(Row(0))[0], u'a');
    doc.RestoreSettingsSnapshot(&snapshot);
    EXPECT_EQ(doc.m_nKanjiCode, KANJI_SJIS);
    // Through the switch: the cells are blank in the narrow plane, the cursor home.
    EXPECT_EQ(doc.Screen().RowChars(Row(0))[0], ' ');
    // Three characters were shown before the pop, so column 0 means that the cursor was moved
    // back.
    EXPECT_EQ(doc.Screen().CursorCol(), 0);
}

}  // namespace
