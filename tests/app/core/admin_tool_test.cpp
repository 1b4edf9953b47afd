/*
 * Checks the two helpers behind starting the administrator tool. AdminToolCommand turns a tool
 * path, an owner number, the elevation choice and the display settings into an argument vector,
 * which is compared whole without starting anything. CanWriteMachineStore is asked about real
 * folders and a file below a temporary folder. The two tests share no state.
 */
#include "app/core/admin_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

// pkexec gives its program a reduced environment, so the display settings travel as assignments to
// env, placed before the tool. An empty setting gets no assignment.
TEST(AdminToolTest, TheToolIsStartedThroughPkexecOnlyWhenAskedAndAsAVector) {
    struct Case {
        const char* what;
        std::string tool;
        // The owner is printed as an unsigned decimal. The largest 64-bit value is among the cases
        // because a signed conversion would print it as -1.
        uint64_t owner;
        bool elevate;
        AdminToolDisplay display;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"direct",
         "/opt/kv dir/kvadmin",
         42,
         false,
         {":0", "/home/u/.Xauthority"},
         {"/opt/kv dir/kvadmin", "/m", "42"}},
        {"elevated",
         "/opt/kv dir/kvadmin",
         42,
         true,
         {":0", "/home/u/.Xauthority"},
         {"pkexec", "/usr/bin/env", "DISPLAY=:0", "XAUTHORITY=/home/u/.Xauthority", "/opt/kv dir/kvadmin",
          "/m", "42"}},
        {"no display",
         "/usr/bin/kvadmin",
         0,
         true,
         {"", ""},
         {"pkexec", "/usr/bin/env", "/usr/bin/kvadmin", "/m", "0"}},
        // Shell words in a value stay one argument of their own.
        {"odd display",
         "/b/kvadmin",
         7,
         true,
         {":0;rm -rf ~", ""},
         {"pkexec", "/usr/bin/env", "DISPLAY=:0;rm -rf ~", "/b/kvadmin", "/m", "7"}},
        {"large owner",
         "/b/kvadmin",
         18446744073709551615u,
         false,
         {},
         {"/b/kvadmin", "/m", "18446744073709551615"}},
        // env would take the path for an assignment.
        {"path with =", "/opt/a=b/kvadmin", 1, true, {":0", ""}, {}},
        {"path with = started directly",
         "/opt/a=b/kvadmin",
         1,
         false,
         {":0", ""},
         {"/opt/a=b/kvadmin", "/m", "1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdminToolCommand(c.tool, c.owner, c.elevate, c.display), c.expected) << c.what;
}

TEST(AdminToolTest, TheStoreIsWritableWhenItsFolderOrNearestExistingParentIs) {
    kvtest::TempFolder tmp("admin_tool");
    std::filesystem::create_directories(tmp / "open");
    kvtest::WriteFileBytes(tmp / "file", "x");
    EXPECT_TRUE(CanWriteMachineStore(tmp / "open/"));
    // Neither "not" nor "yet" exists, so the answer comes from "open".
    EXPECT_TRUE(CanWriteMachineStore(tmp / "open/not/yet"));
    EXPECT_FALSE(CanWriteMachineStore(tmp / "file/etc/"));  // a file stands in the way
    EXPECT_FALSE(CanWriteMachineStore("relative/etc"));
    EXPECT_FALSE(CanWriteMachineStore(""));
    // Root may write whatever the permission bits say, so the closed folder proves something only
    // for other users.
    if (::geteuid() != 0) {
        std::filesystem::create_directories(tmp / "closed");
        // The folder can still be listed and entered, which leaves the missing write permission as
        // the one reason for a refusal.
        std::filesystem::permissions(tmp / "closed",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(CanWriteMachineStore(tmp / "closed/kovlin/"));
        EXPECT_FALSE(CanWriteMachineStore(tmp / "closed"));
    }
}

}  // namespace
