// Transfers started from a terminal, without windows: the start checks and what a start sets up, the
// names a transfer receives and sends under, the same-name actions, the end of a transfer, and the
// bytes a transfer hands back to the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop_headless.h"
#include "terminal/term_transfer.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/line/line_test_support.h"
#include "transfer/transfer_codes.h"
#include "transfer/xfer_io.h"

namespace kvtest {
namespace {

// The windows, recorded and answered from scripts.
class FakeTransferWindows : public TransferWindows {
  public:
    // Registers the fake for as long as it lives, so the code under test opens these answers
    // instead of windows. The destructor takes the registration back, because the pointer would
    // otherwise outlive the fixture that holds the object.
    FakeTransferWindows() { SetTransferWindows(this); }
    ~FakeTransferWindows() override { SetTransferWindows(nullptr); }

    std::optional<int> SelectProtocol(CKvlDoc&) override {
        calls.push_back("select");
        return protocolChoice;
    }
    // The folder goes into the record, so a test can see which default folder was offered as well
    // as that the box opened. An answer without a value is the cancelled box.
    std::optional<std::string> AskDownloadFile(CKvlDoc&, std::string_view folder) override {
        calls.push_back("save:" + std::string(folder));
        return downloadFile;
    }
    // An empty list is the cancelled box. The suffix records whether several files could be
    // chosen, as in "open:<folder>|multi".
    std::vector<std::string> AskUploadFiles(CKvlDoc&, std::string_view folder, bool multiple) override {
        calls.push_back("open:" + std::string(folder) + (multiple ? "|multi" : "|single"));
        return uploadFiles;
    }
    // Answers come from the front of existsAnswers, one for each question. With the script used up
    // the answer is kCancel, so an unexpected question stops the transfer instead of overwriting a
    // file.
    FileExistsAnswer AskFileExists(CKvlDoc&, std::string_view name, int protocol, bool rename) override {
        calls.push_back("exists:" + std::string(name) + "|" + std::to_string(protocol) +
                        (rename ? "|rename" : ""));
        FileExistsAnswer answer{FileExistsChoice::kCancel, std::string(name)};
        if (!existsAnswers.empty()) {
            answer = existsAnswers.front();
            existsAnswers.pop_front();
            // An empty name in a script means "keep the name that was asked about": {kAppend, ""}
            // asked about "<recv>/f.bin" goes back as {kAppend, "<recv>/f.bin"}. Tests that rename
            // give the whole path.
            if (answer.name.empty()) answer.name = std::string(name);
        }
        return answer;
    }
    // Hands out a member, so the fake keeps ownership and DestroyProgress has nothing to free. The
    // log therefore stays readable after the transfer has closed its window.
    TransferProgress* CreateProgress(CKvlDoc&) override {
        calls.push_back("progress");
        return &progress;
    }
    void DestroyProgress(TransferProgress* p) override {
        // The question mark marks a pointer other than the one CreateProgress gave out. A test
        // looking for plain "destroy" then fails.
        calls.push_back(p == &progress ? "destroy" : "destroy?");
    }
    std::string ReceiveFolder() override { return receiveFolder; }
    std::string SendFolder() override { return sendFolder; }
    // Kept apart from calls, so that the order of extraction can be compared by itself. An entry
    // is the path, a bar and the action number, such as "a.lzh|3".
    void ExtractArchive(CKvlDoc&, const std::string& path, int action) override {
        extracted.push_back(path + "|" + std::to_string(action));
    }
    void TransferEnded(CKvlDoc&) override { calls.push_back("ended"); }

    // Logs the calls in order, with the restart flag written out as 1 or 0. The log belongs to the
    // progress object and is not part of the calls list.
    struct Progress : TransferProgress {
        void ResetProgress() override { log.push_back("reset"); }
        void UpdateProgress(bool restart) override { log.push_back(restart ? "update:1" : "update:0"); }
        void ShowTotalSize() override { log.push_back("total"); }
        void UpdateTitle() override { log.push_back("title"); }
        void ShowMessage(std::string_view text) override { log.push_back("message:" + std::string(text)); }
        void ShowFileName() override { log.push_back("name"); }
        std::vector<std::string> log;
    } progress;

    std::vector<std::string> calls;
    // Left unset, these three answers are cancelled boxes. Tests that want no transfer to start
    // rely on that and set nothing.
    std::optional<int> protocolChoice;
    std::optional<std::string> downloadFile;
    std::vector<std::string> uploadFiles;
    std::deque<FileExistsAnswer> existsAnswers;
    std::string receiveFolder, sendFolder;
    std::vector<std::string> extracted;
};

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// when the function returns. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with "old" also proves
// that the file is still there.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets up a document that counts as connected through a serial port nobody has opened. Tests
// either start a real transfer, whose notifications the loop serves, or set the line's fields by
// hand and call the notification handler directly.
class TermTransferTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        // Different folders for the two directions, so a recorded path also shows which one was
        // used.
        windows.receiveFolder = recv.Path();
        windows.sendFolder = send.Path();
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = 4;
        // Set by hand, since no port is opened here. Without it the start check would refuse with
        // 17946.
        doc->m_bConnected = true;
        lines.loop = &loop;
        // Passes a notification on to the document's own line, so the code under test gives the
        // answer and not the fake host.
        lines.transferNotify = [](CKvlDoc& d, int code, intptr_t value) {
            return d.Line().HandleTransferNotify(code, value);
        };
        // Notifications arrive in two forms. The serial one carries its code in the bits of wParam
        // above the low 16, so a wParam of 5 << 16 gives code 5. The socket one carries a pointer
        // to a record that holds the code. The value is in lParam for both, and other messages are
        // answered with 0.
        loop.SetMessageHandler([this](const platform::Message& m) -> intptr_t {
            int code = 0;
            if (m.id == WM_TRANSFERNOTIFY)
                code = static_cast<int>(m.wParam >> 16);
            else if (m.id == WM_SOCKETTRANSFERNOTIFY)
                code = reinterpret_cast<const XferSocketNotify*>(m.wParam)->code;
            else
                return 0;
            return GetLineHost().HandleTransferNotify(*doc, code, m.lParam);
        });
    }
    void TearDown() override {
        // Comes before the base class's TearDown, because a transfer thread may still be using the
        // document's line. The loop and the fake windows are members and still exist here, so the
        // last notifications can be served.
        EndRunningTransfer();
        LineFixture::TearDown();
    }

    // A started transfer runs on a line that goes nowhere: it is cancelled, and its notifications are
    // served until it has ended.
    void EndRunningTransfer() {
        // The condition is tested repeatedly while the loop runs, and m_bBusy falls when the end
        // notification is handled on this thread. With no transfer running it is true at once, so
        // a second call, such as the one from TearDown, does no harm.
        ASSERT_TRUE(RunUntil(
            loop,
            [this] {
                if (!doc->m_bBusy) return true;
                // The thread clears the flag as it begins: set until the end arrives.
                doc->Line().m_line.bCancel.store(true);
                // Wakes a wait for received data, so that the cancel flag is noticed without
                // waiting for bytes that will not come.
                doc->Line().m_line.hDataEvent.Set();
                return false;
            },
            20000));
    }

    // Asks for the name of a file as an engine does, on the user-interface thread.
    std::string AskName(int direction, int protocol, const std::string& offered) {
        // The request travels in the line's record: direction, protocol and offered name go in,
        // and the answer comes back in the same szFileName. A download offering "data.bin" reads
        // back "<recv>/data.bin". The bCancel, bAppend and bResume flags are not cleared here, so
        // a test can set them beforehand and examine them afterwards.
        doc->Line().m_line.nDirection = direction;
        doc->Line().m_line.nProtocol = protocol;
        // Bounded by the size of the buffer: a longer name is cut and still ends in a zero byte.
        std::snprintf(doc->Line().m_line.szFileName, sizeof doc->Line().m_line.szFileName, "%s",
                      offered.c_str());
        // A direct call on the test's own thread. No engine runs and no message is posted, so the
        // answer is complete when the call returns.
        doc->Line().HandleTransferNotify(XFER_NOTIFY_FILENAME, 0);
        return doc->Line().m_line.szFileName;
    }
    // The engine's second question about a name it was given (XFER_NAME_TAKEN), or its word that the
    // file was not taken (XFER_NAME_NOT_TAKEN).
    std::string AskAgain(intptr_t question, const std::string& name) {
        doc->Line().m_line.nDirection = XFER_RECEIVE;
        doc->Line().m_line.nProtocol = PROT_ZMODEM;
        // Cleared so that flags found afterwards come from this second answer and not from the
        // first one. AskName leaves them alone.
        doc->Line().m_line.bAppend = false;
        doc->Line().m_line.bResume = false;
        std::snprintf(doc->Line().m_line.szFileName, sizeof doc->Line().m_line.szFileName, "%s",
                      name.c_str());
        // The question goes in the value argument, where the first request has 0.
        doc->Line().HandleTransferNotify(XFER_NOTIFY_FILENAME, question);
        return doc->Line().m_line.szFileName;
    }
    // Needed between two requests in one test, because a cancel flag or a recorded call from the
    // first would be taken for a result of the second. Scripted answers in windows and ui stay as
    // they are, so each request sets its own.
    void ResetRequest() {
        doc->Line().m_line.bCancel.store(false);
        doc->Line().m_line.bAppend = false;
        doc->Line().m_line.bResume = false;
        doc->Line().m_lstTransferFiles.clear();
        doc->Line().m_lstReceivedFiles.clear();
        windows.calls.clear();
        ui.messages.clear();
    }

    TempFolder recv{"tt_recv"};
    TempFolder send{"tt_send"};
    FakeTransferWindows windows;
    platform::HeadlessEventLoop loop;
};

// ---- Start checks -----------------------------------------------------------------------------------

struct StartCase {
    // Also the suffix of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in its table.
    const char* name;
    bool connected;
    bool busy;
    int protocol;
    std::optional<int> choice;  // the protocol dialog's answer
    // The code that the start returns. Tests that start a transfer successfully get 0.
    int expect;
};

class StartCheckTest : public TermTransferTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartCheckTest, RefusesBeforeAnythingIsSetUp) {
    const StartCase& c = GetParam();
    // Overrides the connected state from SetUp. The busy flag is set with no transfer behind it,
    // which is enough for the check.
    doc->m_bConnected = c.connected;
    doc->m_bBusy = c.busy;
    windows.protocolChoice = c.choice;
    // The upload's file box is cancelled, so that no check that passes starts anything.
    const int protocolBefore = doc->m_nDownloadProtocol;
    EXPECT_EQ(doc->Line().StartDownload("x.bin", c.protocol, -1), c.expect);
    EXPECT_EQ(doc->Line().StartUpload("", c.protocol),
              c.expect == 0 ? int{transfer_ids::kMacroFailed} : c.expect);
    EXPECT_EQ(doc->m_bBusy, c.busy);
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
    // 0 is the idle value of the direction; a running download has XFER_RECEIVE here.
    EXPECT_EQ(doc->Line().m_nTransferDirection, 0);
    EXPECT_EQ(doc->m_nDownloadProtocol, protocolBefore);
    EXPECT_TRUE(lines.Entries("status").empty());
    // In the busy case no thread exists that could clear the flag. Left set, it would keep
    // EndRunningTransfer in TearDown waiting until its limit and fail the test.
    doc->m_bBusy = false;
}

// The columns are connected, busy, protocol, the dialog's answer and the code. -1 is not among the
// bad protocols because it selects the document's own setting, so -2 stands for the negative ones.
// A busy line and a cancelled dialog give the same 17929.
const StartCase kStartCases[] = {
    {"not_connected", false, false, PROT_ZMODEM, std::nullopt, 17946},
    {"busy", true, true, PROT_ZMODEM, std::nullopt, 17929},
    {"protocol_past_the_last", true, false, 12, std::nullopt, 17930},
    {"protocol_negative", true, false, -2, std::nullopt, 17930},
    {"asked_and_cancelled", true, false, PROT_ASK, std::nullopt, 17929},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartCheckTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TermTransferTest, ModemThatAlwaysReportsCarrierCountsAsConnectedOnlyWhileTheLineIsOpen) {
    doc->m_bConnected = false;
    // The flag alone must not pass the check. As the port was never opened, the result is the same
    // 17946 as for a plain unconnected document.
    doc->m_aModem.bCdAlwaysOn = true;
    // The port is closed: not connected.
    EXPECT_EQ(doc->Line().StartDownload("a", PROT_ZMODEM, -1), 17946);
}

// Passing -1 takes the protocol from the document, and PROT_ASK there opens the selection. An
// upload stores the choice before its file box opens, so cancelling that box does not undo it. A
// download uses the choice once, stays at PROT_ASK and will ask again next time.
TEST_F(TermTransferTest, ProtocolChosenForAnUploadBecomesTheDocumentsButNotForADownload) {
    doc->m_nDownloadProtocol = PROT_ASK;
    doc->m_nUploadProtocol = PROT_ASK;
    windows.protocolChoice = PROT_YMODEM_BATCH;
    // Both file boxes are cancelled afterwards: nothing starts, the upload's choice stays.
    EXPECT_EQ(doc->Line().StartUpload("", -1), 17929);
    EXPECT_EQ(doc->m_nUploadProtocol, PROT_YMODEM_BATCH);
    // "multi" shows that the chosen protocol already decides how the file box opens, since YMODEM
    // batch can carry several files.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"select", "open:" + send.Path() + "|multi"}));
    windows.protocolChoice = PROT_XMODEM_CRC;
    windows.calls.clear();
    EXPECT_EQ(doc->Line().StartDownload("", -1, -1), 17929);
    EXPECT_EQ(doc->m_nDownloadProtocol, PROT_ASK);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"select", "save:" + recv.Path()}));
}

TEST_F(TermTransferTest, OnlyTheBatchProtocolsLetSeveralFilesBeChosen) {
    // Runs through the protocol numbers in order, so a protocol added between the two ends is
    // tested too and counts as single-file until it is listed in batch. The file box is cancelled
    // each time, which leaves the line free for the next round.
    for (int protocol = PROT_XMODEM_SUM; protocol <= PROT_TRANSIT; ++protocol) {
        if (protocol == PROT_BPLUS) continue;  // the host names its files
        windows.calls.clear();
        EXPECT_EQ(doc->Line().StartUpload("", protocol), 17929);
        const bool batch = protocol == PROT_YMODEM_BATCH || protocol == PROT_YMODEM_G_BATCH ||
                           protocol == PROT_ZMODEM || protocol == PROT_KERMIT;
        // Must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(windows.calls.size(), 1u);
        EXPECT_EQ(windows.calls[0], "open:" + send.Path() + (batch ? "|multi" : "|single")) << protocol;
    }
}

// XMODEM transmits no file name, so the starter has to supply one before the transfer begins. The
// existing-file question therefore comes within StartDownload, and cancelling it refuses the start
// instead of cancelling a running transfer.
TEST_F(TermTransferTest, XmodemDownloadAsksForItsFileAndTheExistingFileQuestionDecides) {
    const std::string target = recv / "old.bin";
    WriteFile(target, "old");
    windows.downloadFile = target;
    windows.existsAnswers = {{FileExistsChoice::kCancel, ""}};
    EXPECT_EQ(doc->Line().StartDownload("", PROT_XMODEM_CRC, -1), 17929);
    // The number after the bar is the protocol passed to the dialog, here 1 for PROT_XMODEM_CRC.
    // The same-name tests below see 7 for PROT_ZMODEM.
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"save:" + recv.Path(), "exists:" + target + "|1"}));
    EXPECT_FALSE(doc->m_bBusy);

    windows.calls.clear();
    windows.existsAnswers = {{FileExistsChoice::kAppend, ""}};
    ASSERT_EQ(doc->Line().StartDownload("", PROT_XMODEM_CRC, 3), 0);
    EXPECT_TRUE(doc->m_bBusy);
    EXPECT_TRUE(doc->Line().m_line.bAppend);
    EXPECT_FALSE(doc->Line().m_line.bResume);
    // The 3 is the action given to StartDownload; -1 would have taken the document's.
    EXPECT_EQ(doc->Line().m_line.nArchiveAction, 3);
    EXPECT_EQ(doc->Line().m_line.nDirection, XFER_RECEIVE);
    EXPECT_EQ(doc->Line().m_nTransferDirection, XFER_RECEIVE);
    // The chosen path waits in the list until the engine asks for a name.
    EXPECT_EQ(doc->Line().m_lstTransferFiles, std::deque<std::string>{target});
    EXPECT_TRUE(doc->Line().m_line.bTransfer.load());
    // Stays reset while the transfer owns the port and is set again at its end.
    EXPECT_FALSE(doc->Line().m_line.hPortIdleEvent.IsSet());
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:ダウンロードが開始しました|11"});
    // A second start of any kind is refused while this one runs.
    EXPECT_EQ(doc->Line().StartUpload("x", PROT_ZMODEM), 17929);
    EXPECT_EQ(doc->Line().StartDownload("x", PROT_ZMODEM, -1), 17929);
    EndRunningTransfer();
    // The cancelled append received nothing, so the old contents must be untouched.
    EXPECT_EQ(ReadFile(target), "old");
}

TEST_F(TermTransferTest, StartDropsWhatArrivedBeforeAndTheEndFreesTheLine) {
    // Seven bytes that pretend to have arrived before the start. The new transfer must not take
    // them for its own data.
    doc->Line().m_line.nReceived = 7;
    // The start below passes -1 as its action, so the line must take this 2 from the document.
    doc->m_nArchiveAction = 2;
    ASSERT_EQ(doc->Line().StartDownload("", PROT_ZMODEM, -1), 0);
    EXPECT_EQ(doc->Line().m_line.nReceived, 0);
    EXPECT_EQ(doc->Line().m_line.nArchiveAction, 2);
    // One empty entry and no file box: ZMODEM's sender supplies the names, so the starter does not
    // have to.
    EXPECT_EQ(doc->Line().m_lstTransferFiles, std::deque<std::string>{""});
    EndRunningTransfer();
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
    EXPECT_TRUE(doc->Line().m_line.hPortIdleEvent.IsSet());
    EXPECT_EQ(doc->Line().m_nTransferDirection, 0);
    EXPECT_EQ(doc->Line().m_pTransferDlg, nullptr);
    // The progress window came and went; the end was announced, with nothing to extract after a failure.
    EXPECT_EQ(windows.calls.front(), "progress");
    EXPECT_NE(std::find(windows.calls.begin(), windows.calls.end(), "destroy"), windows.calls.end());
    // The announcement comes last, after the progress window has been destroyed.
    EXPECT_EQ(windows.calls.back(), "ended");
    EXPECT_TRUE(windows.extracted.empty());
    EXPECT_EQ(lines.Entries("status").back(), "status:ダウンロードが終了しました|12");
}

TEST_F(TermTransferTest, WithoutAMainWindowLoopNothingStarts) {
    // A running transfer sends its notifications to this loop, so without one the start has to
    // fail. The checks below show that nothing is left half set up: the line is free, the port
    // idle and no progress window remembered.
    lines.loop = nullptr;
    EXPECT_EQ(doc->Line().StartUpload(send / "a", PROT_ZMODEM), 17929);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
    EXPECT_TRUE(doc->Line().m_line.hPortIdleEvent.IsSet());
    EXPECT_EQ(doc->Line().m_pTransferDlg, nullptr);
}

// The bytes are Telnet commands: FF FD 00 is DO BINARY and FF FE 00 is DONT BINARY. Without binary
// mode a Telnet line may alter bytes such as carriage returns. The strings are given their length
// because a zero byte would otherwise end them.
TEST_F(TermTransferTest, TelnetLineSwitchesBinaryOnForTheTransferAndOffAfterUnlessKept) {
    // A descriptor that is surely none of the process's: the transfer's own writes go nowhere.
    MakeTelnet(9999);
    ASSERT_EQ(doc->Line().StartUpload(send / "a", PROT_ZMODEM), 0);
    EXPECT_EQ(socket.sent, std::string("\xFF\xFD\x00", 3));
    EndRunningTransfer();
    // The recording was not cleared since the start, so it holds both commands: three bytes from
    // the start and three from the end.
    EXPECT_EQ(socket.sent, std::string("\xFF\xFD\x00\xFF\xFE\x00", 6));

    socket.sent.clear();
    // The document wants binary permanently, so the end of the transfer must not switch it off.
    // Only the three bytes of the start are expected.
    doc->m_bTelnetBinary = true;
    ASSERT_EQ(doc->Line().StartUpload(send / "a", PROT_ZMODEM), 0);
    EndRunningTransfer();
    EXPECT_EQ(socket.sent, std::string("\xFF\xFD\x00", 3));
    EXPECT_TRUE(doc->Line().m_line.hPortIdleEvent.IsSet());

    // A connection that takes nothing: the transfer does not start.
    socket.sent.clear();
    // The request for binary mode is the first thing sent, so its failure is known early enough to
    // give up the start and release the line.
    socket.sendScript = {ScriptedSocket::Failed(32)};
    EXPECT_EQ(doc->Line().StartDownload("", PROT_ZMODEM, -1), 17929);
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
}

// ---- Names of received files ------------------------------------------------------------------------

struct ReceiveNameCase {
    const char* name;
    const char* offered;  // by the engine
    const char* listed;   // the starter's entry
    const char* expect;   // under the download folder; null: refused
};

class ReceiveNameTest : public TermTransferTest, public ::testing::WithParamInterface<ReceiveNameCase> {};

// The name comes from the other side and may contain any path. Only its last component is used,
// joined to the download folder. An empty answer with the cancel flag clear refuses this one file.
TEST_P(ReceiveNameTest, OtherSidesNameStaysInsideTheDownloadFolder) {
    const ReceiveNameCase& c = GetParam();
    doc->Line().m_lstTransferFiles = {c.listed};
    const std::string got = AskName(XFER_RECEIVE, PROT_ZMODEM, c.offered);
    if (c.expect == nullptr) {
        // The file is refused, not the transfer: the engine skips it and a batch goes on.
        EXPECT_FALSE(doc->Line().m_line.bCancel.load());
        EXPECT_EQ(got, "");
        EXPECT_TRUE(doc->Line().m_lstReceivedFiles.empty());
        return;
    }
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());
    EXPECT_EQ(got, recv / c.expect);
    // Recorded already when the name is given and not when the file is complete. That is why the
    // engine must later report a file it did not take.
    EXPECT_EQ(doc->Line().m_lstReceivedFiles, std::deque<std::string>{recv / c.expect});
    // The starter's entry is used up even when the engine's own name was preferred.
    EXPECT_TRUE(doc->Line().m_lstTransferFiles.empty());
    // Asking created nothing.
    EXPECT_FALSE(std::filesystem::exists(recv / c.expect));
}

// What follows the last separator is kept, and slash, backslash and the drive's colon all
// separate. Thus "../../etc/passwd" gives "passwd" and "C:evil.txt" gives "evil.txt". In Shift_JIS
// 95 5C is one two-byte character, and cutting at its second byte would leave just ".txt". A last
// component of ".." is refused because it would name the folder above.
const ReceiveNameCase kReceiveNameCases[] = {
    {"plain", "data.bin", "", "data.bin"},
    {"relative_path_going_up", "../../etc/passwd", "", "passwd"},
    {"drive_and_root", "C:\\DOS\\AUTOEXEC.BAT", "", "AUTOEXEC.BAT"},
    {"drive_without_root", "C:evil.txt", "", "evil.txt"},
    {"absolute_unix", "/root/.profile", "", ".profile"},
    {"trail_byte_5c_is_no_separator", "\x95\x5C.txt", "", "\x95\x5C.txt"},
    {"engine_name_wins_over_the_list", "sent.txt", "mine.txt", "sent.txt"},
    {"no_name_takes_the_list_entry", "", "mine.txt", "mine.txt"},
    {"dot_dot_refused", "..", "", nullptr},
    {"only_separators_refused", "//\\", "", nullptr},
    {"nothing_at_all_refused", "", "", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveNameTest, ::testing::ValuesIn(kReceiveNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A listed path that brings its folder is the user's own choice and is not moved under the
// download folder. The file lies in the send folder to show this. Compare "mine.txt" in the table
// above, which has no folder and is joined to the download folder.
TEST_F(TermTransferTest, XmodemFileChosenWithItsFolderIsTakenAsItIs) {
    const std::string elsewhere = send / "chosen.bin";
    doc->Line().m_lstTransferFiles = {elsewhere};
    EXPECT_EQ(AskName(XFER_RECEIVE, PROT_XMODEM_1K, ""), elsewhere);
}

// ---- Same-name actions ------------------------------------------------------------------------------

struct SameNameCase {
    const char* name;
    int action;
    // No value means that the setting must decide by itself. The test then also expects no
    // question at all.
    std::optional<FileExistsAnswer> dialog;  // the dialog's answer, when it is asked
    bool rename;                             // asked at its rename step
    bool cancel, append, resume;
    // Relative to the download folder, whose path is known only when the test runs.
    const char* finalName;
};

class SameNameTest : public TermTransferTest, public ::testing::WithParamInterface<SameNameCase> {};

TEST_P(SameNameTest, ExistingFileIsHandledAsTheSettingSays) {
    const SameNameCase& c = GetParam();
    WriteFile(recv / "f.bin", "old");
    doc->m_nSameNameAction = c.action;
    if (c.dialog) {
        FileExistsAnswer answer = *c.dialog;
        // The table holds bare names, but the dialog answers with whole paths. An empty name stays
        // empty, so that the fake returns the one it was asked about.
        if (!answer.name.empty()) answer.name = recv / answer.name;
        windows.existsAnswers = {answer};
    }
    const std::string got = AskName(XFER_RECEIVE, PROT_ZMODEM, "f.bin");
    EXPECT_EQ(doc->Line().m_line.bCancel.load(), c.cancel);
    EXPECT_EQ(doc->Line().m_line.bAppend, c.append);
    EXPECT_EQ(doc->Line().m_line.bResume, c.resume);
    // A cancelled request still reads back the full name. Here it is bCancel that tells the engine
    // to stop, not an empty name.
    EXPECT_EQ(got, recv / c.finalName);
    // The name is kept also when the file was refused.
    EXPECT_EQ(doc->Line().m_lstReceivedFiles, std::deque<std::string>{recv / c.finalName});
    if (c.dialog)
        EXPECT_EQ(windows.calls,
                  std::vector<std::string>{"exists:" + recv / "f.bin" + "|7" + (c.rename ? "|rename" : "")});
    else
        EXPECT_TRUE(windows.calls.empty());
    // Nothing here touches the old file: an overwrite replaces it only once the new one is whole.
    EXPECT_EQ(ReadFile(recv / "f.bin"), "old");
}

// The four booleans are rename, cancel, append and resume. Overwrite sets none of the last three,
// so it looks the same as a new file. The dialog's choices lead to the same flags as the fixed
// settings, and a changed name such as "g.bin" replaces the offered one in the answer and in the
// received list.
const SameNameCase kSameNameCases[] = {
    {"overwrite", SAMENAME_OVERWRITE, std::nullopt, false, false, false, false, "f.bin"},
    {"append", SAMENAME_APPEND, std::nullopt, false, false, true, false, "f.bin"},
    {"recover", SAMENAME_RECOVER, std::nullopt, false, false, false, true, "f.bin"},
    {"cancel", SAMENAME_CANCEL, std::nullopt, false, true, false, false, "f.bin"},
    {"ask_overwrite", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kOverwrite, ""}, false, false, false,
     false, "f.bin"},
    {"ask_append", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kAppend, ""}, false, false, true, false,
     "f.bin"},
    {"ask_recover", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kRecover, ""}, false, false, false, true,
     "f.bin"},
    {"ask_stop", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kCancel, ""}, false, true, false, false,
     "f.bin"},
    {"ask_renamed", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kOverwrite, "g.bin"}, false, false,
     false, false, "g.bin"},
    {"rename_goes_to_its_step", SAMENAME_RENAME, FileExistsAnswer{FileExistsChoice::kOverwrite, "h.bin"},
     true, false, false, false, "h.bin"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SameNameTest, ::testing::ValuesIn(kSameNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TermTransferTest, AppendSetAtTheStartSkipsTheExistenceTestAndHoldsForEveryFile) {
    WriteFile(recv / "b.bin", "old");
    // Had the existing file been looked at, this setting would have cancelled. A clear cancel flag
    // therefore proves that bAppend was tested first.
    doc->m_nSameNameAction = SAMENAME_CANCEL;
    doc->Line().m_line.bAppend = true;
    EXPECT_EQ(AskName(XFER_RECEIVE, PROT_BPLUS, "b.bin"), recv / "b.bin");
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());
    // Answering does not clear the flag, so it holds for the next file of the transfer as well.
    EXPECT_TRUE(doc->Line().m_line.bAppend);
    EXPECT_TRUE(windows.calls.empty());
    // B Plus learns its direction only now.
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:ダウンロードが開始しました|11"});
}

TEST_F(TermTransferTest, FileThatCannotBeMadeAsksForAnotherName) {
    // A folder that does not exist, so no file can be made in it. The slash at the end lets the
    // name be attached directly.
    windows.receiveFolder = recv / "missing/";
    // No: the name stays, and the engine's open fails.
    ui.answers = {MsgResult::No};
    // After No the impossible name is returned unchanged and without a cancel, so the failure is
    // left to the engine's own open.
    EXPECT_EQ(AskName(XFER_RECEIVE, PROT_ZMODEM, "x.bin"), recv / "missing/x.bin");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], recv / "missing/x.bin" + "\nは作成できません。ファイル名を変更しますか?");
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());

    // Yes: the file-exists dialog at its rename step gives the name.
    ResetRequest();
    ui.answers = {MsgResult::Yes};
    // A path in a folder that does exist, so the new name can be made and no second question
    // follows.
    windows.existsAnswers = {{FileExistsChoice::kOverwrite, recv / "y.bin"}};
    EXPECT_EQ(AskName(XFER_RECEIVE, PROT_ZMODEM, "x.bin"), recv / "y.bin");
    // The dialog is used here although no file has this name; its rename step serves just to get
    // another one. It is offered the name that failed.
    EXPECT_EQ(windows.calls, std::vector<std::string>{"exists:" + recv / "missing/x.bin" + "|7|rename"});
}

TEST_F(TermTransferTest, ANameTooLongForTheRequestRefusesTheFileOnly) {
    // Refused in the same way as "..": an empty answer, no cancel and nothing in the received
    // list, so the other files of a batch can still come.
    const std::string name(300, 'n');
    EXPECT_EQ(AskName(XFER_RECEIVE, PROT_ZMODEM, name), "");
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());
    EXPECT_TRUE(doc->Line().m_lstReceivedFiles.empty());
}

// ---- A name taken after all -------------------------------------------------------------------------

struct TakenCase {
    // There is no resume column, because after this question bResume must be false in all cases.
    const char* name;
    int action;
    std::optional<FileExistsAnswer> dialog;  // the dialog's answer, when it is asked
    bool rename;                             // asked at its rename step
    bool cancel, append;
    const char* finalName;  // "": the file refused
};

class TakenNameTest : public TermTransferTest, public ::testing::WithParamInterface<TakenCase> {};

// The engine found the name it was given taken (a file appeared there, or recovery cannot continue
// the file there): the same-name action answers again, but recovery is what cannot be done.
TEST_P(TakenNameTest, TheSameNameActionAnswersAgainWithoutRecovery) {
    const TakenCase& c = GetParam();
    WriteFile(recv / "f.bin", "there");
    doc->m_nSameNameAction = c.action;
    if (c.dialog) {
        FileExistsAnswer answer = *c.dialog;
        if (!answer.name.empty()) answer.name = recv / answer.name;
        windows.existsAnswers = {answer};
    }
    // The state after two names were given: e.bin from an earlier file and f.bin, now in question.
    // The first entry must survive whatever is answered.
    doc->Line().m_lstReceivedFiles = {recv / "e.bin", recv / "f.bin"};
    const std::string got = AskAgain(XFER_NAME_TAKEN, recv / "f.bin");
    EXPECT_EQ(doc->Line().m_line.bCancel.load(), c.cancel);
    EXPECT_EQ(doc->Line().m_line.bAppend, c.append);
    EXPECT_FALSE(doc->Line().m_line.bResume);
    // An empty finalName must stay empty. Joined to the folder it would give a path and not the
    // refusal.
    const std::string expect = *c.finalName == '\0' ? std::string() : recv / c.finalName;
    EXPECT_EQ(got, expect);
    // The list of received files names the file where it will be, or no longer names it.
    std::deque<std::string> listed = {recv / "e.bin"};
    if (!expect.empty()) listed.push_back(expect);
    if (c.cancel) listed = {recv / "e.bin", recv / "f.bin"};
    EXPECT_EQ(doc->Line().m_lstReceivedFiles, listed);
    if (c.dialog)
        EXPECT_EQ(windows.calls,
                  std::vector<std::string>{"exists:" + recv / "f.bin" + "|7" + (c.rename ? "|rename" : "")});
    else
        EXPECT_TRUE(windows.calls.empty());
    EXPECT_EQ(ReadFile(recv / "f.bin"), "there");
}

// The booleans are rename, cancel and append. SAMENAME_RECOVER cannot decide alone here, so it
// opens the dialog. Choosing recovery there once more refuses the file, with an empty name and no
// cancel, which keeps the same question from coming back again and again.
const TakenCase kTakenCases[] = {
    {"overwrite", SAMENAME_OVERWRITE, std::nullopt, false, false, false, "f.bin"},
    {"append", SAMENAME_APPEND, std::nullopt, false, false, true, "f.bin"},
    {"cancel", SAMENAME_CANCEL, std::nullopt, false, true, false, "f.bin"},
    {"recover_asks", SAMENAME_RECOVER, FileExistsAnswer{FileExistsChoice::kOverwrite, ""}, false, false,
     false, "f.bin"},
    {"recover_asks_and_recovery_again_refuses", SAMENAME_RECOVER,
     FileExistsAnswer{FileExistsChoice::kRecover, ""}, false, false, false, ""},
    {"ask_renamed", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kOverwrite, "g.bin"}, false, false,
     false, "g.bin"},
    {"ask_append", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kAppend, ""}, false, false, true,
     "f.bin"},
    {"ask_stop", SAMENAME_ASK, FileExistsAnswer{FileExistsChoice::kCancel, ""}, false, true, false, "f.bin"},
    {"rename_goes_to_its_step", SAMENAME_RENAME, FileExistsAnswer{FileExistsChoice::kOverwrite, "h.bin"},
     true, false, false, "h.bin"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TakenNameTest, ::testing::ValuesIn(kTakenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TermTransferTest, AFileTheEngineDidNotTakeIsNoLongerAmongTheReceivedFiles) {
    doc->Line().m_lstReceivedFiles = {recv / "a.bin", recv / "b.bin", recv / "c.bin"};
    // The report names the middle of three files, to show that the entry is found by its name and
    // not taken from an end. The others keep their order. Nothing is asked, since this is a report
    // and not a request.
    AskAgain(XFER_NAME_NOT_TAKEN, recv / "b.bin");
    EXPECT_EQ(doc->Line().m_lstReceivedFiles, (std::deque<std::string>{recv / "a.bin", recv / "c.bin"}));
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());
}

// ---- Names of files to send -------------------------------------------------------------------------

TEST_F(TermTransferTest, SelectionIsSentInOrderAndTheEmptyAnswerEndsTheBatch) {
    for (const char* n : {"1.txt", "2.txt", "3.txt"}) WriteFile(send / n, n);
    doc->Line().m_lstTransferFiles = {send / "1.txt", send / "2.txt", send / "3.txt"};
    std::vector<std::string> names;
    // Four requests for three files: each takes the front entry, and the fourth finds the list
    // empty.
    for (int i = 0; i < 4; ++i) names.push_back(AskName(XFER_SEND, PROT_ZMODEM, ""));
    EXPECT_EQ(names, (std::vector<std::string>{send / "1.txt", send / "2.txt", send / "3.txt", ""}));
    // The end of the batch is an empty name without a cancel. With the flag set the engine would
    // take it for a break.
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(TermTransferTest, MissingFileToSendAsksAndNoCancels) {
    doc->Line().m_lstTransferFiles = {send / "gone.txt"};
    ui.answers = {MsgResult::No};
    AskName(XFER_SEND, PROT_YMODEM_BATCH, "");
    // The opposite of a refused download: declining to replace a missing file stops the whole
    // upload, not this file alone.
    EXPECT_TRUE(doc->Line().m_line.bCancel.load());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], send / "gone.txt" + "\nは存在しません。ファイル名を変更しますか?");

    // Yes opens the box; the chosen file is sent, Cancel there cancels.
    ResetRequest();
    WriteFile(send / "here.txt", "x");
    doc->Line().m_lstTransferFiles = {send / "gone.txt"};
    ui.answers = {MsgResult::Yes};
    windows.uploadFiles = {send / "here.txt"};
    EXPECT_EQ(AskName(XFER_SEND, PROT_YMODEM_BATCH, ""), send / "here.txt");
    // One file is being replaced, so the box lets just one be chosen even though YMODEM batch
    // could carry more.
    EXPECT_EQ(windows.calls, std::vector<std::string>{"open:" + send.Path() + "|single"});
    EXPECT_FALSE(doc->Line().m_line.bCancel.load());

    ResetRequest();
    doc->Line().m_lstTransferFiles = {send / "gone.txt"};
    ui.answers = {MsgResult::Yes};
    // An empty list is the cancelled box, which counts the same as No to the question.
    windows.uploadFiles = {};
    AskName(XFER_SEND, PROT_YMODEM_BATCH, "");
    EXPECT_TRUE(doc->Line().m_line.bCancel.load());
}

TEST_F(TermTransferTest, HostNamedUploadIsLookedForInTheUploadFolder) {
    WriteFile(send / "FILE.LZH", "x");
    // The starter of a B Plus transfer knows no name, so its entry is empty and the host's path is
    // used. Its last component is looked for in the upload folder.
    doc->Line().m_lstTransferFiles = {""};
    EXPECT_EQ(AskName(XFER_SEND, PROT_BPLUS, "C:\\UPLOAD\\FILE.LZH"), send / "FILE.LZH");
    // The direction is known only with this request, so the start is announced here and not when
    // the transfer was begun.
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:アップロードが開始しました|9"});
}

TEST_F(TermTransferTest, UploadNameCaseChangesTheNamePartWhenSuchAFileIsThere) {
    WriteFile(send / "UP.TXT", "x");
    WriteFile(send / "only.txt", "x");
    // With 1 the name part is tried in capitals: "up.txt" becomes "UP.TXT", which is there and is
    // sent. "only.txt" would become "ONLY.TXT", which names no file, so it stays as chosen.
    doc->m_nUploadNameCase = 1;
    ASSERT_EQ(doc->Line().StartUpload(send / "up.txt", PROT_ZMODEM), 0);
    EXPECT_EQ(doc->Line().m_lstTransferFiles, std::deque<std::string>{send / "UP.TXT"});
    // The next start would be refused while this transfer runs. The second one is ended by
    // TearDown.
    EndRunningTransfer();
    // The folder is never converted, and a name that would name no file is kept as chosen.
    ASSERT_EQ(doc->Line().StartUpload(send / "only.txt", PROT_ZMODEM), 0);
    EXPECT_EQ(doc->Line().m_lstTransferFiles, std::deque<std::string>{send / "only.txt"});
}

// ---- The end ----------------------------------------------------------------------------------------

TEST_F(TermTransferTest, SuccessfulDownloadHandsEveryFileToTheArchiveHandlingInOrder) {
    // The state of a running download, set by hand with no thread behind it, so OnTransferFinished
    // can be called directly with its result. 0 is success.
    doc->m_bBusy = true;
    doc->Line().m_line.nDirection = XFER_RECEIVE;
    doc->Line().m_line.nArchiveAction = 3;
    // The event must be reset first, or finding it set afterwards would prove nothing.
    doc->Line().m_line.hPortIdleEvent.Reset();
    doc->Line().m_lstReceivedFiles = {"a.lzh", "b.lzh"};
    doc->Line().OnTransferFinished(0);
    EXPECT_EQ(windows.extracted, (std::vector<std::string>{"a.lzh|3", "b.lzh|3"}));
    EXPECT_TRUE(doc->Line().m_lstReceivedFiles.empty());
    EXPECT_FALSE(doc->m_bBusy);
    EXPECT_TRUE(doc->Line().m_line.hPortIdleEvent.IsSet());
    EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{"status:ダウンロードが終了しました|12"});
}

// Each case breaks one condition for extraction: a result other than 0, a lost connection, or the
// wrong direction. The list is emptied all the same, so that its files cannot be handed over after
// a later transfer.
TEST_F(TermTransferTest, FailedOrDisconnectedOrUploadExtractsNothing) {
    struct {
        int direction, result;
        bool connected;
        const char* status;
    } cases[] = {
        {XFER_RECEIVE, 1, true, "status:ダウンロードが終了しました|12"},
        {XFER_RECEIVE, 0, false, "status:ダウンロードが終了しました|12"},
        {XFER_SEND, 0, true, "status:アップロードが終了しました|10"},
    };
    for (const auto& c : cases) {
        // The log gathers entries across the cases, and each comparison expects exactly one
        // status.
        lines.log.clear();
        doc->m_bConnected = c.connected;
        doc->Line().m_line.nDirection = c.direction;
        doc->Line().m_lstReceivedFiles = {"complete-before-the-failure.lzh"};
        doc->Line().OnTransferFinished(c.result);
        EXPECT_TRUE(windows.extracted.empty());
        EXPECT_TRUE(doc->Line().m_lstReceivedFiles.empty());
        EXPECT_EQ(lines.Entries("status"), std::vector<std::string>{c.status});
    }
}

// ---- Notifications ----------------------------------------------------------------------------------

TEST_F(TermTransferTest, ProgressNotificationsReachTheProgressWindow) {
    // Normally set by a start. Here it points into the fake, so notifications can be tested
    // without a transfer.
    doc->Line().m_pTransferDlg = &windows.progress;
    const char* text = "Retry 1";
    // With the transfer list empty, the file-name request below is the end of a batch and asks the
    // user nothing.
    doc->Line().m_line.nDirection = XFER_SEND;
    const std::pair<int, intptr_t> notices[] = {
        {XFER_NOTIFY_START, 0},
        {XFER_NOTIFY_PROGRESS, 1},
        {XFER_NOTIFY_PROGRESS, 0},
        {XFER_NOTIFY_TOTALSIZE, 0},
        {XFER_NOTIFY_MESSAGE, reinterpret_cast<intptr_t>(text)},
        {XFER_NOTIFY_SHOWNAME, 0},
        {XFER_NOTIFY_FILENAME, 0},
        {77, 0},
    };
    // Eight notifications give seven entries: 77 is no known code and is ignored with the answer
    // 0. The file-name request appears as "title", because the window's title is updated with it.
    for (const auto& [code, value] : notices) EXPECT_EQ(doc->Line().HandleTransferNotify(code, value), 0);
    EXPECT_EQ(windows.progress.log, (std::vector<std::string>{"reset", "update:1", "update:0", "total",
                                                              "message:Retry 1", "name", "title"}));
    // Taken back because the object was lent by the fake, not created by a start.
    doc->Line().m_pTransferDlg = nullptr;
}

TEST_F(TermTransferTest, HostTextDuringATransferAndLeftoverBytesGoToTheTerminalAndABoundMacro) {
    // The bytes must pass through the real emulator to be seen in lines.received and copied to the
    // macro bound to this document.
    lines.realEmulator = true;
    lines.macroRunning = true;
    lines.macroDoc = doc.get();
    for (char ch : std::string("ok\r\n"))
        doc->Line().HandleTransferNotify(XFER_NOTIFY_CHAR, static_cast<int8_t>(ch));
    // More leftover bytes than one output buffer takes: none of the text is lost for the macro.
    std::string leftover;
    // Ten lines of 8 bytes and thirty of 9, line ends included, make 350 bytes.
    for (int i = 0; i < 40; ++i) leftover += "line " + std::to_string(i) + "\r\n";
    // The size has to come first: the data notification carries just a pointer, and the handler
    // needs to know how many bytes lie there.
    doc->Line().HandleTransferNotify(XFER_NOTIFY_LEFTOVER_SIZE, static_cast<intptr_t>(leftover.size()));
    doc->Line().HandleTransferNotify(XFER_NOTIFY_LEFTOVER_DATA, reinterpret_cast<intptr_t>(leftover.data()));
    EXPECT_EQ(lines.received, "ok\r\n" + leftover);
    EXPECT_EQ(lines.macroBuffer, "ok\r\n" + leftover);
}

// The real hand-back at a transfer's end: the bytes the engine did not take reach the emulator through
// the notifications, and the line is the terminal's again.
class DocumentPort : public XferPort {
  public:
    // A port without a device. Waits return at once and writes report full success, so nothing
    // here can block; Send alone does real work.
    explicit DocumentPort(CKvlDoc& doc) : doc_(doc) {}
    bool WaitDataEvent(int) override { return false; }
    void PurgeInput() override {}
    unsigned ClearLineErrors(std::size_t* queue) override {
        *queue = 0;
        return 0;
    }
    std::size_t OutputQueue() override { return 0; }
    bool WaitOutputProgress(int) override { return true; }
    std::size_t WriteSerial(const uint8_t*, std::size_t size) override { return size; }
    bool SocketSend(const uint8_t*, std::size_t) override { return true; }
    void Sleep(int) override {}
    // Posted messages are dropped, so what reaches the document in this test came through Send.
    void Post(const platform::Message&) override {}
    // Unpacks the code from wParam as the fixture's serial branch does, but calls the host
    // directly without a loop. The call finishes before Send returns, so a pointer in lParam stays
    // valid while it is used.
    std::optional<intptr_t> Send(const platform::Message& m, int) override {
        return GetLineHost().HandleTransferNotify(doc_, static_cast<int>(m.wParam >> 16), m.lParam);
    }
    bool SendLampWanted() override { return false; }

  private:
    CKvlDoc& doc_;
};

TEST_F(TermTransferTest, BytesTheEngineLeftAreHandedBackToTheTerminal) {
    lines.realEmulator = true;
    DocumentPort port(*doc);
    auto context = std::make_unique<TransferContext>();
    // Binds the context to the document's own line and to the port. The bytes are put in
    // afterwards, as if they had come during the transfer.
    InitTransferContext(context.get(), &doc->Line().m_line, &port);
    const std::string after = "$ prompt";
    {
        // The receive buffer, its count and the transfer flag are shared with the receiving side,
        // so they change together under this lock. The block gives it up before the transfer is
        // ended.
        platform::CriticalSectionGuard lock(doc->Line().m_line.csReceive);
        doc->Line().m_line.bTransfer.store(true);
        std::memcpy(doc->Line().m_line.abReceive.data(), after.data(), after.size());
        doc->Line().m_line.nReceived = static_cast<int>(after.size());
    }
    // Sends the 8 bytes of "$ prompt" through DocumentPort::Send to the document, then empties the
    // buffer and clears the transfer flag.
    EndTransferContext(context.get());
    EXPECT_EQ(lines.received, after);
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
    EXPECT_EQ(doc->Line().m_line.nReceived, 0);
    // Zero-filled and longer than the 8 characters read, so the text is terminated when it becomes
    // a string.
    char row[16] = {};
    // The text holds no line end, so it stands from column 0 in the row where the cursor still is.
    doc->Screen().GetScreenText(Row(doc->Screen().CursorRow()), Col(0), static_cast<int>(after.size()), row,
                                sizeof row);
    EXPECT_EQ(std::string(row), after);
}

}  // namespace
}  // namespace kvtest
