// The terminal document's commands: the update rules of the connect, access-point, address, transfer
// and line commands in the states that matter, the tool-bar toggles and the start-string rule, the
// tool-bar lists, the access points and function keys as macros reach them, break, quote mark, reset
// and the total connect time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terminal/doc_command_ids.h"
#include "terminal/term_view_link.h"
#include "tests/terminal/line/doc_command_support.h"

namespace kvtest {
namespace {

// Keeps every hint it is sent.
class RecordingView : public platform::View {
  public:
    // The hint is narrowed to 32 bits so that a test can compare it with what term_hint::Make
    // returns. Hints stay in arrival order, which lets a test look at the last one.
    void OnUpdate(platform::View*, std::intptr_t hint, platform::HintObject*) override {
        hints.push_back(static_cast<uint32_t>(hint));
    }
    std::vector<uint32_t> hints;
};

class DocCommandsTest : public DocCommandFixture {
  protected:
    // The base call comes first because it creates the document and runs OnNewDocument; the access
    // points are then written straight into its members.
    void SetUp() override {
        DocCommandFixture::SetUp();
        // Two access points with a host, the third without; a telnet terminal (a new one is).
        doc->m_astrApName[0] = "Office";
        doc->m_astrApHost[0] = "office.example";
        doc->m_astrApName[1] = "Home";
        doc->m_astrApHost[1] = "home.example";
        // A name without a host: the menu item still shows "Spare" but is disabled, and dialling
        // skips or refuses it.
        doc->m_astrApName[2] = "Spare";
        doc->m_strUserId = "guest";
        doc->m_strPassword = "secret";
        // Last, so that IsModified in a test tells what the command under test did and not what
        // this preparation did.
        doc->SetModifiedFlag(false);
    }
};

// ---- Update rules ---------------------------------------------------------------------------------------

struct UpdateCase {
    // Matched by its text in Enter, so a new state needs a branch there as well as its rows.
    const char* state;
    unsigned id;
    bool enabled;
    bool checked;
    const char* text;  // UTF-8; nullptr: the rule sets none
};

using StateSetup = std::function<void(CKvlDoc&, DocCommandFixture&)>;

class UpdateRulesTest : public DocCommandsTest {
  protected:
    // Brings a terminal fresh from SetUp, a telnet one that is off line, into the named state by
    // setting the fields the update rules read. FAIL for an unknown name returns from this helper
    // alone; the caller's loop goes on.
    void Enter(const std::string& state) {
        if (state == "off line") return;
        if (state == "on line") {
            MakeTelnet();
            // MakeTelnet marks the terminal connected. Clearing the flag leaves an open line
            // without a connection, where connecting is still offered and transfers are not.
            doc->m_bConnected = false;
        } else if (state == "on line, modem always reports carrier") {
            MakeTelnet();
            doc->m_bConnected = false;
            // With this flag an open line is enough for the transfer commands, even though
            // m_bConnected is false.
            doc->m_aModem.bCdAlwaysOn = true;
        } else if (state == "connected through 2") {
            MakeTelnet();
            // The index counts from zero: 1 is the second access point, whose command is
            // ID_TERM_ACCESS_POINT1 + 1 and whose text shows "<&2>".
            doc->Line().m_nCurrentAP = 1;
        } else if (state == "dialling") {
            doc->m_bDialling = true;
            doc->m_bBusy = true;
        } else if (state == "receiving") {
            MakeTelnet();
            doc->m_bBusy = true;
            doc->Line().m_line.bTransfer = true;
            doc->Line().m_nTransferDirection = XFER_RECEIVE;
        } else if (state == "B Plus upload the host began") {
            MakeTelnet();
            doc->m_bBusy = true;
            doc->Line().m_line.bTransfer = true;
            // XFER_BY_HOST says who began the transfer, not which way it goes. The direction then
            // comes from the line's nDirection, so XFER_SEND checks the upload item and leaves
            // download unchecked.
            doc->Line().m_nTransferDirection = XFER_BY_HOST;
            doc->Line().m_line.nDirection = XFER_SEND;
        } else if (state == "busy") {
            doc->m_bBusy = true;
        } else if (state == "log mode set") {
            doc->m_nLogMode = 1;
        } else if (state == "logging") {
            doc->m_nLogMode = 2;
            doc->m_bLogging = true;
        } else if (state == "telephony busy") {
            doc->Line().m_line.bTelnet = false;
            doc->Line().m_line.bUseTapi = true;
            // A telephone line is dialled by number, so the hosts set in SetUp do not help here.
            // The number keeps the busy telephony, not a missing address, as the reason for the
            // disabled items.
            doc->m_astrApNumber[0] = "0123";
            lines.tapiBusy = true;
        } else if (state == "COM port closed") {
            // The terminal starts as telnet, which has neither the on-line switch nor modem
            // initialisation; with both flags off it uses a COM port, where both are enabled.
            doc->Line().m_line.bTelnet = false;
            doc->Line().m_line.bUseTapi = false;
        } else {
            FAIL() << "no state " << state;
        }
    }
};

TEST_F(UpdateRulesTest, EachCommandInEachStateThatMatters) {
    // Neighbouring rows with the same state share one terminal; a state that comes back later, as
    // "off line" does for the log command, gets a new one. The telephony rows stand last because
    // tapiBusy belongs to the line host, which SetUp and TearDown here do not put back.
    const UpdateCase cases[] = {
        {"off line", ID_TERM_CONNECT, true, false, "接続する(&C)"},
        {"off line", ID_TERM_ACCESS_POINT1, true, false, "<&1> Office に接続"},
        {"off line", ID_TERM_ACCESS_POINT1 + 2, false, false, "<&3> Spare に接続"},
        {"off line", ID_TERM_ACCESS_POINT5, false, false, "<&5>  に接続"},
        {"off line", ID_TERM_CONNECT_ADDRESS, true, false, nullptr},
        {"off line", ID_TERM_DISCONNECT, true, false, nullptr},
        {"off line", ID_TERM_DOWNLOAD, false, false, "ダウンロード(&L) - 未設定"},
        {"off line", ID_TERM_UPLOAD, false, false, "アップロード(&U) - 未設定"},
        {"off line", ID_TERM_ONLINE, false, false, nullptr},  // a telnet line has no on-line switch
        {"off line", ID_TERM_INIT_MODEM, false, false, nullptr},
        {"COM port closed", ID_TERM_ONLINE, true, false, nullptr},
        {"COM port closed", ID_TERM_INIT_MODEM, true, false, nullptr},
        {"on line", ID_TERM_CONNECT, true, false, "接続する(&C)"},
        {"on line", ID_TERM_DOWNLOAD, false, false, nullptr},
        {"on line, modem always reports carrier", ID_TERM_DOWNLOAD, true, false, nullptr},
        {"on line, modem always reports carrier", ID_TERM_UPLOAD, true, false, nullptr},
        {"connected through 2", ID_TERM_CONNECT, true, true, "切断する(&D)"},
        {"connected through 2", ID_TERM_ACCESS_POINT1, true, false, nullptr},
        {"connected through 2", ID_TERM_ACCESS_POINT1 + 1, true, true, "<&2> Home に接続"},
        {"connected through 2", ID_TERM_CONNECT_ADDRESS, false, false, nullptr},
        {"connected through 2", ID_TERM_DOWNLOAD, true, false, nullptr},
        {"connected through 2", ID_TERM_UPLOAD, true, false, nullptr},
        {"dialling", ID_TERM_CONNECT, false, false, nullptr},
        {"dialling", ID_TERM_ACCESS_POINT1, false, false, nullptr},
        {"dialling", ID_TERM_CONNECT_ADDRESS, false, false, nullptr},
        {"dialling", ID_TERM_DISCONNECT, true, false, nullptr},
        {"receiving", ID_TERM_CONNECT, false, true, nullptr},
        {"receiving", ID_TERM_DOWNLOAD, false, true, nullptr},
        {"receiving", ID_TERM_UPLOAD, false, false, nullptr},
        {"B Plus upload the host began", ID_TERM_DOWNLOAD, false, false, nullptr},
        {"B Plus upload the host began", ID_TERM_UPLOAD, false, true, nullptr},
        {"busy", ID_TERM_CONNECT, false, false, nullptr},
        {"off line", ID_TERM_LOG, false, false, nullptr},  // no log mode
        {"log mode set", ID_TERM_LOG, true, false, nullptr},
        {"logging", ID_TERM_LOG, true, true, nullptr},
        {"busy", ID_TERM_ACCESS_POINT1, false, false, nullptr},
        {"busy", ID_TERM_CONNECT_ADDRESS, false, false, nullptr},
        {"telephony busy", ID_TERM_CONNECT, false, false, nullptr},
        {"telephony busy", ID_TERM_ACCESS_POINT1, false, false, nullptr},
        {"telephony busy", ID_TERM_CONNECT_ADDRESS, false, false, nullptr},
    };
    std::string entered;
    for (const UpdateCase& c : cases) {
        // The name starts out empty, so the first row too replaces the terminal the test framework
        // set up.
        if (entered != c.state) {
            // Each state from a fresh terminal.
            TearDown();
            // Called by hand after TearDown, so the calls stay paired: the framework's own
            // TearDown at the end takes down the terminal of the last state.
            SetUp();
            Enter(c.state);
            entered = c.state;
        }
        SCOPED_TRACE(std::string(c.state) + ", command " + std::to_string(c.id));
        // Update presets enabled to false and checked to true before asking. A row expecting
        // enabled and unchecked therefore passes only if the rule wrote both values.
        const CommandUi item = Update(c.id);
        // Update stores the return value of OnUpdateCommand here; false would mean the document
        // does not know the command and the values below are just the presets.
        ASSERT_TRUE(handled);
        EXPECT_EQ(item.enabled, c.enabled);
        EXPECT_EQ(item.checked, c.checked);
        // A row with a null text skips this comparison, so such a row says nothing about the
        // wording.
        if (c.text) {
            ASSERT_TRUE(item.text.has_value());
            EXPECT_EQ(Utf8(*item.text), c.text);
        }
    }
}

// Two forms are removed differently: a trailing "(&C)" goes as a whole, while "<&1>" loses just
// its ampersand and keeps the digit. A protocol name after the mnemonic stays, as in the last two
// checks.
TEST_F(DocCommandsTest, TextsInTheContextMenuLoseTheirMnemonics) {
    EXPECT_EQ(Utf8(*Update(ID_TERM_CONNECT, true).text), "接続する");
    EXPECT_EQ(Utf8(*Update(ID_TERM_ACCESS_POINT1, true).text), "<1> Office に接続");
    EXPECT_EQ(Utf8(*Update(ID_TERM_DOWNLOAD, true).text), "ダウンロード - 未設定");
    doc->m_nUploadProtocol = PROT_ZMODEM;
    EXPECT_EQ(Utf8(*Update(ID_TERM_UPLOAD, true).text), "アップロード - ZMODEM");
    EXPECT_EQ(Utf8(*Update(ID_TERM_UPLOAD).text), "アップロード(&U) - ZMODEM");
}

TEST_F(DocCommandsTest, CommandsOfOtherFeaturesAreNotTheDocuments) {
    // Mail, today's log (it opens in the log window), closing: elsewhere or not yet. (The settings sheet
    // is the document's: terminal_commands_test.)
    for (const unsigned id : {ID_FILE_SEND_MAIL, ID_TERM_OPEN_TODAY_LOG, ID_FILE_CLOSE, 12345u}) {
        SCOPED_TRACE(id);
        // False means not handled, and both entry points must agree on it. The plain number covers
        // an id that belongs to no feature.
        EXPECT_FALSE(doc->OnCommand(id));
        CommandUi item;
        EXPECT_FALSE(doc->OnUpdateCommand(id, item));
    }
}

// Sending a file uuencoded is offered as sending text is, and never checked: it is a sender like any.
TEST_F(DocCommandsTest, SendTextIsOfferedWhileConnectedAndFreeAndCheckedWhileItRuns) {
    // A sender that does nothing is enough here, since the rule is driven by whether m_pTextSender
    // is null.
    struct Sink : TextSendSink {
        void OnReceiveData(const char*, int) override {}
        void OnTerminalGone() override {}
    } sink;
    struct Case {
        const char* name;
        bool connected, busy, running;
        bool enabled, checked;
    };
    // Busy alone means that something else owns the line, so the item is disabled and unchecked.
    // Busy with a sender set is the text being sent: the item is still disabled but shows its
    // check mark.
    const Case cases[] = {
        {"off line", false, false, false, false, false},
        {"connected", true, false, false, true, false},
        {"a transfer owns the line", true, true, false, false, false},
        {"a sender runs", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->m_bConnected = c.connected;
        doc->m_bBusy = c.busy;
        doc->m_pTextSender = c.running ? &sink : nullptr;
        CommandUi item;
        ASSERT_TRUE(doc->OnUpdateCommand(ID_TERM_SEND_TEXT, item));
        EXPECT_EQ(item.enabled, c.enabled);
        EXPECT_EQ(item.checked, c.checked);
        CommandUi uuencode;
        ASSERT_TRUE(doc->OnUpdateCommand(ID_UUENCODE_FILE, uuencode));
        EXPECT_EQ(uuencode.enabled, c.enabled);
        EXPECT_FALSE(uuencode.checked);
    }
    // The sink is a local object and is gone before TearDown destroys the document, so the pointer
    // must be cleared here. The other two flags go back so that the terminal ends idle.
    doc->m_pTextSender = nullptr;
    doc->m_bBusy = false;
    doc->m_bConnected = false;
}

// ---- Toggles ----------------------------------------------------------------------------------------------

TEST_F(DocCommandsTest, EachToggleFlipsItsSettingMarksModifiedAndShowsItsState) {
    struct Toggle {
        unsigned id;
        // Returns a reference into the document, so one accessor serves to read the value before
        // the command and to see it change afterwards.
        std::function<bool&(CKvlDoc&)> setting;
        // True where the member holds the opposite of what the menu shows: the item for control
        // keys is checked while m_bNoCtrlKeySend is false.
        bool inverse;
    };
    const Toggle toggles[] = {
        {ID_TERM_LOCAL_ECHO, [](CKvlDoc& d) -> bool& { return d.m_bLocalEcho; }, false},
        {ID_TERM_ARROW_SENDS_CTRL, [](CKvlDoc& d) -> bool& { return d.m_bArrowSendsCtrl; }, false},
        {ID_TERM_ESC_SENDS_CTRL, [](CKvlDoc& d) -> bool& { return d.m_bEscSendsCtrl; }, false},
        {ID_TERM_CTRL_KEYS, [](CKvlDoc& d) -> bool& { return d.m_bNoCtrlKeySend; }, true},
        {ID_TERM_WIDE_DELETE_BS2, [](CKvlDoc& d) -> bool& { return d.m_bWideDeleteBs2; }, false},
        {ID_TERM_SISO, [](CKvlDoc& d) -> bool& { return d.m_bSiSo; }, false},
        {ID_TERM_RECEIVE_CRLF, [](CKvlDoc& d) -> bool& { return d.m_bReceiveCrLf; }, false},
        {ID_TERM_SEND_CRLF, [](CKvlDoc& d) -> bool& { return d.m_bSendCrLf; }, false},
        {ID_TERM_SWAP_BS_DEL, [](CKvlDoc& d) -> bool& { return d.m_bSwapBsDel; }, false},
        {ID_TERM_CRLF_GLITCH, [](CKvlDoc& d) -> bool& { return d.m_bCrLfGlitch; }, false},
        {ID_TERM_APP_CURSOR, [](CKvlDoc& d) -> bool& { return d.Emulator().m_bAppCursorMode; }, false},
        {ID_TERM_APP_KEYPAD, [](CKvlDoc& d) -> bool& { return d.Emulator().m_bAppKeypadMode; }, false},
        {ID_TERM_AUTO_PROTOCOL, [](CKvlDoc& d) -> bool& { return d.m_bAutoProtocol; }, false},
    };
    doc->m_nDownloadProtocol = PROT_ZMODEM;  // the automatic start's switch is enabled
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.id);
        // Cleared on each turn, since the toggle before has already marked the terminal as
        // modified.
        doc->SetModifiedFlag(false);
        // Bound to the member itself, so it shows the new value once the command has run. That
        // works because the document is not replaced inside this loop.
        bool& setting = t.setting(*doc);
        const bool before = setting;
        std::vector<bool> all;
        // Taken anew on each turn because all toggles act on the same document and the earlier
        // ones stay flipped.
        for (const Toggle& other : toggles) all.push_back(other.setting(*doc));
        EXPECT_EQ(Update(t.id).checked, t.inverse ? !before : before);
        EXPECT_TRUE(Update(t.id).enabled);
        ASSERT_TRUE(doc->OnCommand(t.id));
        EXPECT_EQ(setting, !before);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(Update(t.id).checked, t.inverse ? before : !before);
        // The other toggles are left alone.
        for (std::size_t i = 0; i < std::size(toggles); ++i) {
            // The toggle's own entry is skipped, as its saved value is the one from before the
            // flip.
            if (toggles[i].id != t.id) {
                EXPECT_EQ(toggles[i].setting(*doc), all[i]) << toggles[i].id;
            }
        }
    }
}

// Both flags are set beforehand, so finding them false shows that the command cleared them. A
// shift state left over from the other setting would otherwise go on affecting the text.
TEST_F(DocCommandsTest, ShiftControlToggleClearsBothShiftStates) {
    doc->Emulator().m_bShiftIn = true;
    doc->Emulator().m_bShiftOut = true;
    ASSERT_TRUE(doc->OnCommand(ID_TERM_SISO));
    EXPECT_FALSE(doc->Emulator().m_bShiftIn);
    EXPECT_FALSE(doc->Emulator().m_bShiftOut);
}

// These ids flip the same emulator flags as ID_TERM_APP_CURSOR and ID_TERM_APP_KEYPAD but leave
// the modified flag alone. A second press flips the mode back, so they are toggles as well.
TEST_F(DocCommandsTest, LiveModeKeysFlipTheModeWithoutMarkingTheTerminalModified) {
    ASSERT_TRUE(doc->OnCommand(ID_TERM_APP_CURSOR_KEY));
    EXPECT_TRUE(doc->Emulator().m_bAppCursorMode);
    ASSERT_TRUE(doc->OnCommand(ID_TERM_APP_KEYPAD_KEY));
    EXPECT_TRUE(doc->Emulator().m_bAppKeypadMode);
    EXPECT_FALSE(doc->m_bAppCursorSetting) << "the stored setting is not the live mode";
    EXPECT_FALSE(doc->IsModified());
    ASSERT_TRUE(doc->OnCommand(ID_TERM_APP_CURSOR_KEY));
    EXPECT_FALSE(doc->Emulator().m_bAppCursorMode);
}

TEST_F(DocCommandsTest, AutomaticStartIsEnabledOnlyForTheProtocolsThatStartByThemselves) {
    struct Case {
        int download, upload;
        bool enabled;
    };
    // ZMODEM as the download protocol is enough, whatever the upload is. B Plus has to be set for
    // both directions, so B Plus with PROT_ASK is disabled, and ZMODEM for upload alone does not
    // count either.
    const Case cases[] = {
        {PROT_ZMODEM, PROT_ASK, true},       {PROT_BPLUS, PROT_BPLUS, true}, {PROT_BPLUS, PROT_ASK, false},
        {PROT_XMODEM_1K, PROT_BPLUS, false}, {PROT_ASK, PROT_ZMODEM, false}, {PROT_ZMODEM, PROT_BPLUS, true},
    };
    for (const Case& c : cases) {
        doc->m_nDownloadProtocol = c.download;
        doc->m_nUploadProtocol = c.upload;
        EXPECT_EQ(Update(ID_TERM_AUTO_PROTOCOL).enabled, c.enabled) << c.download << "/" << c.upload;
    }
}

TEST_F(DocCommandsTest, TurningAutomaticStartOnWithZmodemEmptiesTheReceiveStartString) {
    doc->m_nDownloadProtocol = PROT_ZMODEM;
    // Index 1 holds the string that starts a receive and index 2 the one that starts a send; index
    // 0 is the disconnect string. Both start strings are filled to show that ZMODEM touches just
    // the first.
    doc->m_astrTrigger[1] = "rz\r";
    doc->m_astrTrigger[2] = "sz ";
    ASSERT_TRUE(doc->OnCommand(ID_TERM_AUTO_PROTOCOL));
    EXPECT_TRUE(doc->m_bAutoProtocol);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0],
              "プロトコル転送の自動起動を有効にするため、B "
              "Plus送受信またはZMODEM受信の起動の判定文字列を無効とします");
    EXPECT_EQ(ui.icons[0], MsgIcon::Information);
    EXPECT_TRUE(doc->m_astrTrigger[1].empty());
    EXPECT_EQ(doc->m_astrTrigger[2], "sz ") << "the send start string has nothing to do with ZMODEM receive";
    EXPECT_TRUE(doc->IsModified());

    // Turning it off asks nothing and leaves the strings.
    doc->m_astrTrigger[1] = "again";
    ASSERT_TRUE(doc->OnCommand(ID_TERM_AUTO_PROTOCOL));
    EXPECT_FALSE(doc->m_bAutoProtocol);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(doc->m_astrTrigger[1], "again");
}

TEST_F(DocCommandsTest, TurningAutomaticStartOnWithBPlusEmptiesBothStartStrings) {
    doc->m_nDownloadProtocol = PROT_BPLUS;
    doc->m_nUploadProtocol = PROT_BPLUS;
    doc->m_astrTrigger[0] = "bye";
    // The receive string is empty here, so the send string alone brings up the message. With
    // ZMODEM the same index is ignored.
    doc->m_astrTrigger[2] = "\x05";
    ASSERT_TRUE(doc->OnCommand(ID_TERM_AUTO_PROTOCOL));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(doc->m_astrTrigger[1].empty());
    EXPECT_TRUE(doc->m_astrTrigger[2].empty());
    EXPECT_EQ(doc->m_astrTrigger[0], "bye") << "the disconnect string stays";
}

TEST_F(DocCommandsTest, TurningAutomaticStartOnWithoutAStartStringSaysNothing) {
    doc->m_nDownloadProtocol = PROT_ZMODEM;
    // A send string does not conflict with ZMODEM receive, so there is nothing to empty and no
    // message to show.
    doc->m_astrTrigger[2] = "sz ";
    ASSERT_TRUE(doc->OnCommand(ID_TERM_AUTO_PROTOCOL));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc->m_astrTrigger[2], "sz ");
}

// ---- Tool-bar lists ---------------------------------------------------------------------------------

TEST_F(DocCommandsTest, TheListsGetTheSettingsWithProtocolsAsListItems) {
    NMTERMOPTIONS options;
    doc->OnGetTermOptions(options);
    EXPECT_EQ(options.nEmulation, EMU_VT100);
    EXPECT_EQ(options.nKanjiCode, KANJI_AUTO_SJIS);
    // The lists use item positions, not the PROT_ values: item 0 is "not set" and stands for
    // PROT_ASK.
    EXPECT_EQ(options.nDownload, 0) << "未設定";
    EXPECT_EQ(options.nUpload, 0);
    // The conversion to list items is checked near both ends: PROT_XMODEM_SUM is item 1 and
    // PROT_TRANSIT item 12.
    doc->m_nDownloadProtocol = PROT_XMODEM_SUM;
    doc->m_nUploadProtocol = PROT_TRANSIT;
    doc->OnGetTermOptions(options);
    EXPECT_EQ(options.nDownload, 1);
    EXPECT_EQ(options.nUpload, 12);
}

TEST_F(DocCommandsTest, TheDownloadListShowingNotSetSetsAsk) {
    doc->m_nDownloadProtocol = PROT_ZMODEM;
    NMTERMOPTIONS options;
    // Item 0 is a real choice and replaces ZMODEM; it must not be taken for a field without a
    // value, which is -1.
    options.nDownload = 0;
    doc->OnSetTermOptions(options);
    EXPECT_EQ(doc->m_nDownloadProtocol, PROT_ASK);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocCommandsTest, EachValueHandedBackIsApplied) {
    struct Case {
        NMTERMOPTIONS options;
        int emulation, kanji, download, upload;
    };
    // A field of -1 leaves its setting alone, and the fields are judged one by one: in the row
    // with -3 and 1 the download stays as it was while the upload becomes PROT_XMODEM_SUM. Items 8
    // and 10 are ZMODEM and B Plus.
    const Case cases[] = {
        {{EMU_VT52, -1, -1, -1}, EMU_VT52, KANJI_AUTO_SJIS, PROT_ASK, PROT_ASK},
        {{-1, KANJI_EUC, -1, -1}, EMU_VT100, KANJI_EUC, PROT_ASK, PROT_ASK},
        {{-1, -1, 8, -1}, EMU_VT100, KANJI_AUTO_SJIS, PROT_ZMODEM, PROT_ASK},
        {{-1, -1, -1, 10}, EMU_VT100, KANJI_AUTO_SJIS, PROT_ASK, PROT_BPLUS},
        {{-1, -1, -3, 1}, EMU_VT100, KANJI_AUTO_SJIS, PROT_ASK, PROT_XMODEM_SUM},
        // An item the list does not have changes nothing.
        {{-1, -1, 14, 99}, EMU_VT100, KANJI_AUTO_SJIS, PROT_ASK, PROT_ASK},
    };
    for (const Case& c : cases) {
        // Each row starts from a new terminal, so the expected columns can name the defaults for
        // whatever the row does not set.
        TearDown();
        SetUp();
        doc->OnSetTermOptions(c.options);
        EXPECT_EQ(doc->m_nEmulation, c.emulation);
        EXPECT_EQ(doc->m_nKanjiCode, c.kanji);
        EXPECT_EQ(doc->m_nDownloadProtocol, c.download);
        EXPECT_EQ(doc->m_nUploadProtocol, c.upload);
        // Worked out from the defaults, so the row with items 14 and 99 expects the modified flag
        // to stay clear.
        const bool changed = c.emulation != EMU_VT100 || c.kanji != KANJI_AUTO_SJIS ||
                             c.download != PROT_ASK || c.upload != PROT_ASK;
        EXPECT_EQ(doc->IsModified(), changed);
    }
}

TEST_F(DocCommandsTest, AValueTheListAlreadyShowedChangesNothing) {
    // Half a double-byte character has arrived: handing the same code back must not throw it away.
    doc->Emulator().m_chLeadByte = 0x88;
    RecordingView view;
    doc->AddView(&view);
    NMTERMOPTIONS options;
    doc->OnGetTermOptions(options);
    doc->OnSetTermOptions(options);
    EXPECT_EQ(doc->Emulator().m_chLeadByte, 0x88);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(view.hints.empty()) << "no redraw for an emulation that did not change";
    // The view is local and the document lives on until TearDown, so it has to be taken off the
    // list before it goes.
    doc->RemoveView(&view);
}

// ---- Access points ------------------------------------------------------------------------------------

TEST_F(DocCommandsTest, AccessPointFiveWhileConnectedDisconnectsInsteadOfConnecting) {
    MakeTelnet();
    doc->Line().m_nCurrentAP = 0;
    // The fifth access point gets a host, so that its being dialled would leave a look-up behind
    // for the check below.
    doc->m_astrApHost[4] = "fifth.example";
    // The first value answers the question and the second is the box in the message. The line must
    // stay connected after a No.
    ui.confirms = {{false, false}};  // No to the question first
    ASSERT_TRUE(doc->OnCommand(ID_TERM_ACCESS_POINT5));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "回線を切断します。よろしいですか?");
    EXPECT_TRUE(doc->m_bConnected);

    ui.confirms = {{true, false}};
    ASSERT_TRUE(doc->OnCommand(ID_TERM_ACCESS_POINT5));
    EXPECT_FALSE(doc->m_bConnected);
    EXPECT_TRUE(connect.lookups.empty()) << "nothing was dialled";
    EXPECT_EQ(doc->Line().m_pConnectingDlg, nullptr);
}

TEST_F(DocCommandsTest, AnAccessPointCommandConnectsWithTheLoginAndTheStoredValues) {
    // Set to true first, so that the false checked below must come from the command: choosing one
    // access point means not going on to another.
    doc->Line().m_bTryNextAP = true;
    ASSERT_TRUE(doc->OnCommand(ID_TERM_ACCESS_POINT1 + 1));
    // The dial attempt runs on the virtual-time loop, so the look-up is recorded once the pending
    // work has been run. The attempt itself stays open and TearDown cancels it.
    Settle();
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"home.example"});
    EXPECT_NE(doc->Line().m_pConnectingDlg, nullptr);
    EXPECT_EQ(doc->Line().m_nCurrentAP, 1);
    EXPECT_TRUE(doc->Line().m_bLoginAfterConnect);
    EXPECT_FALSE(doc->Line().m_bTryNextAP);
    EXPECT_EQ(doc->Line().m_strConnectId, "guest");
    EXPECT_EQ(doc->Line().m_strConnectPassword, "secret");
}

// The commands still count as handled, so OnCommand returns true in both cases although nothing is
// dialled and no message appears.
TEST_F(DocCommandsTest, AnAccessPointCommandDoesNothingWithoutAnAddressOrWhileBusy) {
    ASSERT_TRUE(doc->OnCommand(ID_TERM_ACCESS_POINT1 + 2));  // no host
    doc->m_bBusy = true;
    ASSERT_TRUE(doc->OnCommand(ID_TERM_ACCESS_POINT1));
    Settle();
    EXPECT_TRUE(connect.lookups.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocCommandsTest, MacroDialZeroWithoutAnyAddressSaysSoAndReturnsItsMessage) {
    // Number 0 asks for the first usable access point, so all hosts must be empty to reach this
    // message. The function returns its result code after showing it.
    for (std::string& host : doc->m_astrApHost) host.clear();
    EXPECT_EQ(doc->ConnectAccessPoint(0, true), 18194);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "ホスト名/IP アドレスまたは電話番号が設定されていません。");
    EXPECT_EQ(ui.icons[0], MsgIcon::Exclamation);
    EXPECT_TRUE(connect.lookups.empty());
}

TEST_F(DocCommandsTest, MacroDialOfAnEmptyOrUnknownAccessPointFailsAtOnce) {
    struct Case {
        int n;
        bool busy;
        int result;
    } cases[] = {
        {3, false, 17929},   // no address
        {9, false, 17930},   // no such access point
        {-1, false, 17930},
        {9, true, 17930},    // the number is wrong whatever the terminal does
        {1, true, 17929},    // busy
        {100000, false, 17930},
    };
    for (const Case& c : cases) {
        doc->m_bBusy = c.busy;
        EXPECT_EQ(doc->ConnectAccessPoint(c.n, false), c.result) << c.n << (c.busy ? " busy" : "");
        EXPECT_TRUE(ui.messages.empty()) << c.n;
        // Runs the loop before looking, since an attempt started by mistake would record its
        // look-up only then.
        Settle();
        EXPECT_TRUE(connect.lookups.empty()) << c.n;
    }
}

TEST_F(DocCommandsTest, MacroDialOfAnAccessPointConnectsWithoutTryingTheNext) {
    doc->Line().m_bTryNextAP = true;
    // Number 2 is index 1, "Home". The second argument decides on the login after connecting:
    // false leaves m_bLoginAfterConnect false, yet the user id is still filled in.
    EXPECT_EQ(doc->ConnectAccessPoint(2, false), 0);
    Settle();
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"home.example"});
    EXPECT_FALSE(doc->Line().m_bLoginAfterConnect);
    EXPECT_FALSE(doc->Line().m_bTryNextAP);
    EXPECT_EQ(doc->Line().m_strConnectId, "guest");
    // The attempt owns the terminal now: another one is refused.
    EXPECT_EQ(doc->ConnectAccessPoint(1, true), 17929);
}

TEST_F(DocCommandsTest, MacroDialZeroTakesTheFirstOfTheDiallingOrder) {
    // The entries are indexes from zero. Index 2 comes first but has no host and is skipped, so
    // index 1 is dialled; index 0 comes later and has a host, which is why trying the next is
    // switched on.
    doc->m_anDialOrder = {2, 1, 0, 3, 4, 5, 6, 7};
    EXPECT_EQ(doc->ConnectAccessPoint(0, true), 0);
    Settle();
    EXPECT_EQ(connect.lookups, std::vector<std::string>{"home.example"});
    EXPECT_EQ(doc->Line().m_nFirstAP, 1);
    EXPECT_TRUE(doc->Line().m_bTryNextAP) << "access point 1 follows in the order";
    EXPECT_TRUE(doc->Line().m_bLoginAfterConnect);
}

TEST_F(DocCommandsTest, MacroDialZeroWithOneAddressDoesNotTryANext) {
    // Leaves "Home" as the one access point with a host. It is taken as the first, and with
    // nothing to follow it trying the next is off.
    doc->m_astrApHost[0].clear();
    EXPECT_EQ(doc->ConnectAccessPoint(0, false), 0);
    EXPECT_EQ(doc->Line().m_nFirstAP, 1);
    EXPECT_FALSE(doc->Line().m_bTryNextAP);
}

TEST_F(DocCommandsTest, MacroDialWhileConnectedIsDoneAlready) {
    MakeTelnet();
    // Returns 0, the same result as a started attempt, without dialling or asking to disconnect as
    // the menu command does.
    EXPECT_EQ(doc->ConnectAccessPoint(1, true), 0);
    EXPECT_TRUE(connect.lookups.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocCommandsTest, AccessPointFieldsByKeyword) {
    struct Field {
        int keyword;
        std::function<std::string&(CKvlDoc&, int)> member;
    };
    const Field fields[] = {
        {34, [](CKvlDoc& d, int i) -> std::string& { return d.m_astrApAreaCode[i]; }},
        {36, [](CKvlDoc& d, int i) -> std::string& { return d.m_astrApCountry[i]; }},
        {38, [](CKvlDoc& d, int i) -> std::string& { return d.m_astrApHost[i]; }},
        {40, [](CKvlDoc& d, int i) -> std::string& { return d.m_astrApName[i]; }},
        {41, [](CKvlDoc& d, int i) -> std::string& { return d.m_astrApNumber[i]; }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.keyword);
        const std::string text = "v" + std::to_string(f.keyword);
        // Index 7 is the last of the eight access points; its neighbour at 6 is checked so that a
        // write landing one place off would show.
        doc->SetAccessPointField(7, f.keyword, text);
        EXPECT_EQ(f.member(*doc, 7), text);
        EXPECT_NE(f.member(*doc, 6), text);
        std::string got;
        doc->GetAccessPointField(7, f.keyword, got);
        EXPECT_EQ(got, text);
    }
    // Fields written this way do not mark the terminal as modified, unlike the settings changed by
    // commands.
    EXPECT_FALSE(doc->IsModified());

    // Other codes and indexes leave the buffer and the access points alone.
    std::string kept = "kept";
    // 35 and 39 lie between the known codes, and 8 and -1 are just outside the indexes 0 to 7. A
    // read that finds nothing must not clear the caller's string.
    for (const auto& [index, keyword] :
         {std::pair{0, 35}, std::pair{0, 39}, std::pair{8, 40}, std::pair{-1, 40}}) {
        doc->GetAccessPointField(index, keyword, kept);
        doc->SetAccessPointField(index, keyword, "x");
    }
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(doc->m_astrApName[0], "Office");
}

TEST_F(DocCommandsTest, AnAccessPointFieldIsReadAsAtMost255BytesOfWholeCharacters) {
    std::string name;
    // Each character takes two bytes in code page 932. A cut at 255 would split the 128th, so the
    // read stops at 254 bytes, which is 127 whole characters; the single-byte text below does
    // reach 255.
    for (int i = 0; i < 200; ++i) name += Cp932("名");  // 400 bytes
    doc->SetAccessPointField(0, 40, name);
    std::string got;
    doc->GetAccessPointField(0, 40, got);
    EXPECT_EQ(got.size(), 254u);
    EXPECT_EQ(got, name.substr(0, 254));
    doc->SetAccessPointField(0, 40, std::string(300, 'a'));
    doc->GetAccessPointField(0, 40, got);
    EXPECT_EQ(got, std::string(255, 'a'));
}

// ---- Function keys, break, quote mark -------------------------------------------------------------------

TEST_F(DocCommandsTest, AMacroSetsOnlyTextKeysOfTheTerminalsOwnSet) {
    struct Case {
        int key, kind, group;
        bool ok;
        int index;
    };
    // The array index is the key plus 15 for group 1: key 14 gives 29 and key 3 gives 18. Keys run
    // from 0 to 14 and groups 0 and 1 are taken; of the kinds listed just FKEY_STRING and
    // FKEY_NONE are accepted.
    const Case cases[] = {
        {0, FKEY_STRING, 0, true, 0},    {14, FKEY_NONE, 1, true, 29},    {3, FKEY_STRING, 1, true, 18},
        {15, FKEY_STRING, 0, false, -1}, {-1, FKEY_STRING, 0, false, -1}, {0, FKEY_COMMAND, 0, false, -1},
        {0, FKEY_MACRO, 0, false, -1},   {0, FKEY_STRING, 2, false, -1},  {0, 7, 0, false, -1},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // A recognisable value in all entries, so that a write to any command id shows up in the
        // loop below.
        doc->m_awFuncCommand.fill(0x8123);
        SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.kind) + "/" + std::to_string(c.group));
        EXPECT_EQ(doc->SetFunctionKey(c.key, c.kind, c.group, "ls -l\r", "list"), c.ok);
        for (int i = 0; i < kFunctionKeyCount; ++i) {
            // A refused row has index -1, which equals no i, so the loop then expects all strings
            // and labels to be empty.
            const bool set = i == c.index;
            EXPECT_EQ(doc->m_astrFuncString[i], set ? "ls -l\r" : "") << i;
            EXPECT_EQ(doc->m_astrFuncLabel[i], set ? "list" : "") << i;
            if (set) {
                EXPECT_EQ(doc->m_anFuncKind[i], c.kind);
            }
            EXPECT_EQ(doc->m_awFuncCommand[i], 0x8123) << "the command id stays";
        }
        EXPECT_FALSE(doc->IsModified());
    }
}

// Derives from both the general view and TermViewLink, which is what lets the document send a
// break through it. RecordingView lacks the link.
class BreakView : public platform::View, public TermViewLink {
  public:
    void OnUpdate(platform::View*, std::intptr_t, platform::HintObject*) override {}
    void SendBreak() override { ++breaks; }
    int breaks = 0;
};

TEST_F(DocCommandsTest, BreakOffLineSaysSoAndOnLineGoesThroughTheFirstTerminalView) {
    RecordingView other;
    BreakView first, second;
    // Added first on purpose: the break has to pass over this view, which is no terminal view, to
    // reach the first BreakView.
    doc->AddView(&other);
    doc->AddView(&first);
    doc->AddView(&second);
    doc->SendBreak();
    EXPECT_EQ(lines.Entries("status:"), std::vector<std::string>{"status:オンラインではありません|19"});
    EXPECT_EQ(first.breaks, 0);

    MakeTelnet();
    // An open line is enough for a break; it need not be connected.
    doc->m_bConnected = false;
    doc->SendBreak();
    EXPECT_EQ(first.breaks, 1);
    EXPECT_EQ(second.breaks, 0);
    // Still the one entry from the off-line attempt, so the break that went through added no
    // status text.
    EXPECT_EQ(lines.Entries("status:").size(), 1u);
    doc->RemoveView(&other);
    doc->RemoveView(&first);
    doc->RemoveView(&second);
}

// The two marks differ, so the result tells which source was used: the text windows' prefix while
// the flag is on, the terminal's own mark while it is off.
TEST_F(DocCommandsTest, TheQuoteMarkIsTheTextWindowsWhileSendingFollowsThem) {
    ui.quotePrefix = "| ";
    doc->m_strQuoteMark = "> ";
    doc->m_bTextSendFollowText = true;
    EXPECT_EQ(doc->GetQuoteMark(), "| ");
    doc->m_bTextSendFollowText = false;
    EXPECT_EQ(doc->GetQuoteMark(), "> ");
}

// ---- Reset, total connect time, clear log ----------------------------------------------------------------

TEST_F(DocCommandsTest, ResettingTheTotalConnectTimeAsksFirst) {
    // The total is still zero here, so the command is handled but neither asks nor changes
    // anything.
    ASSERT_TRUE(doc->OnCommand(ID_TERM_RESET_CONNECT_TIME));
    EXPECT_TRUE(ui.messages.empty()) << "nothing to reset";

    doc->m_nTotalConnectSeconds = 3600;
    // A No must leave all three traces alone: the seconds, the modified flag and the status pane.
    // The Yes further down changes each of them.
    ui.answers = {MsgResult::No};
    ASSERT_TRUE(doc->OnCommand(ID_TERM_RESET_CONNECT_TIME));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0],
              "本当に、ステータスバーに表示されている合計接続時間をリセットしてもよろしいですか?");
    EXPECT_EQ(ui.icons[0], MsgIcon::Exclamation);
    EXPECT_EQ(doc->m_nTotalConnectSeconds, 3600);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(ui.totalTimeRefreshes, 0);

    ui.answers = {MsgResult::Yes};
    ASSERT_TRUE(doc->OnCommand(ID_TERM_RESET_CONNECT_TIME));
    EXPECT_EQ(doc->m_nTotalConnectSeconds, 0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(ui.totalTimeRefreshes, 1);
}

TEST_F(DocCommandsTest, TerminalResetResetsTheScreenModesAndRedraws) {
    RecordingView view;
    doc->AddView(&view);
    doc->Emulator().m_bAppCursorMode = true;
    doc->Emulator().m_bInsertMode = true;
    // The stored setting is on while the live keypad mode is off. The reset copies stored values
    // into the live modes, so the keypad mode comes on while the cursor mode, whose stored setting
    // is off, goes off.
    doc->m_bAppKeypadSetting = true;
    ASSERT_TRUE(doc->OnCommand(ID_TERM_RESET));
    EXPECT_FALSE(doc->Emulator().m_bAppCursorMode);
    EXPECT_FALSE(doc->Emulator().m_bInsertMode);
    EXPECT_TRUE(doc->Emulator().m_bAppKeypadMode) << "the live mode takes its stored setting";
    ASSERT_FALSE(view.hints.empty());
    // The last hint is compared, so other hints may come before the redraw.
    EXPECT_EQ(view.hints.back(), term_hint::Make(HINT_TERM_REDRAW));
    doc->RemoveView(&view);
}

TEST_F(DocCommandsTest, TerminalResetOfATtyTerminalResetsTheCodeConversion) {
    doc->m_nEmulation = EMU_TTY;
    // The setting detects the code automatically, starting from EUC, while the working code has
    // moved to Shift_JIS. The reset returns the working code to EUC and keeps the setting, and it
    // drops the waiting lead byte and the shift state.
    doc->m_nKanjiCode = KANJI_AUTO_EUC;
    doc->Emulator().m_nKanjiWorking = KANJI_SJIS;
    doc->Emulator().m_chLeadByte = 0x88;
    doc->Emulator().m_bShiftIn = true;
    ASSERT_TRUE(doc->OnCommand(ID_TERM_RESET));
    EXPECT_EQ(doc->Emulator().m_chLeadByte, 0);
    EXPECT_FALSE(doc->Emulator().m_bShiftIn);
    EXPECT_EQ(doc->Emulator().m_nKanjiWorking, KANJI_EUC);
    EXPECT_EQ(doc->m_nKanjiCode, KANJI_AUTO_EUC);
}

TEST_F(DocCommandsTest, ClearLogAsksWhileThePromptIsOnAndItsBoxSwitchesItOff) {
    doc->m_nEmulation = EMU_TTY;
    const auto receive = [this] {
        static constexpr char kLines[] = "one\r\ntwo\r\nthree\r\n";
        char out[64];
        // The size minus one leaves out the literal's closing NUL, so 17 bytes are received. The
        // contents of out are not examined.
        doc->ProcessReceivedBytes(out, sizeof out, reinterpret_cast<const uint8_t*>(kLines),
                                  sizeof kLines - 1, true, false);
    };
    receive();
    // Inside this test the name hides the fixture's line host.
    const int lines = doc->Screen().RingLastLine();
    ASSERT_GT(lines, 0);
    ui.confirms = {{false, false}};
    ASSERT_TRUE(doc->OnCommand(ID_TERM_CLEAR_LOG));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(doc->Screen().RingLastLine(), lines);
    EXPECT_TRUE(ui.promptDeleteScreen);

    // The second value ticks the box in the question, which switches the prompt off; a Yes without
    // the tick would ask again the next time.
    ui.confirms = {{true, true}};
    ASSERT_TRUE(doc->OnCommand(ID_TERM_CLEAR_LOG));
    EXPECT_EQ(doc->Screen().RingLastLine(), 0);
    EXPECT_FALSE(ui.promptDeleteScreen);

    // Fills the log again so that the last clear has something to remove, and its effect shows
    // although no question was asked.
    receive();
    ASSERT_TRUE(doc->OnCommand(ID_TERM_CLEAR_LOG));
    EXPECT_EQ(ui.messages.size(), 2u) << "no question with the prompt off";
    EXPECT_EQ(doc->Screen().RingLastLine(), 0);
}

}  // namespace
}  // namespace kvtest
