// The LZH archiver as the program loads it: the built library through its entry points, on archives the
// tests write from the format's description (checked by lhasa's own lha first). Extraction keeps the
// archive's folders inside the destination, and a member that would lead out of it is refused while
// the rest comes.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archivers/lzh_archive.h"
#include "archivers/unlha.h"
#include "platform/codepage.h"
#include "tests/archivers/lzh_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Lha;
using kvtest::LzhMember;
using kvtest::MakeLzh;
using kvtest::Tree;

// The library, loaded as the program loads it.
class Archiver {
  public:
    // RTLD_NOW resolves the library's own symbols at load, so an unresolvable function makes
    // dlopen fail here and not in the middle of a test. If loading fails or an entry point is
    // absent, the pointer concerned stays null, and ok() turns that into a single answer.
    Archiver() {
        handle_ = ::dlopen(KV_UNLHA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        run = reinterpret_cast<UnlhaFn>(::dlsym(handle_, "Unlha"));
        version = reinterpret_cast<UnlhaGetVersionFn>(::dlsym(handle_, "UnlhaGetVersion"));
        running = reinterpret_cast<UnlhaGetRunningFn>(::dlsym(handle_, "UnlhaGetRunning"));
        check = reinterpret_cast<UnlhaCheckArchiveFn>(::dlsym(handle_, "UnlhaCheckArchive"));
        cursor = reinterpret_cast<UnlhaSetModeFn>(::dlsym(handle_, "UnlhaSetCursorMode"));
        background = reinterpret_cast<UnlhaSetModeFn>(::dlsym(handle_, "UnlhaSetBackGroundMode"));
    }
    ~Archiver() {
        // The entry points lead into the mapped library, so none of them may be called once this
        // object is gone.
        if (handle_) ::dlclose(handle_);
    }
    // Covers every entry point looked up above. SetUp asserts it, which is why the tests call the
    // pointers without checking them for null.
    bool ok() const { return run && version && running && check && cursor && background; }

    // Unlha with the command; the report goes to `report`.
    int Run(const std::string& command, std::string* report = nullptr) {
        // Filled with 'x' and not with zeros, so the NUL that ends the report has to be one the
        // library wrote.
        std::vector<char> out(4096, 'x');
        const int code = run(nullptr, command.c_str(), out.data(), static_cast<uint32_t>(out.size()));
        if (report) *report = out.data();
        return code;
    }

    UnlhaFn run = nullptr;
    UnlhaGetVersionFn version = nullptr;
    UnlhaGetRunningFn running = nullptr;
    UnlhaCheckArchiveFn check = nullptr;
    UnlhaSetModeFn cursor = nullptr;
    UnlhaSetModeFn background = nullptr;

  private:
    void* handle_ = nullptr;
};

// Adds the outer quotes only and does not double quotes inside `s`. A path that holds a quote has
// to be built by hand, as the command line test does.
std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}


// Gives each test a fresh folder tree and its own loaded library. Archives and input files go
// straight into the root, while extraction goes to up/dest/, so a listing of up/ shows only what
// extraction made.
class ArchiverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs with null entry
        // points.
        ASSERT_TRUE(lib_.ok()) << KV_UNLHA_LIBRARY << ": " << ::dlerror();
        fs::create_directories(Outside());
        fs::create_directories(Dest());
    }
    // The destination lies two folders down, so that "../x" and "../../x" both have somewhere to land
    // that the test can see.
    std::string Outside() const { return root_ / "up/"; }
    // Ends in a slash so that tests can append a member's path directly.
    std::string Dest() const { return root_ / "up/dest/"; }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = root_ / name;
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    // Uses "x", which recreates the archive's folders below the destination. The "e" command, used
    // elsewhere, drops them.
    int Extract(const std::string& archive, std::string* report = nullptr) {
        return lib_.Run("x -n " + Quote(archive) + " " + Quote(Dest()), report);
    }

    // Declared before the library, so it is destroyed after it: the folder is still there while
    // the library is being unloaded.
    kvtest::TempFolder root_{"lzh"};
    Archiver lib_;
};

// Has an independent reader accept the fixture's archives first, so that a failure in the later
// tests points at the library and not at the way the archives were written.
TEST_F(ArchiverTest, LhasaListsAndTestsTheArchivesTheFixtureWrites) {
    // The members differ in header level: level 0 carries its folder inside the name, with a
    // backslash, while the others pass it separately with 0xFF after each part. Both must come out
    // with slashes, so "sub\zero.txt" is listed as sub/zero.txt.
    LzhMember l0{.name = "sub\\zero.txt", .data = "level zero\n", .level = 0};
    LzhMember l1{.name = "one.txt", .folder = "f1\xff", .data = "level one\n", .level = 1, .os = 'M'};
    LzhMember l2{.name = "two.txt", .folder = "f2\xff", .data = "level two\n", .unixMode = 0100640};
    const std::string archive = Write("fix.lzh", MakeLzh({l0, l1, l2, kvtest::LzhFolder("f3\xff"),
                                                          kvtest::LzhLink("f2\xff", "l", "two.txt")}));
    std::string out;
    EXPECT_EQ(Lha("t " + archive, &out), 0) << out;
    // An assertion, since the loop below searches this listing and would only repeat the failure
    // for each name if the command had not worked.
    ASSERT_EQ(Lha("l " + archive, &out), 0) << out;
    for (const char* name : {"sub/zero.txt", "f1/one.txt", "f2/two.txt", "f3/", "f2/l -> two.txt"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " not listed:\n" << out;
    EXPECT_EQ(lib_.version(), kUnlhaVersion);
    EXPECT_GE(lib_.version(), 38);
}

TEST_F(ArchiverTest, ExtractsEveryMemberWithItsFoldersDataTimeAndMode) {
    // A moment in 2020, far from the time of the run, so a file that merely kept its creation time
    // would not match.
    const uint32_t when = 1600000000;
    // The link lies one folder down, so its single "../" leads from deep/ to the destination
    // itself and is allowed.
    const std::string archive = Write(
        "a.lzh", MakeLzh({{.name = "top.txt", .data = "top\r\n", .level = 0, .time = when},
                          {.name = "in.txt", .folder = "deep\xffnested\xff", .data = "in", .time = when},
                          {.name = "run.sh", .data = "#!/bin/sh\n", .unixMode = 0100750},
                          kvtest::LzhFolder("empty\xff"),
                          kvtest::LzhLink("deep\xff", "back", "../top.txt")}));
    EXPECT_NE(lib_.check(archive.c_str(), UNLHA_CHECK_FULLCRC), 0);
    std::string report;
    ASSERT_EQ(Extract(archive, &report), UNLHA_OK) << report;
    EXPECT_EQ(Tree(Dest()), (std::vector<std::string>{"deep/", "deep/back -> ../top.txt", "deep/nested/",
                                                      "deep/nested/in.txt", "empty/", "run.sh", "top.txt"}));
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "top.txt"), "top\r\n");
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "deep/nested/in.txt"), "in");
    // Opening the link follows it, so getting the bytes of top.txt shows that the stored target
    // resolves from deep/.
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "deep/back"), "top\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((Dest() + "deep/nested/in.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, static_cast<time_t>(when));
    ASSERT_EQ(::stat((Dest() + "run.sh").c_str(), &st), 0);
    // The mask can only be read by setting it, hence the exchange with 0 and back. The expected
    // mode allows for it: 0750 stays 0750 under a mask of 022 but becomes 0700 under 077.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0750u & ~mask);
    // Every member is named in the report.
    for (const char* name : {"top.txt", "in.txt", "run.sh", "back"}) EXPECT_NE(report.find(name), std::string::npos);
}

TEST_F(ArchiverTest, AMemberThatLeadsOutOfTheFolderIsRefusedAndTheRestExtracted) {
    struct Case {
        const char* what;
        LzhMember member;
    };
    // The last link would in fact land inside: sub/a/../../x comes to x in the destination. It is
    // refused because it goes up after a named part, and if `a` were itself a link, the ".." would
    // start from wherever that leads.
    const Case cases[] = {
        {"a name going up", {.name = "../x", .data = "evil", .level = 0}},
        {"a name going up with backslashes", {.name = "..\\x", .data = "evil", .level = 0}},
        {"a name going up in the middle", {.name = "a/../../x", .data = "evil", .level = 0}},
        {"a folder going up", {.name = "x", .folder = "..\xff", .data = "evil"}},
        {"a name that is the parent", {.name = "..", .data = "evil"}},
        {"an absolute name", {.name = "/etc/x", .data = "evil", .level = 0}},
        {"an absolute folder", {.name = "x", .folder = "/etc\xff", .data = "evil", .level = 1}},
        {"a drive", {.name = "C:\\x", .data = "evil", .level = 0}},
        {"a link to an absolute path", kvtest::LzhLink("", "l", "/etc/passwd")},
        {"a link going up", kvtest::LzhLink("", "l", "../x")},
        {"a link going up from a folder", kvtest::LzhLink("sub\xff", "l", "../../x")},
        {"a link going up after going down", kvtest::LzhLink("sub\xff", "l", "a/../../x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty destination, so before.txt and after.txt can't be left
        // over from the case before.
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        // The bad member sits between two good ones: before.txt shows that earlier work is kept,
        // and after.txt that extraction goes on past the refusal.
        const std::string archive = Write("bad.lzh", MakeLzh({{.name = "before.txt", .data = "1"}, c.member,
                                                              {.name = "after.txt", .data = "2"}}));
        std::string report;
        // One refused member decides the result code, even though the other two were extracted.
        EXPECT_EQ(Extract(archive, &report), UNLHA_ERROR_REFUSED) << report;
        EXPECT_NE(report.find("refused"), std::string::npos) << report;
        EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "before.txt"), "1");
        EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "after.txt"), "2");
        // Nothing but the destination itself above it, and no link left inside pointing out.
        EXPECT_EQ(Tree(Outside()), (std::vector<std::string>{"dest/", "dest/after.txt", "dest/before.txt"}));
        // Two of the cases name /etc/x, which lies outside the tree listed above and needs a look
        // of its own.
        EXPECT_FALSE(fs::exists("/etc/x"));
    }
}

TEST_F(ArchiverTest, NothingIsWrittenThroughALinkEvenOneThatStaysInside) {
    // The link itself may stay (it leads to the destination), but the member after it, which would
    // pass through it, is refused.
    const std::string archive =
        Write("via.lzh", MakeLzh({kvtest::LzhLink("d\xff", "l", ".."), {.name = "x", .folder = "d\xffl\xff", .data = "z"}}));
    std::string report;
    EXPECT_EQ(Extract(archive, &report), UNLHA_ERROR_REFUSED) << report;
    // Followed through the link, d/l/x would have become x directly in the destination. Its
    // absence from this list shows that the path was refused although it ends inside.
    EXPECT_EQ(Tree(Dest()), (std::vector<std::string>{"d/", "d/l -> .."}));
    // A link already in the destination, made by someone else, is not followed either.
    fs::create_directory_symlink(Outside(), Dest() + "out");
    // Two ways to misuse the existing link: the first member would pass through it into up/, the
    // second has the link's own name. The link must be neither followed nor replaced.
    const std::string second = Write("through.lzh", MakeLzh({{.name = "x", .folder = "out\xff", .data = "z"},
                                                            {.name = "out", .data = "over the link"}}));
    EXPECT_EQ(Extract(second, &report), UNLHA_ERROR_REFUSED) << report;
    EXPECT_FALSE(fs::exists(Outside() + "x"));
    EXPECT_TRUE(fs::is_symlink(Dest() + "out"));
}

TEST_F(ArchiverTest, ADamagedArchiveIsFoundAndLeavesNoFileBehind) {
    const std::string good = MakeLzh({{.name = "a.txt", .data = "aaaa"}, {.name = "b.txt", .data = "bbbbbbbb"}});
    const std::string badCrc = Write("crc.lzh", MakeLzh({{.name = "a.txt", .data = "aaaa", .badCrc = true}}));
    // Losing five bytes leaves a.txt whole and b.txt incomplete, so this archive has both a member
    // that can be extracted and one that can't.
    const std::string cut = Write("cut.lzh", good.substr(0, good.size() - 5));
    // The archive's last byte, its end mark, gives way to text, so what follows b.txt is neither
    // an end nor a valid header.
    const std::string noise = Write("noise.lzh", good.substr(0, good.size() - 1) + "garbage after");
    const std::string text = Write("text.lzh", "this is no archive at all, only text\n");

    EXPECT_NE(lib_.check(badCrc.c_str(), UNLHA_CHECK_RAPID), 0);  // it looks like one
    EXPECT_EQ(lib_.check(badCrc.c_str(), UNLHA_CHECK_FULLCRC), 0);
    EXPECT_EQ(lib_.check(cut.c_str(), UNLHA_CHECK_BASIC), 0);
    EXPECT_EQ(lib_.check(noise.c_str(), UNLHA_CHECK_BASIC), 0);
    EXPECT_EQ(lib_.check(text.c_str(), UNLHA_CHECK_RAPID), 0);
    EXPECT_EQ(lib_.check((root_ / "missing.lzh").c_str(), UNLHA_CHECK_RAPID), 0);
    // The counterpart to the zeros above: an undamaged archive passes even the strictest mode.
    EXPECT_NE(lib_.check(Write("good.lzh", good).c_str(), UNLHA_CHECK_FULLCRC), 0);

    std::string report;
    EXPECT_EQ(Extract(badCrc, &report), UNLHA_ERROR_DAMAGED) << report;
    EXPECT_EQ(Extract(cut, &report), UNLHA_ERROR_DAMAGED) << report;
    // With no member header to be found, the answer is "not an archive", kept apart from the
    // damage reported for the two files before.
    EXPECT_EQ(Extract(text, &report), UNLHA_ERROR_ARCHIVE) << report;
    // The whole member of the cut archive came; the damaged ones left nothing, not even a part.
    EXPECT_EQ(Tree(Dest()), std::vector<std::string>{"a.txt"});
}

// Members marked 'U' keep their bytes as they are, and a backslash is part of the name; the other
// two are read as code page 932 with the backslash as separator. In the first name the bytes 95 5C
// 5C hold one character and then one separator, so splitting has to step over whole characters and
// not search for 5C.
TEST_F(ArchiverTest, JapaneseNamesBecomeUtf8AndABackslashTrailByteSplitsNothing) {
    using platform::codepage::FromUtf8;
    // 表 is 95 5C in code page 932: its second byte is a backslash.
    const std::string archive = Write(
        "jp.lzh", MakeLzh({{.name = FromUtf8("表\\ソフト.txt"), .data = "0", .level = 0},
                           {.name = FromUtf8("表.txt"), .folder = FromUtf8("資料") + "\xff", .data = "2", .os = 'w'},
                           {.name = "unix-\\name", .data = "u", .os = 'U'},
                           {.name = "\xe6\x97\xa5\xe6\x9c\xac.txt", .data = "8", .os = 'U'}}));
    std::string report;
    ASSERT_EQ(Extract(archive, &report), UNLHA_OK) << report;
    EXPECT_EQ(Tree(Dest()), (std::vector<std::string>{"unix-\\name", "日本.txt", "表/", "表/ソフト.txt",
                                                      "資料/", "資料/表.txt"}));
    // The report is code page 932, as every text the program reads.
    EXPECT_NE(report.find(FromUtf8("ソフト.txt")), std::string::npos) << report;
}

TEST_F(ArchiverTest, AFileAlreadyThereIsReplacedOnlyByANewerMember) {
    // Both files start with the same kind of content, and only their times differ: this one is
    // dated back below, while new.txt keeps the present time and is therefore newer than its
    // member.
    kvtest::WriteFileBytes(Dest() + "old.txt", "mine, old");
    kvtest::WriteFileBytes(Dest() + "new.txt", "mine, new");
    // The first entry is the access time, left alone by UTIME_OMIT; the second sets the
    // modification time to 1500000000, earlier than the member's 1600000000.
    const struct timespec oldTimes[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
    ::utimensat(AT_FDCWD, (Dest() + "old.txt").c_str(), oldTimes, 0);
    const std::string archive =
        Write("t.lzh", MakeLzh({{.name = "old.txt", .data = "archive", .time = 1600000000},
                                {.name = "new.txt", .data = "archive", .time = 1600000000}}));
    ASSERT_EQ(Extract(archive), UNLHA_OK);
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "old.txt"), "archive");
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "new.txt"), "mine, new");
}

TEST_F(ArchiverTest, TheCommandLineIsParsedIntoArgumentsWithoutAShell) {
    const std::string odd = root_ / "a \"q\" $(touch pwned) ;b.lzh";
    kvtest::WriteFileBytes(odd, MakeLzh({{.name = "f.txt", .data = "f"}}));
    // Not created beforehand, so the extraction has to make the folder itself, from a quoted path
    // with a space.
    const std::string dest = root_ / "to here/";
    std::string quoted = "\"";
    // A quote inside a quoted argument is written twice: a "q" goes in as a ""q"".
    for (char c : odd) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    std::string report;
    ASSERT_EQ(lib_.Run("x -n " + quoted + " \"" + dest + "\"", &report), UNLHA_OK) << report;
    EXPECT_EQ(kvtest::ReadFileBytes(dest + "f.txt"), "f");
    // A relative path, looked up in the working directory, which is where a shell would have run
    // the touch.
    EXPECT_FALSE(fs::exists("pwned"));
    // "e" leaves the folders out.
    const std::string nested = Write("n.lzh", MakeLzh({{.name = "g.txt", .folder = "x\xffy\xff", .data = "g"}}));
    // The member is stored as x/y/g.txt and has to arrive as plain g.txt.
    ASSERT_EQ(lib_.Run("e " + Quote(nested) + " " + Quote(dest)), UNLHA_OK);
    EXPECT_EQ(kvtest::ReadFileBytes(dest + "g.txt"), "g");

    // In order: an empty line, an add without files, an unknown switch, an extraction without an
    // archive, and one with two destinations.
    for (const char* bad : {"", "a x.lzh", "x -q x.lzh", "x", "x a.lzh b/ c/"}) {
        EXPECT_EQ(lib_.Run(bad, &report), UNLHA_ERROR_COMMAND) << bad;
    }
    // The report is cut to the buffer and ends in a NUL.
    std::vector<char> tiny(5, 'x');
    // Called directly because Run always passes a large buffer. With five bytes, four characters
    // of the message fit and the NUL must take the last place, over the 'x' put there.
    lib_.run(nullptr, "nonsense", tiny.data(), static_cast<uint32_t>(tiny.size()));
    EXPECT_EQ(tiny[4], '\0');
    EXPECT_EQ(lib_.running(), 0);
    EXPECT_NE(lib_.cursor(1), 0);
    EXPECT_NE(lib_.background(0), 0);
}

TEST_F(ArchiverTest, AddedFilesAreHeldByTheArchiveAsOutsideReadersSeeIt) {
    const std::string a = Write("A2612 01.LOG", "first day\r\n");
    // More than 65535 bytes, so a length kept in 16 bits anywhere on the way would show.
    const std::string b = Write("A261202.LOG", std::string(70000, 'b'));
    const std::string archive = root_ / "A2612.LZH";
    std::string report;
    // No archive exists yet, so this call creates it; the next one has to keep this member while
    // adding its own.
    ASSERT_EQ(lib_.Run("a -n " + Quote(archive) + " " + Quote(a), &report), UNLHA_OK) << report;
    ASSERT_EQ(lib_.Run("a -n " + Quote(archive) + " " + Quote(b), &report), UNLHA_OK) << report;
    EXPECT_NE(report.find("A261202.LOG"), std::string::npos) << report;
    // Adding a name again replaces its member.
    kvtest::WriteFileBytes(a, "first day, longer now\r\n");
    ASSERT_EQ(lib_.Run("a " + Quote(archive) + " " + Quote(a), &report), UNLHA_OK) << report;
    // Called in the test's own code and not through the loaded library. The file at `a` now has
    // the longer text, so a member left from the first call would not match it.
    EXPECT_TRUE(archivers::ArchiveHoldsFile(archive, "A2612 01.LOG", a));
    EXPECT_NE(lib_.check(archive.c_str(), UNLHA_CHECK_FULLCRC), 0);

    // lhasa's own lha tests it and extracts the same bytes.
    std::string out;
    ASSERT_EQ(Lha("t " + Quote(archive), &out), 0) << out;
    ASSERT_EQ(Lha("xw=" + Dest() + " " + Quote(archive), &out), 0) << out;
    // lhasa writes the all-capital names of an MS-DOS archive in small letters, as LHA always has.
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "a2612 01.log"), "first day, longer now\r\n");
    EXPECT_EQ(kvtest::ReadFileBytes(Dest() + "a261202.log"), std::string(70000, 'b'));
    EXPECT_EQ(Tree(Dest()), (std::vector<std::string>{"a2612 01.log", "a261202.log"}));
}

TEST_F(ArchiverTest, AFileThatCannotBeAddedFailsAndLeavesTheArchiveAsItWas) {
    const std::string good = Write("good.LOG", "good");
    const std::string archive = root_ / "m.LZH";
    ASSERT_EQ(lib_.Run("a " + Quote(archive) + " " + Quote(good)), UNLHA_OK);
    // Comparing the whole file's bytes catches any rewriting, even one that would leave a readable
    // archive.
    const std::string before = kvtest::ReadFileBytes(archive);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"a missing file", root_ / "missing.LOG"},
        {"a name no reader could store", Write("a:b.LOG", "colon")},
        {"a folder", root_ / "up"},
    };
    for (const Case& c : cases) {
        std::string report;
        EXPECT_NE(lib_.Run("a " + Quote(archive) + " " + Quote(c.file), &report), UNLHA_OK) << c.what;
        EXPECT_FALSE(report.empty()) << c.what;
        EXPECT_EQ(kvtest::ReadFileBytes(archive), before) << c.what;
    }
    // A new archive that cannot be written is not left half made.
    const std::string none = root_ / "none.LZH";
    // The good file comes first, so the failure arises when there is already something to store,
    // and still no archive may appear.
    EXPECT_NE(lib_.Run("a " + Quote(none) + " " + Quote(good) + " " + Quote(root_ / "missing.LOG")), UNLHA_OK);
    EXPECT_FALSE(fs::exists(none));
    // Naming no file at all is an error of the command line, not of a file.
    EXPECT_EQ(lib_.Run("a " + Quote(none)), UNLHA_ERROR_COMMAND);
}

TEST(LzhNames, LinksStayInsideOnlyWhenTheirWayUpComesFirstAndStaysWithinTheirDepth) {
    struct Case {
        const char* target;
        std::size_t depth;
        bool inside;
    };
    // The depth is how many folders down the link lies, and each leading ".." uses up one: "../a"
    // at depth 1 fits, "../../a" needs two and does not. A "." costs nothing. Once a name has been
    // passed, any ".." is refused whatever the depth, as in "a/../b" at 3, and so is an empty
    // target.
    const Case cases[] = {
        {"a.txt", 0, true},    {"sub/a.txt", 0, true}, {"..", 1, true},         {"../a", 1, true},
        {"../../a", 1, false}, {"..", 0, false},       {"/etc/passwd", 5, false}, {"a/../b", 3, false},
        {"./../a", 1, true},   {"", 0, false},         {"a/./b", 0, true},      {"../../../x", 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archivers::LinkStaysInside(c.target, c.depth), c.inside) << c.target << " at " << c.depth;
}

TEST(LzhNames, StoredNamesSplitIntoPartsOrTheirFault) {
    using archivers::MemberPath;
    struct Case {
        const char* folder;
        const char* name;
        bool unix;
        std::vector<std::string> parts;
        MemberPath::Fault fault;
    };
    // With a folder given, a leading slash in the name is only a separator, so "d" and "/x" give
    // d/x, while "/x" alone is absolute. A drive counts as absolute only with a separator after
    // it. In the third case the literal is broken after \xff because the following "e" would
    // otherwise be read as another hex digit.
    const Case cases[] = {
        {"", "a/b\\c", false, {"a", "b", "c"}, MemberPath::kNone},
        {"", "a/b\\c", true, {"a", "b\\c"}, MemberPath::kNone},
        {"d\xff" "e\xff", "f", true, {"d", "e", "f"}, MemberPath::kNone},
        {"", "./a//b", false, {"a", "b"}, MemberPath::kNone},
        {"", "a/../b", false, {}, MemberPath::kParent},
        {"", "\\x", false, {}, MemberPath::kAbsolute},
        {"", "/x", true, {}, MemberPath::kAbsolute},
        {"d\xff", "/x", true, {"d", "x"}, MemberPath::kNone},
        {"", "c:x", false, {"c:x"}, MemberPath::kNone},
        {"", "c:\\x", false, {}, MemberPath::kAbsolute},
        {"", "", false, {}, MemberPath::kEmpty},
    };
    for (const Case& c : cases) {
        const MemberPath p = archivers::SplitMemberPath(c.folder, c.name, c.unix);
        EXPECT_EQ(p.fault, c.fault) << c.folder << "|" << c.name;
        // Checked for faulty names too: a fault comes with no parts, so a caller can't use half of
        // a refused path.
        EXPECT_EQ(p.parts, c.parts) << c.folder << "|" << c.name;
    }
    // Kept out of the table because its names are C strings, which would end at the NUL and test
    // plain "a"; the explicit length of 3 carries it through.
    EXPECT_EQ(archivers::SplitMemberPath("", std::string_view("a\0b", 3), true).fault, MemberPath::kNul);
}

}  // namespace
