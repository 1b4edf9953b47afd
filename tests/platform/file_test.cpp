/*
 * Exercises platform::File on real files in a temporary folder, from open flags and seeking to
 * holds, path conversion and moves. Many cases write through a File and then compare the bytes on
 * disk with ReadFileBytes, so that the object's own view is not the only evidence. Failing calls
 * answer false or -1, and the errno value is then read from LastError before a later failure can
 * replace it.
 */
#include "platform/file.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

class FileTest : public testing::Test {
  protected:
    kvtest::TempFolder m_folder{"file"};
};

TEST_F(FileTest, CreateWriteSeekRead) {
    std::string path = m_folder / "a.bin";
    platform::File f;
    ASSERT_TRUE(f.Open(path, platform::File::kReadWrite | platform::File::kCreate)) << f.LastErrorMessage();
    ASSERT_TRUE(f.Write("hello world", 11));
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.Seek(6, platform::File::Whence::kBegin), 6);
    // The zero fill puts a terminator behind the 5 bytes read, which EXPECT_STREQ needs.
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0);  // end of file
    // With 11 bytes in the file, 5 back from the end is 6, and 1 further is 7. Neither the short
    // read nor the one at the end of the file counts as an error, so LastError is still 0 below.
    EXPECT_EQ(f.Seek(-5, platform::File::Whence::kEnd), 6);
    EXPECT_EQ(f.Seek(1, platform::File::Whence::kCurrent), 7);
    EXPECT_EQ(f.LastError(), 0);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(ReadFileBytes(path), "hello world");
}

TEST_F(FileTest, CreateTruncatesUnlessToldNot) {
    std::string path = m_folder / "t.txt";
    WriteFileBytes(path, "old contents");
    {
        platform::File f;
        ASSERT_TRUE(
            f.Open(path, platform::File::kWrite | platform::File::kCreate | platform::File::kNoTruncate));
        ASSERT_TRUE(f.Write("NEW", 3));
    }
    // Writing starts at offset 0 and kNoTruncate keeps what is there, so the three new bytes
    // replace "old" and nothing else.
    EXPECT_EQ(ReadFileBytes(path), "NEW contents");
    {
        platform::File f;
        ASSERT_TRUE(f.Open(path, platform::File::kWrite | platform::File::kCreate));
        ASSERT_TRUE(f.Write("x", 1));
    }
    EXPECT_EQ(ReadFileBytes(path), "x");
}

TEST_F(FileTest, AppendingWritersNeverWriteOverEachOther) {
    std::string path = m_folder / "shared.log";
    const unsigned flags = platform::File::kWrite | platform::File::kCreate | platform::File::kNoTruncate |
                           platform::File::kAppend;
    platform::File a, b;
    ASSERT_TRUE(a.Open(path, flags));
    ASSERT_TRUE(b.Open(path, flags));
    ASSERT_TRUE(a.Write("one ", 4));
    ASSERT_TRUE(b.Write("two ", 4));
    // The last write through a ended at offset 4, but b has moved the end to 8 since. The bytes
    // must land at 8, so the position has to be taken from the file at each write and not
    // remembered by a.
    ASSERT_TRUE(a.Write("three", 5));
    EXPECT_EQ(ReadFileBytes(path), "one two three");
}

TEST_F(FileTest, TruncateCutsTheFileAndTheNextAppendFollowsTheNewEnd) {
    std::string path = m_folder / "cut.log";
    WriteFileBytes(path, "abcdef");
    platform::File f;
    ASSERT_TRUE(f.Open(path, platform::File::kWrite | platform::File::kNoTruncate | platform::File::kAppend));
    ASSERT_TRUE(f.Truncate(4));
    EXPECT_EQ(f.Size(), 4);
    // The end is now 4, so the byte lands there. Writing at the old end, 6, would leave two zero
    // bytes in between.
    ASSERT_TRUE(f.Write("X", 1));
    EXPECT_EQ(ReadFileBytes(path), "abcdX");
    f.Close();
    EXPECT_FALSE(f.Truncate(0));
    EXPECT_EQ(f.LastError(), EBADF);
}

TEST_F(FileTest, AnExclusiveHoldKeepsEveryOtherHolderOutUntilItsFileCloses) {
    std::string path = m_folder / "held.log";
    WriteFileBytes(path, "");
    using Hold = platform::File::Hold;
    struct Case {
        const char* name;
        Hold first, second;
        bool secondGetsIt;
    } cases[] = {
        {"shared beside shared", Hold::kShared, Hold::kShared, true},
        {"exclusive beside shared", Hold::kShared, Hold::kExclusive, false},
        {"shared beside exclusive", Hold::kExclusive, Hold::kShared, false},
        {"exclusive beside exclusive", Hold::kExclusive, Hold::kExclusive, false},
    };
    for (const Case& c : cases) {
        // New objects for each row: second still has its hold when a row ends, and the next row's
        // first could not get an exclusive one unless that hold went with the object.
        platform::File first, second, reader;
        ASSERT_TRUE(first.Open(path, platform::File::kWrite)) << c.name;
        ASSERT_TRUE(first.TryHold(c.first)) << c.name;
        // Within one process too: each open file holds for itself.
        ASSERT_TRUE(second.Open(path, platform::File::kWrite)) << c.name;
        EXPECT_EQ(second.TryHold(c.second), c.secondGetsIt) << c.name;
        if (!c.secondGetsIt) {
            // The refusal has to come back at once. The holder lives in this same thread, so a
            // call that waited for it would never return.
            EXPECT_EQ(second.LastError(), EWOULDBLOCK) << c.name;
        }
        // A reader that asks for no hold is never kept out.
        EXPECT_TRUE(reader.Open(path, platform::File::kRead)) << c.name;
        first.Close();
        // In the row where both are shared, second has its hold already, so this also shows that
        // asking again for the same kind succeeds.
        EXPECT_TRUE(second.TryHold(c.second)) << c.name;
    }
}

TEST_F(FileTest, ErrorsKeepErrnoAndItsMessage) {
    platform::File f;
    EXPECT_FALSE(f.Open(m_folder / "missing", platform::File::kRead));
    EXPECT_EQ(f.LastError(), ENOENT);
    EXPECT_FALSE(f.LastErrorMessage().empty());
    char c;
    // The failed open left f closed, so this read fails for a reason of its own and EBADF replaces
    // ENOENT.
    EXPECT_EQ(f.Read(&c, 1), -1);
    EXPECT_EQ(f.LastError(), EBADF);
    EXPECT_FALSE(f.Write("x", 1));
    EXPECT_EQ(f.Size(), -1);

    std::string path = m_folder / "ro";
    WriteFileBytes(path, "r");
    ASSERT_TRUE(f.Open(path, platform::File::kRead));
    EXPECT_FALSE(f.Write("x", 1));  // opened for reading only
    EXPECT_EQ(f.LastError(), EBADF);
    EXPECT_EQ(f.Seek(-10, platform::File::Whence::kBegin), -1);
    EXPECT_EQ(f.LastError(), EINVAL);
}

TEST_F(FileTest, CodePage932PathsAreConvertedAndBadOnesRefused) {
    platform::File f;
    // "表.txt" in code page 932 is the UTF-8 name on disk.
    ASSERT_TRUE(f.Open(m_folder / "\x95\x5C.txt", platform::File::kWrite | platform::File::kCreate));
    ASSERT_TRUE(f.Write("k", 1));
    f.Close();
    EXPECT_EQ(ReadFileBytes(m_folder / "\u8868.txt"), "k");

    EXPECT_FALSE(
        f.Open(m_folder / "\xA0x", platform::File::kWrite | platform::File::kCreate));  // no character
    EXPECT_EQ(f.LastError(), EILSEQ);
    // Used as a C string, this path would end at the null byte and name "a". The last check shows
    // that no such file was created on the way.
    EXPECT_FALSE(f.Open(m_folder / "a" + std::string(1, '\0') + "b",
                        platform::File::kWrite | platform::File::kCreate));
    EXPECT_EQ(f.LastError(), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "a"));
}

TEST_F(FileTest, MovingHandsTheDescriptorOver) {
    std::string path = m_folder / "m";
    WriteFileBytes(path, "abc");
    platform::File a;
    ASSERT_TRUE(a.Open(path, platform::File::kRead));
    int fd = a.Descriptor();
    // The same descriptor number on the other side shows that it was handed over and not
    // duplicated. The source has to end up closed, or two objects would own one descriptor.
    platform::File b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Descriptor(), fd);
    platform::File c;
    c = std::move(b);
    EXPECT_EQ(c.Descriptor(), fd);
    char buf[4] = {};
    EXPECT_EQ(c.Read(buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
}

TEST_F(FileTest, OpeningForReadingAgainReachesTheOpenFileNotWhatItsPathNamesNow) {
    const std::string path = m_folder / "held", other = m_folder / "other";
    WriteFileBytes(path, "first");
    WriteFileBytes(other, "second");
    platform::File writer;
    ASSERT_TRUE(writer.Open(path, platform::File::kWrite | platform::File::kAppend));
    // The path now names another file through a link: the held file is still the one read.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(other, path);
    platform::File reader;
    ASSERT_TRUE(reader.OpenForReading(writer)) << reader.LastErrorMessage();
    char buf[16] = {};
    // Opened by name, the path would now follow the link and give the 6 bytes of "second".
    EXPECT_EQ(reader.Read(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    // Reading it never moves the writer: what it writes still goes to the held file's end.
    ASSERT_TRUE(writer.Write("+", 1));
    // The held file has no name left to read it by, so what is checked is that the link's target
    // did not change.
    EXPECT_EQ(ReadFileBytes(other), "second");

    platform::File closed;
    // The reader is still open from above. A failed call leaves it closed instead of on the file
    // it had before.
    EXPECT_FALSE(reader.OpenForReading(closed));
    EXPECT_EQ(reader.LastError(), EBADF);
    EXPECT_FALSE(reader.IsOpen());
}

}  // namespace
