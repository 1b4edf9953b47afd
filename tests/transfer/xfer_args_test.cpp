// The xfer command line: what it takes, and a clear refusal of everything else.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "line/line_context.h"
#include "tests/support/temp_folder.h"
#include "tools/xfer/xfer_session.h"
#include "transfer/transfer_thread.h"

namespace {

struct Parsed {
    bool ok;
    XferOptions options;
    std::string error;
};

// Runs the parser as a program's main would, with the options and the error text side by side for
// the checks.
Parsed Parse(std::vector<std::string> args) {
    // The program name takes the first place, as in a real argv. It goes in before the pointers
    // are collected, since inserting can move the strings they point to.
    args.insert(args.begin(), "xfer");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    // The pointers refer to the strings in args, which live until this function returns. The count
    // is passed along because no null pointer closes the list.
    p.ok = ParseXferArguments(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
    return p;
}

TEST(XferArguments, ASendAndAReceive) {
    kvtest::TempFolder f("xargs");
    // The files have to exist: the parser refuses to send a path where it finds none.
    kvtest::WriteFileBytes(f / "a", "a");
    kvtest::WriteFileBytes(f / "b", "b");
    // One --send takes both paths, and the next option ends its list.
    Parsed send = Parse(
        {"--protocol", "ymodem-batch", "--send", f / "a", f / "b", "--line", "/dev/x", "--speed", "9600"});
    ASSERT_TRUE(send.ok) << send.error;
    EXPECT_EQ(send.options.protocol, PROT_YMODEM_BATCH);
    EXPECT_EQ(send.options.direction, XFER_SEND);
    EXPECT_EQ(send.options.files, (std::vector<std::string>{f / "a", f / "b"}));
    EXPECT_EQ(send.options.device, "/dev/x");
    EXPECT_EQ(send.options.speed, 9600u);

    // The options come in another order here, and the folder is given without its closing slash,
    // which the parser has to put back.
    Parsed receive = Parse(
        {"--line", "/dev/x", "--receive", f.Path().substr(0, f.Path().size() - 1), "--protocol", "ymodem-g"});
    ASSERT_TRUE(receive.ok) << receive.error;
    EXPECT_EQ(receive.options.direction, XFER_RECEIVE);
    EXPECT_EQ(receive.options.receivePath, f.Path());  // the folder, ending in '/'
    // Without --speed the value stays 0.
    EXPECT_EQ(receive.options.speed, 0u);

    // XMODEM receives into a file path rather than a folder. The file does not exist yet, and the
    // path comes through unchanged.
    Parsed xmodem = Parse({"--protocol", "xmodem-1k", "--receive", f / "new.bin", "--line", "/dev/x"});
    ASSERT_TRUE(xmodem.ok) << xmodem.error;
    EXPECT_EQ(xmodem.options.receivePath, f / "new.bin");
}

TEST(XferArguments, EveryProtocolName) {
    // The indices are plain numbers, not the PROT_ constants, so renumbering the protocols fails
    // here.
    const std::pair<const char*, int> names[] = {{"xmodem-sum", 0},    {"xmodem-crc", 1},   {"xmodem-1k", 2},
                                                 {"ymodem", 3},        {"ymodem-batch", 4}, {"ymodem-g", 5},
                                                 {"ymodem-g-batch", 6}};
    kvtest::TempFolder f("xargs");
    kvtest::WriteFileBytes(f / "a", "a");
    for (const auto& [name, index] : names) {
        Parsed p = Parse({"--protocol", name, "--send", f / "a", "--line", "/dev/x"});
        ASSERT_TRUE(p.ok) << name << ": " << p.error;
        EXPECT_EQ(p.options.protocol, index);
    }
}

// The usage's list of names holds every name the parser takes.
TEST(XferArguments, TheUsageNamesEveryProtocol) {
    const std::string usage = XferUsage();
    const std::string head = "  NAME: ";
    const std::size_t start = usage.find(head);
    // The checks below depend on this heading, spaces included, so a reworded usage stops the test
    // here.
    ASSERT_NE(start, std::string::npos) << usage;
    std::set<std::string> listed;
    // Cuts the list out of its line. With the heading at 100 and the line's end at 150, the text
    // starts at 108 and is 42 characters long. Names wrapped onto a second line would not be seen.
    std::istringstream items(usage.substr(start + head.size(), usage.find('\n', start) - start - head.size()));
    for (std::string item; std::getline(items, item, ',');) {
        std::istringstream words(item);
        std::string word;
        // Only the first word of each item counts, which drops the space after the comma and any
        // remark behind the name.
        words >> word;
        listed.insert(word);
    }
    kvtest::TempFolder f("xargs");
    kvtest::WriteFileBytes(f / "a", "a");
    // The names are written out by hand, so a new protocol has to be added here to be checked.
    for (const char* name : {"xmodem-sum", "xmodem-crc", "xmodem-1k", "ymodem", "ymodem-batch", "ymodem-g",
                             "ymodem-g-batch", "zmodem", "kermit", "bplus", "quickvan", "transit"}) {
        ASSERT_TRUE(Parse({"--protocol", name, "--send", f / "a", "--line", "/dev/x"}).ok) << name;
        // Whole words are compared, so a listed "ymodem-g" does not stand in for a missing
        // "ymodem".
        EXPECT_EQ(listed.count(name), 1u) << name << " is missing from: " << usage;
    }
}

TEST(XferArguments, RefusalsSayWhatIsWrong) {
    kvtest::TempFolder f("xargs");
    kvtest::WriteFileBytes(f / "a", "a");
    struct Case {
        std::vector<std::string> args;
        // Part of the expected error text; the words around it may change freely.
        const char* says;
    };
    const std::string a = f / "a";
    // Each case breaks one rule and keeps the rest valid, so the message can be traced to that
    // rule. "either --send" serves both for no direction and for two. A folder given to --send
    // counts as no file, and in the last case --line must not be taken as the file to send.
    std::vector<Case> cases = {
        {{"--protocol", "xmodem", "--send", a, "--line", "/dev/x"}, "unknown protocol"},
        {{"--send", a, "--line", "/dev/x"}, "--protocol is missing"},
        {{"--protocol", "xmodem-crc", "--line", "/dev/x"}, "either --send"},
        {{"--protocol", "xmodem-crc", "--send", a, "--receive", f.Path(), "--line", "/dev/x"},
         "either --send"},
        {{"--protocol", "xmodem-crc", "--send", a}, "--line is missing"},
        {{"--protocol", "xmodem-crc", "--send", a, a, "--line", "/dev/x"}, "batch"},
        {{"--protocol", "xmodem-crc", "--send", f / "missing", "--line", "/dev/x"}, "no file to send"},
        {{"--protocol", "xmodem-crc", "--send", f.Path(), "--line", "/dev/x"}, "no file to send"},
        {{"--protocol", "xmodem-crc", "--receive", f.Path(), "--line", "/dev/x"},
         "XMODEM carries no file name"},
        {{"--protocol", "ymodem", "--receive", f / "a", "--line", "/dev/x"}, "is no folder"},
        {{"--protocol", "ymodem", "--receive", f.Path(), "--line", "/dev/x", "--speed", "12345"},
         "unsupported speed"},
        {{"--protocol", "ymodem", "--receive", f.Path(), "--line", "/dev/x", "--speed", "fast"},
         "unsupported speed"},
        {{"--protocol", "ymodem", "--receive", f.Path(), "--line"}, "--line needs"},
        {{"--protocol", "ymodem", "--receive", f.Path(), "--line", "/dev/x", "--verbose"},
         "unknown argument"},
        {{"--protocol", "ymodem", "--send", "--line", "/dev/x"}, "--send needs"},
    };
    // The engines still to come are refused by name; each joins as it is built.
    const std::pair<const char*, int> later[] = {{"zmodem", PROT_ZMODEM},
                                                 {"kermit", PROT_KERMIT},
                                                 {"bplus", PROT_BPLUS},
                                                 {"quickvan", PROT_QUICKVAN},
                                                 {"transit", PROT_TRANSIT}};
    for (const auto& [name, index] : later) {
        // The engine table decides which way a name is tested: without an engine it joins the
        // refusals checked below, with one it has to parse. The test therefore needs no edit when
        // an engine is added.
        if (FindTransferEngine(index) == nullptr)
            cases.push_back({{"--protocol", name, "--send", a, "--line", "/dev/x"}, "not available yet"});
        else
            EXPECT_TRUE(Parse({"--protocol", name, "--send", a, "--line", "/dev/x"}).ok) << name;
    }
    for (const Case& c : cases) {
        Parsed p = Parse(c.args);
        // These checks do not stop the test, so one run shows every refusal that went wrong.
        EXPECT_FALSE(p.ok) << c.says;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << "said: " << p.error;
    }
}

TEST(XferArguments, TheOutcomeLine) {
    XferOutcome o;
    o.result = 0;
    o.files = {"a", "b"};
    o.bytes = 2048;
    o.seconds = 0.25;
    // The rate is 2048 / 0.25 = 8192, and the seconds are shown with three decimals.
    EXPECT_EQ(FormatXferOutcome(o), "success: 2 files, 2048 bytes in 0.250 s, 8192 bytes/s");
    o.result = 1;
    o.files = {"a"};
    // The first 15 characters reach just past the comma, which tells "1 file," from "1 files,".
    EXPECT_EQ(FormatXferOutcome(o).substr(0, 15), "failed: 1 file,");
    // An error text replaces the counts altogether, although the files and bytes are still set.
    o.error = "/dev/x: no such device";
    EXPECT_EQ(FormatXferOutcome(o), "failed: /dev/x: no such device");
}

}  // namespace
