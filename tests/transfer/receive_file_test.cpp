// A received file: made beside its name and renamed over it only when kept, appended to with a
// roll-back, and closed with the sender's time when so set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "transfer/receive_file.h"

namespace xfertest {
namespace {

std::vector<std::string> Names(const kvtest::TempFolder& folder) {
    std::vector<platform::fs::FolderEntry> entries;
    platform::fs::ListFolder(folder.Path(), "*", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

TEST(ReceiveFile, ANewFileAppearsOnlyWhenKept) {
    kvtest::TempFolder folder("rf");
    const std::string path = folder / "new.txt";
    ReceiveFile f;
    ASSERT_TRUE(f.Create(path));
    ASSERT_TRUE(f.Write("hello ", 6));
    ASSERT_TRUE(f.Write("world", 5));
    EXPECT_FALSE(platform::fs::Exists(path));
    ASSERT_EQ(Names(folder).size(), 1u);  // the temporary file, hidden beside it
    EXPECT_EQ(Names(folder)[0][0], '.');
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(kvtest::ReadFileBytes(path), "hello world");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"new.txt"});
}

TEST(ReceiveFile, AnAbandonedFileLeavesTheOldOneAndNothingElse) {
    kvtest::TempFolder folder("rf");
    const std::string path = folder / "old.txt";
    kvtest::WriteFileBytes(path, "precious");
    {
        ReceiveFile f;
        ASSERT_TRUE(f.Create(path));
        ASSERT_TRUE(f.Write("half", 4));
        f.Abandon();
    }
    {
        ReceiveFile f;  // dropped without a word: abandoned too
        ASSERT_TRUE(f.Create(path));
        ASSERT_TRUE(f.Write("half", 4));
    }
    EXPECT_EQ(kvtest::ReadFileBytes(path), "precious");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"old.txt"});
}

TEST(ReceiveFile, AReplacedFileKeepsItsPermissionsAndTakesTheSendersTime) {
    kvtest::TempFolder folder("rf");
    const std::string path = folder / "mode.txt";
    kvtest::WriteFileBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ReceiveFile f;
    ASSERT_TRUE(f.Create(path));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Commit(1234567890));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_mtime, 1234567890);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "new");
}

TEST(ReceiveFile, AppendingOverwritesOnlyATrailingEndOfFileMark) {
    struct Case {
        std::string before;
        std::string added;
        std::string after;
    };
    const Case cases[] = {
        {"text\x1a", "more", "textmore"}, {"text", "more", "textmore"},
        {"\x1a\x1a", "x", "\x1ax"},                                      // one mark only
        {"", "first", "first"},           {"text\x1a", "", "text\x1a"},  // nothing came: the mark stays
    };
    for (const Case& c : cases) {
        kvtest::TempFolder folder("rf");
        const std::string path = folder / "a.txt";
        kvtest::WriteFileBytes(path, c.before);
        ReceiveFile f;
        ASSERT_TRUE(f.Append(path));
        ASSERT_TRUE(f.Write(c.added.data(), c.added.size()));
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(kvtest::ReadFileBytes(path), c.after);
    }
}

TEST(ReceiveFile, AFailedAppendGoesBackToTheOldContentsMarkIncluded) {
    kvtest::TempFolder folder("rf");
    const std::string path = folder / "a.txt";
    kvtest::WriteFileBytes(path, "text\x1a");
    ReceiveFile f;
    ASSERT_TRUE(f.Append(path));
    ASSERT_TRUE(f.Write("partial data", 12));
    f.Abandon();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "text\x1a");
}

TEST(ReceiveFile, WhatCannotBeOpenedSaysWhy) {
    kvtest::TempFolder folder("rf");
    ReceiveFile f;
    EXPECT_FALSE(f.Append(folder / "missing"));
    EXPECT_EQ(f.Error(), ENOENT);
    EXPECT_NE(f.ErrorText().find("missing"), std::string::npos);
    EXPECT_FALSE(f.Create(folder / "no/such/folder"));
    EXPECT_FALSE(f.Create(folder.Path()));  // a folder
    EXPECT_EQ(f.Error(), EISDIR);
    EXPECT_FALSE(f.Create(""));
    EXPECT_FALSE(f.Create(std::string("a\0b", 3)));
    // A name that is no code page 932 text would name some other file.
    EXPECT_FALSE(f.Create(folder / "\x81"));
    EXPECT_EQ(f.Error(), EILSEQ);
    EXPECT_TRUE(Names(folder).empty());
}

TEST(ReceiveFile, ACodePage932NameLandsAsItsUtf8Form) {
    kvtest::TempFolder folder("rf");
    ReceiveFile f;
    ASSERT_TRUE(f.Create(folder / "\x95\x5c.txt"));  // 表.txt
    ASSERT_TRUE(f.Commit());
    EXPECT_TRUE(platform::fs::Exists(folder / "\x95\x5c.txt"));
    struct stat st;
    EXPECT_EQ(stat((folder.Path() + "\xe8\xa1\xa8.txt").c_str(), &st), 0);
}

TEST(CloseReceivedFile, TheSendersTimeOnlyWhenReceivingWithKeepFileTime) {
    struct Case {
        int direction;
        bool keep;
        int64_t time;
        bool expectTime;
    };
    const Case cases[] = {
        {XFER_RECEIVE, true, 1500000000, true},
        {XFER_RECEIVE, false, 1500000000, false},
        {XFER_SEND, true, 1500000000, false},
        {XFER_RECEIVE, true, 0, false},
    };
    for (const Case& c : cases) {
        kvtest::TempFolder folder("rf");
        LineContext line;
        line.nDirection = c.direction;
        line.bKeepFileTime = c.keep;
        VirtualLine vl(line);
        TransferContext ctx;
        InitTransferContext(&ctx, &line, &vl);
        ReceivedFileControl control;
        control.nFileTime = c.time;
        ASSERT_TRUE(control.file.Create(folder / "t"));
        EXPECT_TRUE(CloseReceivedFile(&ctx, &control));
        EXPECT_FALSE(control.file.IsOpen());
        platform::fs::FileInfo info;
        ASSERT_TRUE(platform::fs::GetFileInfo(folder / "t", &info));
        EXPECT_EQ(info.modifiedTime == 1500000000, c.expectTime);
        // Closing again does nothing.
        EXPECT_TRUE(CloseReceivedFile(&ctx, &control));
    }
}

}  // namespace
}  // namespace xfertest
