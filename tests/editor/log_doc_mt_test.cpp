// The log document: rows cut as a log window shows them, the open that returns after the first rows
// while the reader goes on, the rows read safely meanwhile, and the refusals while a log is read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/log_doc.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

class TestLogDoc : public CLogDoc {
  public:
    ~TestLogDoc() override { DeleteContents(); }  // the reader calls our overrides: end it first

    std::vector<unsigned> messages;
    std::vector<unsigned> statusShown;
    int beeps = 0;
    std::mutex postedLock;
    std::vector<unsigned> postedStatus;
    std::vector<std::string> loaded;

    void PostStatusText(unsigned id) override {
        std::lock_guard<std::mutex> hold(postedLock);
        postedStatus.push_back(id);
    }
    void PostLogLoaded(const std::string& path) override {
        std::lock_guard<std::mutex> hold(postedLock);
        loaded.push_back(path);
    }

  protected:
    void Beep() override { ++beeps; }
    void ShowMessage(unsigned id) override { messages.push_back(id); }
    void ShowStatusMessage(unsigned id) override { statusShown.push_back(id); }
};

// The row as a string: up to its NUL, or all 80 bytes.
std::string Row(const CLogDoc& doc, int32_t row) {
    const char* text = doc.GetLogRow(row);
    return std::string(text, strnlen(text, kLogRowBytes));
}

TEST(LogDoc, CutsLinesIntoRowsAsTheWindowShowsThem) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> rows;
    };
    const std::string a78(78, 'a'), a79(79, 'a'), a80(80, 'a');
    const Case cases[] = {
        {"ten lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"ends with CR LF", "a\r\nb\r\n", {"a", "b", ""}},
        {"200 bytes", std::string(200, 'x'), {std::string(80, 'x'), std::string(80, 'x'), std::string(40, 'x')}},
        {"tab at 78", a78 + "\tY", {a78 + "  ", "Y"}},
        {"double-byte fits", a78 + "\x82\xA0" "b", {a78 + "\x82\xA0", "b"}},
        {"double-byte passes 80", a79 + "\x82\xA0", {a79, "\x82\xA0"}},
        {"exactly 80", a80 + "\r\nz", {a80, "z"}},
        {"empty lines", "a\r\n\r\nb", {"a", "", "b"}},
        {"lone CR and LF", "a\rb\nc", {"a", "b", "c"}},
        {"tabs and NUL", std::string("a\tb\0c", 5), {"a       b c"}},
        {"tabs count from the row's start", a78 + "bb\tc", {a78 + "bb", "        c"}},
        {"empty file", "", {""}},
    };
    kvtest::TempFolder folder("logdoc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::WriteFileBytes(folder / "t.log", c.file);
        TestLogDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(folder / "t.log"));
        ASSERT_TRUE(doc.WaitLoaded(10000));
        ASSERT_EQ(doc.GetRowCount(), static_cast<int32_t>(c.rows.size()));
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(doc, static_cast<int32_t>(i)), c.rows[i]) << i;
        EXPECT_EQ(Row(doc, doc.GetRowCount()), "");  // past the end: the empty row
        EXPECT_EQ(doc.loaded, std::vector<std::string>{folder / "t.log"});
        EXPECT_EQ(doc.postedStatus, (std::vector<unsigned>{18267, 57345}));
        EXPECT_EQ(doc.GetPathName(), folder / "t.log");
        EXPECT_FALSE(doc.IsModified());
    }
}

TEST(LogDoc, ByteTypesOfARow) {
    kvtest::TempFolder folder("logbytes");
    kvtest::WriteFileBytes(folder / "t.log", std::string(78, 'a') + "\x82\xA0");
    TestLogDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "t.log"));
    ASSERT_TRUE(doc.WaitLoaded(10000));
    EXPECT_EQ(doc.GetLogByteType(0, 77), 0);
    EXPECT_EQ(doc.GetLogByteType(0, 78), 1);
    EXPECT_EQ(doc.GetLogByteType(0, 79), 2);
    EXPECT_EQ(doc.GetLogByteType(0, 80), 0);
    EXPECT_EQ(doc.GetLogByteType(5, 3), 0);
}

TEST(LogDoc, RefusesWhatItCannotRead) {
    kvtest::TempFolder folder("logrefuse");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        unsigned message;
    };
    const Case cases[] = {
        {folder / "missing.log", 18246},
        {folder.Path(), 61697},        // a folder
        {folder / "fifo", 61697},      // opening it would wait for a writer for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto end = kvtest::RunInChild([&] {
            TestLogDoc doc;
            return !doc.OnOpenDocument(c.path) && doc.messages == std::vector<unsigned>{c.message} &&
                   doc.GetRowCount() == 0;
        });
        EXPECT_EQ(end, kvtest::ChildEnd::kTrue);
    }
}

// A log of numbered lines, each row telling its own number, so a row read while the reader writes it
// shows up as a wrong row.
std::string NumberedLog(int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 24);
    char buffer[32];
    for (int i = 0; i < lines; ++i) {
        std::snprintf(buffer, sizeof buffer, "row %09d\tend\r\n", i);
        text += buffer;
    }
    return text;
}

TEST(LogDoc, OpensAfterTheFirstRowsAndReadersSeeOnlyWholeRows) {
    kvtest::TempFolder folder("logbig");
    constexpr int kLines = 400000;
    kvtest::WriteFileBytes(folder / "big.log", NumberedLog(kLines));
    TestLogDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "big.log"));
    EXPECT_GE(doc.GetRowCount(), kLogFirstRows);
    // Readers on two threads while the rows come in: every row below the count is whole.
    std::atomic<bool> bad{false};
    std::atomic<int> checked{0};
    const auto reader = [&] {
        char expected[32];
        while (!bad) {
            const bool loading = doc.IsLoading();
            const int32_t count = doc.GetRowCount();
            for (int32_t row : {count - 1, count / 2, 0}) {
                if (row < 0) continue;
                std::snprintf(expected, sizeof expected, "row %09d   end", row);
                // The line end of the last line gives a last, empty row.
                if (Row(doc, row) != (row == kLines ? "" : expected)) bad = true;
                ++checked;
            }
            if (!loading) break;
        }
    };
    std::thread a(reader), b(reader);
    // Refused while the log is read (the document is that fast only on a very fast disk).
    if (doc.IsLoading()) {
        EXPECT_FALSE(doc.OnUpdateFileReload());
    }
    a.join();
    b.join();
    EXPECT_FALSE(bad);
    EXPECT_GT(checked.load(), 0);
    ASSERT_TRUE(doc.WaitLoaded(60000));
    EXPECT_EQ(doc.GetRowCount(), kLines + 1);
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_EQ(doc.beeps, 0);
}

TEST(LogDoc, ClosingWhileReadingIsRefusedAndTheDocumentCanStillGo) {
    kvtest::TempFolder folder("logclose");
    kvtest::WriteFileBytes(folder / "big.log", NumberedLog(2000000));
    const auto end = kvtest::RunInChild(
        [&] {
            auto doc = std::make_unique<TestLogDoc>();
            if (!doc->OnOpenDocument(folder / "big.log")) return false;
            if (!doc->IsLoading()) return true;  // read already: nothing to refuse
            const bool refused = !doc->SaveModified() && doc->beeps == 1 &&
                                 doc->statusShown == std::vector<unsigned>{18267} && !doc->OnFileReload();
            doc.reset();  // ends the reader, which must not outlive its rows
            return refused;
        },
        20000);
    EXPECT_EQ(end, kvtest::ChildEnd::kTrue);
}

TEST(LogDoc, ReloadReadsTheFileAgain) {
    kvtest::TempFolder folder("logreload");
    kvtest::WriteFileBytes(folder / "t.log", "one");
    TestLogDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "t.log"));
    ASSERT_TRUE(doc.WaitLoaded(10000));
    kvtest::WriteFileBytes(folder / "t.log", "two\r\nthree");
    ASSERT_TRUE(doc.OnFileReload());
    ASSERT_TRUE(doc.WaitLoaded(10000));
    ASSERT_EQ(doc.GetRowCount(), 2);
    EXPECT_EQ(Row(doc, 0), "two");
    EXPECT_EQ(Row(doc, 1), "three");
}

}  // namespace
