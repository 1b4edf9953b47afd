// A received file: made beside its name and renamed over it only when kept, appended to with a
// roll-back, and closed with the sender's time when so set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/transfer/xfer_rig.h"
#include "transfer/receive_file.h"

namespace xfertest {
namespace {

// Drives ReceiveFile inside a fresh temporary folder and checks what the disk holds as well as
// what the calls return. Create or Append opens, Write adds bytes, and Commit or Abandon settles
// the outcome; when Commit fails with NameTaken, the object still holds what arrived, and
// Retarget, CommitAppend or Abandon decides where it goes. Listing the whole folder makes a
// left-over temporary file show up as an extra name. The last test goes through CloseReceivedFile
// instead, where the line's settings decide whether the sender's time is used.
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
    // All eleven bytes are written by now, yet the final name must still be free, so nobody who
    // looks in the folder takes a partial file for a whole one.
    EXPECT_FALSE(platform::fs::Exists(path));
    ASSERT_EQ(Names(folder).size(), 1u);  // the temporary file, hidden beside it
    // Indexing is valid only because the size check above is an ASSERT, which ends the test when
    // the list is not exactly one name long.
    EXPECT_EQ(Names(folder)[0][0], '.');
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(kvtest::ReadFileBytes(path), "hello world");
    // Comparing the whole list shows two things at once: the new name is there and the hidden one
    // is gone.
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
        // The closing brace runs the destructor, so its clean-up has to be finished before the
        // folder is listed below.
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
    // A new file under the common umask 022 would get 0644, so 0604 can hardly come about by
    // chance; chmod sets it exactly, since the umask does not apply to it.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ReceiveFile f;
    ASSERT_TRUE(f.Create(path));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Commit(1234567890));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask cuts the file type bits out of st_mode and leaves the permissions with the set-id
    // and sticky bits.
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
    // In the first case the mark is the fifth byte and "more" starts on it, giving eight bytes,
    // not nine. In "\x1ax" the escape ends before the x, which is no hexadecimal digit; a letter
    // from a to f there would be read as part of the number.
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
        // The last case writes zero bytes: that must succeed and must not count as data, or the
        // mark would be lost though nothing followed it.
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
    // Data goes over the mark at offset 4, so cutting the file back to its old five bytes would
    // leave "textp"; going back has to restore the mark as well as the length.
    ASSERT_TRUE(f.Write("partial data", 12));
    f.Abandon();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "text\x1a");
}

TEST(ReceiveFile, WhatCannotBeOpenedSaysWhy) {
    kvtest::TempFolder folder("rf");
    // One object serves all these attempts: a refused open leaves it ready for the next, and Error
    // tells of the latest failure, so it is read before another call.
    ReceiveFile f;
    // Append needs a file that is already there; unlike Create it does not make one.
    EXPECT_FALSE(f.Append(folder / "missing"));
    EXPECT_EQ(f.Error(), ENOENT);
    EXPECT_NE(f.ErrorText().find("missing"), std::string::npos);
    EXPECT_FALSE(f.Create(folder / "no/such/folder"));
    EXPECT_FALSE(f.Create(folder.Path()));  // a folder
    EXPECT_EQ(f.Error(), EISDIR);
    EXPECT_FALSE(f.Create(""));
    // The length is given because a string built from the bare literal would end at the zero byte.
    // Passed on as a C string, this name would mean the file "a".
    EXPECT_FALSE(f.Create(std::string("a\0b", 3)));
    // A name that is no code page 932 text would name some other file.
    EXPECT_FALSE(f.Create(folder / "\x81"));
    EXPECT_EQ(f.Error(), EILSEQ);
    // No refused attempt may leave a temporary file behind.
    EXPECT_TRUE(Names(folder).empty());
}

TEST(ReceiveFile, ACodePage932NameLandsAsItsUtf8Form) {
    kvtest::TempFolder folder("rf");
    ReceiveFile f;
    // The second byte of this character is 0x5C, the backslash, and must not be taken for a folder
    // separator.
    ASSERT_TRUE(f.Create(folder / "\x95\x5c.txt"));  // 表.txt
    ASSERT_TRUE(f.Commit());
    EXPECT_TRUE(platform::fs::Exists(folder / "\x95\x5c.txt"));
    struct stat st;
    // The plain stat call goes around the platform layer's name conversion and so sees the bytes
    // really on disk. The name is joined straight onto Path(), which relies on that ending in a
    // separator.
    EXPECT_EQ(stat((folder.Path() + "\xe8\xa1\xa8.txt").c_str(), &st), 0);
}

// Between Create and Commit the name changes hands. Only the file that had it at Create is ever
// replaced; whatever else took the name stays, and what arrived waits for the caller's decision.
TEST(ReceiveFile, ANameTakenWhileTheFileArrivesIsNeverReplaced) {
    struct Case {
        const char* name;
        bool oldFile;                                   // a file had the name at Create
        std::function<void(const std::string&)> taker;  // what happens to the name meanwhile
        bool replaced;                                  // Commit replaces what is there
    };
    const Case cases[] = {
        {"a_new_file_appears", false, [](const std::string& p) { kvtest::WriteFileBytes(p, "theirs"); },
         false},
        {"the_old_file_is_saved_anew", true,
         [](const std::string& p) {
             // As an editor saves: a new file renamed over the old one.
             kvtest::WriteFileBytes(p + ".new", "theirs");
             // The rename puts another inode under the same name, so comparing names alone could
             // not tell the files apart. A failing ASSERT here leaves only the lambda, which
             // therefore has to return void; the test itself goes on.
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         },
         false},
        {"a_link_appears", false, [](const std::string& p) { ASSERT_EQ(symlink("elsewhere", p.c_str()), 0); },
         false},
        {"a_folder_appears", false, [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0); },
         false},
        // The file agreed to be replaced, only written to: still that file.
        {"the_old_file_is_written_to", true,
         [](const std::string& p) { kvtest::WriteFileBytes(p, "theirs"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempFolder folder("rf");
        const std::string path = folder / "f.bin";
        if (c.oldFile) kvtest::WriteFileBytes(path, "old");
        ReceiveFile f;
        ASSERT_TRUE(f.Create(path));
        ASSERT_TRUE(f.Write("arrived", 7));
        c.taker(path);
        struct stat before;
        // lstat looks at the link itself: "elsewhere" does not exist in the folder, so stat would
        // fail in the link case.
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        if (c.replaced) {
            ASSERT_TRUE(f.Commit());
            EXPECT_EQ(kvtest::ReadFileBytes(path), "arrived");
            EXPECT_EQ(Names(folder), std::vector<std::string>{"f.bin"});
            continue;
        }
        EXPECT_FALSE(f.Commit());
        // NameTaken tells this refusal, after which the caller can still choose, from other
        // failures of Commit.
        EXPECT_TRUE(f.NameTaken());
        EXPECT_EQ(f.Error(), EEXIST);
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // An equal inode number shows that the very same file, link or folder is still there, not
        // a copy put back.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Names(folder).size(), 2u);  // what arrived waits beside it
        // The failed Commit has not given up the temporary file; Abandon is what removes it, and
        // it must not touch the file that took the name.
        f.Abandon();
        EXPECT_EQ(Names(folder), std::vector<std::string>{"f.bin"});
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// What waits beside a taken name goes where the caller decides.
TEST(ReceiveFile, WhatWaitsBesideATakenNameTakesTheAnswer) {
    enum class Then { kReplace, kOtherName, kOtherFolder, kAppend, kDrop };
    struct Case {
        Then then;
        std::string theirs;  // f.bin afterwards
        std::string placed;  // where what arrived went ("" for f.bin itself or nowhere)
    };
    // For the append case, seven bytes are there and seven arrive, but the result is thirteen long
    // because the first new byte takes the place of the mark.
    const Case cases[] = {
        {Then::kReplace, "arrived", ""},
        {Then::kOtherName, "theirs\x1a", "g.bin"},
        {Then::kOtherFolder, "theirs\x1a", "sub/g.bin"},
        {Then::kAppend, "theirsarrived", ""},  // over the end-of-file mark, as appending does
        {Then::kDrop, "theirs\x1a", ""},
    };
    for (const Case& c : cases) {
        // The trace shows the answer's position in the enum, so 0 is kReplace and 3 is kAppend.
        SCOPED_TRACE(static_cast<int>(c.then));
        kvtest::TempFolder folder("rf");
        ASSERT_EQ(mkdir((folder / "sub").c_str(), 0777), 0);
        const std::string path = folder / "f.bin";
        ReceiveFile f;
        ASSERT_TRUE(f.Create(path));
        ASSERT_TRUE(f.Write("arrived", 7));
        // The name was free at Create, so this file was never agreed to be replaced and the first
        // Commit has to refuse.
        kvtest::WriteFileBytes(path, "theirs\x1a");
        ASSERT_FALSE(f.Commit(1234567890));
        ASSERT_TRUE(f.NameTaken());
        switch (c.then) {
            case Then::kReplace:
                // Retargeting to the same path is not idle: it accepts the file there now as the
                // one to replace, and so the next Commit succeeds where the last one failed.
                ASSERT_TRUE(f.Retarget(path));
                ASSERT_TRUE(f.Commit(1234567890));
                break;
            case Then::kOtherName:
            case Then::kOtherFolder:
                ASSERT_TRUE(f.Retarget(folder / c.placed));
                ASSERT_TRUE(f.Commit(1234567890));
                break;
            case Then::kAppend:
                ASSERT_TRUE(f.CommitAppend(1234567890));
                break;
            case Then::kDrop:
                f.Abandon();
                break;
        }
        EXPECT_EQ(kvtest::ReadFileBytes(path), c.theirs);
        if (!c.placed.empty()) {
            EXPECT_EQ(kvtest::ReadFileBytes(folder / c.placed), "arrived");
            platform::fs::FileInfo info;
            ASSERT_TRUE(platform::fs::GetFileInfo(folder / c.placed, &info));
            EXPECT_EQ(info.modifiedTime, 1234567890);
        }
        // No temporary file is left anywhere.
        std::vector<std::string> expect = {"f.bin", "sub"};
        if (c.then == Then::kOtherName) expect = {"f.bin", "g.bin", "sub"};
        std::vector<std::string> names = Names(folder);
        // Sorting frees the comparison from the order in which the folder is listed; the expected
        // names are already written in sorted order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expect);
        std::vector<platform::fs::FolderEntry> entries;
        // The listing includes names that begin with a dot, so a temporary file left in the
        // subfolder would be counted too.
        platform::fs::ListFolder(folder / "sub/", "*", &entries);
        EXPECT_EQ(entries.size(), c.then == Then::kOtherFolder ? 1u : 0u);
    }
}

TEST(ReceiveFile, ANameLongerThanTheFolderTakesIsRefusedBeforeAnythingArrives) {
    kvtest::TempFolder folder("rf");
    ReceiveFile f;
    // Common Linux file systems take names of up to 255 bytes, so this one is a single byte too
    // long. Create has to find that out, since at Commit the whole transfer would have been in
    // vain.
    EXPECT_FALSE(f.Create(folder / std::string(256, 'n')));
    EXPECT_EQ(f.Error(), ENAMETOOLONG);
    EXPECT_TRUE(Names(folder).empty());
    // As long as it may be, it lands.
    ASSERT_TRUE(f.Create(folder / std::string(255, 'n')));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(Names(folder), std::vector<std::string>{std::string(255, 'n')});
}

TEST(CloseReceivedFile, TheSendersTimeOnlyWhenReceivingWithKeepFileTime) {
    struct Case {
        int direction;
        bool keep;
        int64_t time;
        bool expectTime;
    };
    // The first case meets all the conditions and each other one breaks a single condition:
    // keeping is off, the direction is sending, or the time is 0, which counts as no time given.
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
        // Without the sender's time the file carries the moment of the test, which is far from
        // 1500000000, so one comparison serves both outcomes.
        EXPECT_EQ(info.modifiedTime == 1500000000, c.expectTime);
        // Closing again does nothing.
        EXPECT_TRUE(CloseReceivedFile(&ctx, &control));
    }
}

}  // namespace
}  // namespace xfertest
