// The monthly log archive's work on a worker thread, as the dialogs run it, beside the user-interface
// thread: while the archiver packs a log, an extraction asked for meanwhile finds it busy and does
// nothing, and a stop asked for ends the walk after the log it is on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/core/app_ids.h"
#include "app/core/log_archive.h"
#include "platform/libraries.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(LogArchiveThreads, AnArchiverAtWorkIsBusyForTheOtherThreadAndAStopEndsTheWalkAfterItsLog) {
    platform::SharedLibrary lib = platform::SharedLibrary::Open(KV_UNLHA_LIBRARY);
    ASSERT_TRUE(lib.IsOpen());
    const LzhArchiver archiver = LzhArchiverOf(lib);
    ASSERT_TRUE(archiver.usable());

    kvtest::TempFolder root("logarcmt");
    // The first log is large enough that the archiver is seen at work on it.
    kvtest::WriteFileBytes(root / "HOST261201.LOG", std::string(48u << 20, 'a'));
    kvtest::WriteFileBytes(root / "HOST261202.LOG", "two");
    kvtest::WriteFileBytes(root / "HOST261101.LZH", "not looked at");
    auto names = MonthlyLogArchiveNames(2, "HOST", root.Path(), 26, 12, "LOG", 0);
    ASSERT_TRUE(names);
    std::string output(12000, '\0');
    CompressLogsJob job;
    job.names = *names;
    job.deleteLogs = true;
    job.output = output.data();
    job.outputSize = output.size();

    std::atomic<bool> stop{false};
    std::atomic<int> shown{0};
    CompressLogsResult result;
    std::thread worker([&] { result = CompressLogs(archiver, job, [&](std::string_view) { ++shown; }, &stop); });

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!archiver.busy() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(archiver.busy()) << "the archiver was never seen at work";
    stop = true;
    std::string mine(100, '\0');
    LzhExtraction extraction;
    extraction.archive = root / "HOST261101.LZH";
    extraction.destination = root / "out/";
    extraction.command = "x -n";
    extraction.deleteArchive = true;
    extraction.output = mine.data();
    extraction.outputSize = mine.size();
    EXPECT_EQ(ExtractLzhArchive(archiver, extraction, nullptr), app_ids::kUnlhaRunning);
    worker.join();

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.archived, std::vector<std::string>{"HOST261201.LOG"});
    EXPECT_EQ(shown.load(), 1);
    EXPECT_FALSE(fs::exists(root / "HOST261201.LOG"));
    EXPECT_TRUE(fs::exists(root / "HOST261202.LOG"));
    EXPECT_TRUE(fs::exists(root / "HOST261101.LZH"));
    EXPECT_FALSE(fs::exists(root / "out"));
    EXPECT_FALSE(archiver.busy());
}

}  // namespace
