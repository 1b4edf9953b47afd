// Transfers on a terminal document's own line against real lrzsz: the host starts sz, the terminal's
// emulator sees the ZMODEM start, the download starts by itself and the file arrives in the download
// folder; afterwards the line is the terminal's again. A broken download leaves an old file of that
// name as it was. Kermit, chosen for the Download and Upload commands, against gkermit on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/routing/line_router.h"
#include "platform/fs.h"
#include "platform/event_loop_headless.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_emulator_link.h"
#include "terminal/line_host.h"
#include "terminal/term_transfer.h"
#include "tests/peers/peer_process.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/transfer/pty_bridge.h"
#include "tests/transfer/xfer_rig.h"

namespace xfertest {
namespace {

constexpr int kPort = 5;
constexpr int kBoundMs = 60000;

// The main window as far as the line needs one: its loop and routing, and the status texts.
class WindowLineHost : public LineHost {
  public:
    WindowLineHost(platform::EventLoop& loop, CLineRouter& router) : loop_(loop), router_(router) {
        SetLineHost(this);
    }
    ~WindowLineHost() override { SetLineHost(nullptr); }
    platform::EventLoop* Loop() override { return &loop_; }
    LineRoutes& Routes() override { return router_.Routes(); }
    void ShowStatusText(std::string_view text, int sound) override {
        status.push_back(std::string(text) + "|" + std::to_string(sound));
    }
    int ProcessReceivedBytes(CKvlDoc& doc, char* out, int outSize, const uint8_t* in, int count, bool local,
                             bool convert) override {
        const int n = LineHost::ProcessReceivedBytes(doc, out, outSize, in, count, local, convert);
        if (n > 0) text.append(out, static_cast<std::size_t>(n));
        return n;
    }
    std::vector<std::string> status;
    std::string text;  // what the emulator made of everything it was given

  private:
    platform::EventLoop& loop_;
    CLineRouter& router_;
};

class Windows : public TransferWindows {
  public:
    Windows() { SetTransferWindows(this); }
    ~Windows() override { SetTransferWindows(nullptr); }
    std::string ReceiveFolder() override { return receiveFolder; }
    std::string SendFolder() override { return sendFolder; }
    TransferProgress* CreateProgress(CKvlDoc&) override {
        ++created;
        return &progress;
    }
    void DestroyProgress(TransferProgress*) override { ++destroyed; }
    void ExtractArchive(CKvlDoc&, const std::string& path, int) override { extracted.push_back(path); }
    std::vector<std::string> AskUploadFiles(CKvlDoc&, std::string_view, bool) override { return uploadFiles; }
    // The file-exists dialog: each question recorded, answered in turn (then as the cautious default).
    FileExistsAnswer AskFileExists(CKvlDoc& doc, std::string_view name, int protocol, bool rename) override {
        asked.push_back(std::string(name));
        if (existsAnswers.empty()) return TransferWindows::AskFileExists(doc, name, protocol, rename);
        FileExistsAnswer answer = existsAnswers.front();
        existsAnswers.pop_front();
        return answer;
    }

    struct Progress : TransferProgress {
        void ResetProgress() override {}
        void UpdateProgress(bool) override {
            if (onProgress) onProgress();
        }
        void ShowTotalSize() override {}
        void UpdateTitle() override {}
        void ShowMessage(std::string_view) override {}
        void ShowFileName() override {}
        std::function<void()> onProgress;
    } progress;
    std::string receiveFolder;
    std::string sendFolder;
    std::vector<std::string> extracted;
    std::vector<std::string> asked;
    std::deque<FileExistsAnswer> existsAnswers;
    std::vector<std::string> uploadFiles;  // what the upload's file box answers
    int created = 0;
    int destroyed = 0;
};

class HostStartedTransferTest : public kvtest::ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        if (peers::FindProgram("sz").empty()) GTEST_SKIP() << "lrzsz is not installed";
        loop.SetMessageHandler(
            [this](const platform::Message& m) { return router.HandleMessage(m).value_or(0); });
        windows.receiveFolder = ours.Path();
        ASSERT_TRUE(app_->WriteProfileString("Ports", "COM" + std::to_string(kPort), bridge.OurDevice()));
        doc = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(doc->OnNewDocument());
        doc->Emulator().SetEmulatorLink(&GetLineEmulatorLink());
        doc->Line().m_line.bTelnet = false;
        doc->Line().m_line.nPort = kPort;
        doc->m_nDownloadProtocol = PROT_ZMODEM;
        doc->m_bAutoProtocol = true;
        ASSERT_TRUE(doc->Line().OpenComPort());
        ASSERT_TRUE(Run([&] { return doc->m_bConnected; }, 10000));
    }
    void TearDown() override {
        if (doc) {
            doc->Line().ClosePort();
            doc.reset();
        }
        ProfileAppFixture::TearDown();
    }
    bool Run(const std::function<bool()>& done, int timeoutMs = kBoundMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            loop.RunOnce(10);
        }
        return true;
    }
    bool StartPeer(peers::PeerProcess& peer, const std::vector<std::string>& argv) {
        peers::PeerProcess::Options o;
        o.terminal = bridge.PeerDevice();
        o.workingFolder = theirs.Path();
        o.environment = {{"LD_PRELOAD", peers::NoFlushLibraryPath()}};
        return peer.Start(argv, o);
    }
    // The download ran: it started by itself and has ended.
    bool RunDownload() {
        return Run([&] { return downloads() > 0 && !doc->m_bBusy; });
    }
    int downloads() const {
        int n = 0;
        for (const std::string& s : host.status)
            if (s.rfind(std::string(resources::LoadString(transfer_ids::kDownloadStarted)) + "|", 0) == 0)
                ++n;
        return n;
    }

    platform::HeadlessEventLoop loop;
    CLineRouter router;
    WindowLineHost host{loop, router};
    Windows windows;
    PtyBridge bridge;
    kvtest::TempFolder ours{"tt_ours"};
    kvtest::TempFolder theirs{"tt_theirs"};
    std::unique_ptr<CKvlDoc> doc;
};

TEST_F(HostStartedTransferTest, SzOnTheHostStartsTheDownloadAndTheFileArrives) {
    const std::string data = Pattern(300000, 37);
    kvtest::WriteFileBytes(theirs / "host.bin", data);
    peers::PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "host.bin"})) << sz.Error();
    ASSERT_TRUE(RunDownload()) << host.text;
    ASSERT_TRUE(sz.Wait(20000).has_value());
    EXPECT_EQ(sz.ExitCode(), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "host.bin") == data);
    // Before the header the host's text was the terminal's: sz's command for a shell.
    EXPECT_EQ(host.text.substr(0, 2), "rz");
    // Status texts with their sounds; the file went on to the archive handling.
    const std::string finished = std::string(resources::LoadString(transfer_ids::kDownloadFinished)) + "|12";
    EXPECT_EQ(host.status.back(), finished);
    EXPECT_EQ(windows.extracted, std::vector<std::string>{ours / "host.bin"});
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
    EXPECT_TRUE(doc->Line().m_line.hPortIdleEvent.IsSet());

    // The line is the terminal's again: what the host sends now is shown.
    host.text.clear();
    peers::PeerProcess echo;
    ASSERT_TRUE(StartPeer(echo, {"printf", "after the transfer\\r\\n"})) << echo.Error();
    EXPECT_TRUE(Run([&] { return host.text.find("after the transfer") != std::string::npos; }, 10000))
        << host.text;
    echo.Wait(5000);
}

TEST_F(HostStartedTransferTest, BrokenDownloadKeepsTheOldFileAndAWholeOneReplacesIt) {
    kvtest::WriteFileBytes(ours / "keep.bin", "the old contents");
    doc->m_nSameNameAction = SAMENAME_OVERWRITE;
    // Printable bytes: what sz still sends after the cancel reaches the terminal as text, and binary
    // bytes there could leave the emulator inside an escape sequence that hides the next start.
    const auto printable = [](std::string data) {
        for (char& c : data) c = static_cast<char>(0x20 + static_cast<uint8_t>(c) % 95);
        return data;
    };
    // Far longer than the part that arrives before the cancel: on a loaded machine the window may take
    // its time to see the progress, and the file must not be whole by then.
    kvtest::WriteFileBytes(theirs / "keep.bin", printable(Pattern(32 << 20, 41)));

    // The user cancels once part of the file has arrived.
    windows.progress.onProgress = [&] {
        if (doc->Line().m_line.nBytesDone > 100000) doc->Line().m_line.bCancel.store(true);
    };
    {
        peers::PeerProcess sz;
        ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "keep.bin"})) << sz.Error();
        ASSERT_TRUE(RunDownload());
        if (!sz.Wait(20000)) sz.Kill();
    }
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "keep.bin"), "the old contents");
    EXPECT_TRUE(windows.extracted.empty());
    // Nothing half-written is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ours.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"keep.bin"});

    windows.progress.onProgress = nullptr;
    host.status.clear();
    const std::string data = printable(Pattern(3 << 20, 42));
    kvtest::WriteFileBytes(theirs / "keep.bin", data);
    peers::PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "keep.bin"})) << sz.Error();
    ASSERT_TRUE(RunDownload());
    ASSERT_TRUE(sz.Wait(20000).has_value());
    EXPECT_EQ(sz.ExitCode(), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "keep.bin") == data);
}

// While the file arrives the user writes a file of its name (from the first progress report past a
// megabyte, while the transfer waits for the window): it is not replaced; the file-exists dialog is
// asked, and its new name is where the download goes.
TEST_F(HostStartedTransferTest, AFileWrittenAtTheNameDuringTheDownloadIsAskedAbout) {
    const std::string data = Pattern(3 << 20, 43);
    kvtest::WriteFileBytes(theirs / "f.bin", data);
    doc->m_nSameNameAction = SAMENAME_ASK;
    windows.existsAnswers = {{FileExistsChoice::kOverwrite, ours / "f(2).bin"}};
    bool written = false;
    windows.progress.onProgress = [&] {
        if (written || doc->Line().m_line.nBytesDone < (1 << 20)) return;
        kvtest::WriteFileBytes(ours / "f.bin", "the user's own");
        written = true;
    };
    peers::PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "f.bin"})) << sz.Error();
    ASSERT_TRUE(RunDownload());
    ASSERT_TRUE(sz.Wait(20000).has_value());
    EXPECT_EQ(sz.ExitCode(), 0);
    ASSERT_TRUE(written);
    EXPECT_EQ(windows.asked, std::vector<std::string>{ours / "f.bin"});
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "f.bin"), "the user's own");
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "f(2).bin") == data);
    EXPECT_EQ(windows.extracted, std::vector<std::string>{ours / "f(2).bin"});
}

// Crash recovery is the same-name action, but the file there is longer than the one sent: it is some
// other file, and the user decides what becomes of it.
TEST_F(HostStartedTransferTest, RecoveryOfALongerFileAsksTheUser) {
    const std::string data = Pattern(200000, 44);
    const std::string longer = Pattern(300000, 45);
    kvtest::WriteFileBytes(theirs / "r.bin", data);
    kvtest::WriteFileBytes(ours / "r.bin", longer);
    doc->m_nSameNameAction = SAMENAME_RECOVER;
    windows.existsAnswers = {{FileExistsChoice::kOverwrite, ours / "r2.bin"}};
    peers::PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "r.bin"})) << sz.Error();
    ASSERT_TRUE(RunDownload());
    ASSERT_TRUE(sz.Wait(20000).has_value());
    EXPECT_EQ(sz.ExitCode(), 0);
    EXPECT_EQ(windows.asked, std::vector<std::string>{ours / "r.bin"});
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "r.bin") == longer);
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "r2.bin") == data);
}

// A file of the batch that cannot be made (a folder has its name) is skipped; the others arrive and
// only they go on to the archive handling.
TEST_F(HostStartedTransferTest, AFileThatCannotBeMadeIsSkippedAndTheBatchGoesOn) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) kvtest::WriteFileBytes(theirs / name, name);
    ASSERT_TRUE(std::filesystem::create_directory(ours / "b.txt"));
    doc->m_nSameNameAction = SAMENAME_OVERWRITE;
    peers::PeerProcess sz;
    ASSERT_TRUE(StartPeer(sz, {"sz", "-q", "a.txt", "b.txt", "c.txt"})) << sz.Error();
    ASSERT_TRUE(RunDownload());
    ASSERT_TRUE(sz.Wait(20000).has_value());
    EXPECT_EQ(sz.ExitCode(), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "a.txt"), "a.txt");
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "c.txt"), "c.txt");
    EXPECT_TRUE(std::filesystem::is_directory(ours / "b.txt"));
    EXPECT_EQ(windows.extracted, (std::vector<std::string>{ours / "a.txt", ours / "c.txt"}));
}

TEST_F(HostStartedTransferTest, ClosingTheTerminalDuringADownloadEndsItFirst) {
    // Nobody on the other side: the receive waits for a sender until it is cancelled.
    ASSERT_EQ(doc->StartDownload("", PROT_ZMODEM, -1), 0);
    EXPECT_EQ(windows.created, 1);
    // The transfer runs a while, its notifications served, before the terminal goes.
    Run([] { return false; }, 300);
    const auto start = std::chrono::steady_clock::now();
    doc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(windows.destroyed, 1);
}

// ---- Kermit, chosen for the terminal's Download and Upload commands, against gkermit on the host ----

bool HaveGkermit() {
    return !peers::FindProgram("gkermit").empty();
}

TEST_F(HostStartedTransferTest, AKermitDownloadAsksAboutAnExistingFileAndTheBatchArrives) {
    if (!HaveGkermit()) GTEST_SKIP() << "gkermit is not installed";
    const std::string a = Pattern(200000, 51);
    const std::string b = Pattern(1000, 52);
    kvtest::WriteFileBytes(theirs / "a.bin", a);
    kvtest::WriteFileBytes(theirs / "b.bin", b);
    kvtest::WriteFileBytes(ours / "a.bin", "the user's own");
    doc->m_nDownloadProtocol = PROT_KERMIT;
    doc->m_nSameNameAction = SAMENAME_ASK;
    windows.existsAnswers = {{FileExistsChoice::kOverwrite, ours / "a(2).bin"}};
    peers::PeerProcess gkermit;
    ASSERT_TRUE(StartPeer(gkermit, {"gkermit", "-q", "-i", "-P", "-s", "a.bin", "b.bin"})) << gkermit.Error();
    doc->OnDownload();
    ASSERT_TRUE(RunDownload());
    ASSERT_TRUE(gkermit.Wait(20000).has_value());
    EXPECT_EQ(gkermit.ExitCode(), 0);
    EXPECT_EQ(windows.created, 1);
    EXPECT_EQ(windows.asked, std::vector<std::string>{ours / "a.bin"});
    EXPECT_EQ(kvtest::ReadFileBytes(ours / "a.bin"), "the user's own");
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "a(2).bin") == a);
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "b.bin") == b);
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
}

TEST_F(HostStartedTransferTest, AKermitUploadSendsTheChosenFiles) {
    if (!HaveGkermit()) GTEST_SKIP() << "gkermit is not installed";
    const std::string data = Pattern(150000, 53);
    kvtest::WriteFileBytes(ours / "up one.bin", data);
    kvtest::WriteFileBytes(ours / "two.bin", "second");
    windows.uploadFiles = {ours / "up one.bin", ours / "two.bin"};
    doc->m_nUploadProtocol = PROT_KERMIT;
    peers::PeerProcess gkermit;
    ASSERT_TRUE(StartPeer(gkermit, {"gkermit", "-q", "-i", "-P", "-r"})) << gkermit.Error();
    doc->OnUpload();
    ASSERT_TRUE(Run([&] { return windows.created > 0 && windows.destroyed > 0 && !doc->m_bBusy; }));
    ASSERT_TRUE(gkermit.Wait(20000).has_value());
    EXPECT_EQ(gkermit.ExitCode(), 0);
    EXPECT_TRUE(kvtest::ReadFileBytes(theirs / "up one.bin") == data);
    EXPECT_EQ(kvtest::ReadFileBytes(theirs / "two.bin"), "second");
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
}

// ---- B Plus: the host starts it through the terminal -----------------------------------------------

const std::string kBPlusHost = std::string(KV_BINARY_DIR) + "/tests/transfer/models/bplus_host";

class BPlusHostStartedTest : public HostStartedTransferTest {
  protected:
    void SetUp() override {
        HostStartedTransferTest::SetUp();
        if (IsSkipped()) return;
        doc->m_nDownloadProtocol = PROT_BPLUS;
        doc->m_nUploadProtocol = PROT_BPLUS;
        windows.sendFolder = upload.Path();
    }
    // The host model on the peer's end of the line, its diagnostics kept apart from the line.
    bool StartHost(peers::PeerProcess& peer, std::vector<std::string> args) {
        std::vector<std::string> argv = {kBPlusHost, "--line", bridge.PeerDevice(), "--end-text", "$ "};
        argv.insert(argv.end(), args.begin(), args.end());
        peers::PeerProcess::Options o;
        o.workingFolder = theirs.Path();
        return peer.Start(argv, o);
    }
    bool RunUntilIdleAgain() {
        return Run([&] { return started() > 0 && !doc->m_bBusy; });
    }
    int started() const {
        int n = 0;
        const std::string setup = std::string(resources::LoadString(transfer_ids::kBPlusSetup)) + "|";
        for (const std::string& s : host.status)
            if (s.rfind(setup, 0) == 0) ++n;
        return n;
    }
    kvtest::TempFolder upload{"tt_upload"};
};

TEST_F(BPlusHostStartedTest, TheHostDownloadsAndUploadsThroughTheTerminal) {
    const std::string down = Pattern(150000, 51);
    const std::string up = Pattern(70000, 52);
    kvtest::WriteFileBytes(theirs / "down.bin", down);
    kvtest::WriteFileBytes(upload / "up.bin", up);
    kvtest::TempFolder into{"tt_into"};
    peers::PeerProcess bp;
    ASSERT_TRUE(StartHost(bp, {"--download", theirs / "down.bin", "--upload", "up.bin", "--into", into.Path()}))
        << bp.Error();
    ASSERT_TRUE(RunUntilIdleAgain()) << host.text;
    ASSERT_TRUE(bp.Wait(20000).has_value());
    EXPECT_EQ(bp.ExitCode(), 0) << bp.ReadStderr(1000);
    EXPECT_TRUE(kvtest::ReadFileBytes(ours / "down.bin") == down);
    EXPECT_TRUE(kvtest::ReadFileBytes(into / "up.bin") == up);
    EXPECT_EQ(started(), 1);
    // The host's text after the transfers is the terminal's.
    EXPECT_TRUE(Run([&] { return host.text.find("$ ") != std::string::npos; }, 5000)) << host.text;
    EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
}

// The upload folder holds a link to a file outside it: the host does not get that file.
TEST_F(BPlusHostStartedTest, ALinkOutOfTheUploadFolderIsRefused) {
    kvtest::TempFolder outside{"tt_outside"};
    kvtest::WriteFileBytes(outside / "secret.txt", "not for the host");
    std::filesystem::create_symlink(outside / "secret.txt", upload / "secret.txt");
    kvtest::TempFolder into{"tt_into"};
    peers::PeerProcess bp;
    ASSERT_TRUE(StartHost(bp, {"--upload", "secret.txt", "--into", into.Path()})) << bp.Error();
    ASSERT_TRUE(RunUntilIdleAgain()) << host.text;
    if (!bp.Wait(30000)) bp.Kill();
    EXPECT_NE(bp.ExitCode(), 0);
    // The host may keep an empty file of the name it asked for; none of the file's bytes reach it.
    EXPECT_EQ(kvtest::ReadFileBytes(into / "secret.txt"), "");
}


// ---- A file of the name exists already: each answer, B Plus and TransIt ----------------------------

// What a download does to "f.bin", which holds `old` when it starts: the same-name action, the
// dialog's answers (names inside the download folder), what "f.bin" and "f(2).bin" hold after it (no
// entry: absent), and whether the far end saw the file through. Nothing else may be in the folder.
// B Plus: how the host answered a request to continue the file ("" when none may come).
struct ExistsCase {
    const char* what;
    int action;
    std::vector<std::pair<FileExistsChoice, const char*>> answers;
    enum Old { kOther, kHead, kLonger } old;
    std::optional<std::string> first;  // "old", "new", "old+new"
    std::optional<std::string> second;
    bool completes;
    const char* resume = "";
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.what; }

// Ends in an end-of-file mark: appending keeps it, as it keeps every byte of the old file.
const std::string kOldBytes = "the old contents\x1a";

class ExistingFileTest : public BPlusHostStartedTest, public ::testing::WithParamInterface<ExistsCase> {
  protected:
    // The old file, the answers set up; `data` is what the far end sends as "f.bin".
    void Prepare(const std::string& data) {
        const ExistsCase& c = GetParam();
        old = c.old == ExistsCase::kHead     ? data.substr(0, data.size() / 2)
              : c.old == ExistsCase::kLonger ? data + kOldBytes
                                             : kOldBytes;
        kvtest::WriteFileBytes(ours / "f.bin", old);
        doc->m_nSameNameAction = c.action;
        for (const auto& [choice, name] : c.answers) windows.existsAnswers.push_back({choice, ours / name});
    }
    void Check(const std::string& data, int farEndExit) {
        const ExistsCase& c = GetParam();
        auto expect = [&](const std::optional<std::string>& what) -> std::optional<std::string> {
            if (!what) return std::nullopt;
            if (*what == "old") return old;
            if (*what == "new") return data;
            return old + data;
        };
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(ours.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> wanted;
        if (c.first) wanted.push_back("f.bin");
        if (c.second) wanted.push_back("f(2).bin");
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(names, wanted);
        const std::pair<const char*, const std::optional<std::string>*> files[] = {{"f.bin", &c.first},
                                                                                 {"f(2).bin", &c.second}};
        for (const auto& [name, what] : files) {
            if (!*what) continue;
            const std::string got = kvtest::ReadFileBytes(ours / name);
            const std::string want = *expect(*what);
            EXPECT_TRUE(got == want) << name << ": " << got.size() << " bytes, " << want.size() << " expected ("
                                     << **what << ")";
        }
        EXPECT_TRUE(windows.existsAnswers.empty()) << "a question the case answers was not asked";
        EXPECT_EQ(farEndExit == 0, c.completes) << "the far end's exit code " << farEndExit;
        EXPECT_FALSE(doc->Line().m_line.bTransfer.load());
    }
    std::string old;
};

using BPlusExistingFile = ExistingFileTest;

TEST_P(BPlusExistingFile, TheHostsDownloadMeetsAnExistingFile) {
    const std::string data = Pattern(3000, 61);
    kvtest::WriteFileBytes(theirs / "f.bin", data);
    Prepare(data);
    peers::PeerProcess bp;
    kvtest::TempFolder notes{"tt_notes"};
    ASSERT_TRUE(StartHost(bp, {"--download", theirs / "f.bin", "--timeout", "20", "--verbose", "--log", notes / "log"}))
        << bp.Error();
    ASSERT_TRUE(RunUntilIdleAgain()) << host.text;
    if (!bp.Wait(30000)) bp.Kill();
    Check(data, bp.ExitCode());
    // Continuing moves only what is missing; nothing else asks the host to continue.
    const std::string log = kvtest::ReadFileBytes(notes / "log");
    const std::size_t at = log.find("resume at ");
    const std::string said = at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(said, GetParam().resume);
}

constexpr auto kOverwrite = FileExistsChoice::kOverwrite;
constexpr auto kAppend = FileExistsChoice::kAppend;
constexpr auto kRecover = FileExistsChoice::kRecover;
constexpr auto kCancel = FileExistsChoice::kCancel;

INSTANTIATE_TEST_SUITE_P(
    Answers, BPlusExistingFile,
    ::testing::Values(
        ExistsCase{"overwrite", SAMENAME_OVERWRITE, {}, ExistsCase::kOther, "new", {}, true},
        ExistsCase{"append", SAMENAME_APPEND, {}, ExistsCase::kOther, "old+new", {}, true},
        ExistsCase{"recover the first half", SAMENAME_RECOVER, {}, ExistsCase::kHead, "new", {}, true,
                   "resume at 1500 agreed"},
        ExistsCase{"recover another file: sent again whole", SAMENAME_RECOVER, {}, ExistsCase::kOther, "new", {},
                   true, "resume at 17 refused"},
        ExistsCase{"skip", SAMENAME_CANCEL, {}, ExistsCase::kOther, "old", {}, false},
        ExistsCase{"a new name", SAMENAME_RENAME, {{kOverwrite, "f(2).bin"}}, ExistsCase::kOther, "old", "new",
                   true},
        ExistsCase{"asked: overwrite", SAMENAME_ASK, {{kOverwrite, "f.bin"}}, ExistsCase::kOther, "new", {}, true},
        ExistsCase{"asked: append", SAMENAME_ASK, {{kAppend, "f.bin"}}, ExistsCase::kOther, "old+new", {}, true},
        ExistsCase{"asked: recover", SAMENAME_ASK, {{kRecover, "f.bin"}}, ExistsCase::kHead, "new", {}, true,
                   "resume at 1500 agreed"},
        ExistsCase{"asked: cancel", SAMENAME_ASK, {{kCancel, "f.bin"}}, ExistsCase::kOther, "old", {}, false}));

// TransIt offers neither appending nor recovery: the dialog's other answers.
using TransItExistingFile = ExistingFileTest;

const std::string kTransItModel = std::string(KV_BINARY_DIR) + "/tests/transfer/models/transit_model";

TEST_P(TransItExistingFile, TheDownloadMeetsAnExistingFile) {
    const std::string data = Pattern(1000, 62);
    kvtest::WriteFileBytes(theirs / "f.bin", data);
    Prepare(data);
    ASSERT_EQ(doc->StartDownload("", PROT_TRANSIT, -1), 0);
    peers::PeerProcess model;
    peers::PeerProcess::Options o;
    o.workingFolder = theirs.Path();
    // A receive that does not start tells the sender nothing: the model gives up after its silence.
    ASSERT_TRUE(
        model.Start({kTransItModel, "--line", bridge.PeerDevice(), "--send", theirs / "f.bin", "--timeout", "4"}, o))
        << model.Error();
    ASSERT_TRUE(RunDownload());
    if (!model.Wait(30000)) model.Kill();
    Check(data, model.ExitCode());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TransItExistingFile,
    ::testing::Values(
        ExistsCase{"overwrite", SAMENAME_OVERWRITE, {}, ExistsCase::kOther, "new", {}, true},
        ExistsCase{"skip", SAMENAME_CANCEL, {}, ExistsCase::kOther, "old", {}, false},
        ExistsCase{"a new name", SAMENAME_RENAME, {{kOverwrite, "f(2).bin"}}, ExistsCase::kOther, "old", "new",
                   true},
        ExistsCase{"asked: overwrite", SAMENAME_ASK, {{kOverwrite, "f.bin"}}, ExistsCase::kOther, "new", {}, true},
        ExistsCase{"asked: cancel", SAMENAME_ASK, {{kCancel, "f.bin"}}, ExistsCase::kOther, "old", {}, false},
        // A setting this protocol cannot follow leaves the old file as it is, or lets the user decide.
        ExistsCase{"append, not offered: kept", SAMENAME_APPEND, {}, ExistsCase::kOther, "old", {}, false},
        ExistsCase{"recover, not offered: asked, a new name", SAMENAME_RECOVER, {{kOverwrite, "f(2).bin"}},
                   ExistsCase::kOther, "old", "new", true}));

// Quick-VAN continues a shorter file from its last whole block and appends where asked. `resume` is
// the far end's note of where it began sending ("" when it sent nothing).
using QuickVanExistingFile = ExistingFileTest;

const std::string kQuickVanModel = std::string(KV_BINARY_DIR) + "/tests/transfer/models/quickvan_model";

TEST_P(QuickVanExistingFile, TheDownloadMeetsAnExistingFile) {
    const std::string data = Pattern(3000, 63);
    kvtest::WriteFileBytes(theirs / "f.bin", data);
    Prepare(data);
    ASSERT_EQ(doc->StartDownload("", PROT_QUICKVAN, -1), 0);
    kvtest::TempFolder notes{"tt_notes"};
    peers::PeerProcess model;
    peers::PeerProcess::Options o;
    o.workingFolder = theirs.Path();
    ASSERT_TRUE(model.Start({kQuickVanModel, "--line", bridge.PeerDevice(), "--send", theirs / "f.bin", "--timeout",
                             "10", "--verbose", "--log", notes / "log"},
                            o))
        << model.Error();
    ASSERT_TRUE(RunDownload());
    if (!model.Wait(30000)) model.Kill();
    Check(data, model.ExitCode());
    const std::string log = kvtest::ReadFileBytes(notes / "log");
    const std::size_t at = log.find("f.bin: from block ");
    const std::string said = at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(said, GetParam().resume) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuickVanExistingFile,
    ::testing::Values(
        ExistsCase{"overwrite", SAMENAME_OVERWRITE, {}, ExistsCase::kOther, "new", {}, true, "f.bin: from block 0"},
        ExistsCase{"append", SAMENAME_APPEND, {}, ExistsCase::kOther, "old+new", {}, true, "f.bin: from block 0"},
        // 1500 bytes there: eleven whole blocks are kept, the rest comes again.
        ExistsCase{"recover the first half", SAMENAME_RECOVER, {}, ExistsCase::kHead, "new", {}, true,
                   "f.bin: from block 11"},
        // Nothing to continue in a file as long as the new one: the user is asked what else to do.
        ExistsCase{"recover a longer file: asked, a new name", SAMENAME_RECOVER, {{kOverwrite, "f(2).bin"}},
                   ExistsCase::kLonger, "old", "new", true, "f.bin: from block 0"},
        // Declining the file cancels the transfer, as for every protocol.
        ExistsCase{"skip", SAMENAME_CANCEL, {}, ExistsCase::kOther, "old", {}, false},
        ExistsCase{"a new name", SAMENAME_RENAME, {{kOverwrite, "f(2).bin"}}, ExistsCase::kOther, "old", "new",
                   true, "f.bin: from block 0"},
        ExistsCase{"asked: overwrite", SAMENAME_ASK, {{kOverwrite, "f.bin"}}, ExistsCase::kOther, "new", {}, true,
                   "f.bin: from block 0"},
        ExistsCase{"asked: append", SAMENAME_ASK, {{kAppend, "f.bin"}}, ExistsCase::kOther, "old+new", {}, true,
                   "f.bin: from block 0"},
        ExistsCase{"asked: recover", SAMENAME_ASK, {{kRecover, "f.bin"}}, ExistsCase::kHead, "new", {}, true,
                   "f.bin: from block 11"},
        ExistsCase{"asked: cancel", SAMENAME_ASK, {{kCancel, "f.bin"}}, ExistsCase::kOther, "old", {}, false}));

}  // namespace
}  // namespace xfertest
