#include "app/core/remote_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names that would end the command, open a second one or hide inside the quoting, were the name put
// between the quotes as it stands.
const std::vector<std::string> kHostileNames = {
    "plain.kvl",
    "with \"quotes\".kvl",
    "a\")][open(\"/etc/passwd",
    "x\"\"]",
    "\"",
    "\"\"",
    "[open(\"b\")]",
    "end\")",
    "brackets ] [ ) ( , .kvl",
    "line\nend\r.kvl",
    "",
    // Code page 932 with trail bytes 0x5B '[', 0x5D ']' and 0x5C '\'.
    "\x83\x5b\x83\x5d\x95\x5c\".kvl",
};

TEST(RemoteCommandTest, EveryHostileNameComesBackAsOneArgumentOfOneCommand) {
    for (const std::string& name : kHostileNames) {
        std::string text = FormatRemoteCommand("open", name);
        auto cmds = ParseRemoteCommands(text);
        ASSERT_TRUE(cmds) << text;
        ASSERT_EQ(cmds->size(), 1u) << text;
        EXPECT_EQ((*cmds)[0].name, "open");
        ASSERT_EQ((*cmds)[0].arguments.size(), 1u) << text;
        EXPECT_EQ((*cmds)[0].arguments[0], name);
    }
}

TEST(RemoteCommandTest, SeveralCommandsAndBlanksAreRead) {
    auto cmds = ParseRemoteCommands(" [open(\"a\")] \r\n[ macro ( \"b\" ) ][activate()]");
    ASSERT_TRUE(cmds);
    std::vector<RemoteCommand> expected = {{"open", {"a"}}, {"macro", {"b"}}, {"activate", {}}};
    EXPECT_EQ(*cmds, expected);
    auto two = ParseRemoteCommands("[print(\"a\", \"b\")]");
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[0].arguments, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(FormatRemoteCommand("activate"), "[activate()]");
}

TEST(RemoteCommandTest, AnythingButWholeCommandsIsRefusedAsAWhole) {
    for (const char* text : {
             "",
             "   ",
             "open(\"a\")",
             "[open(\"a\")",
             "[open(\"a)]",
             "[open(a)]",              // unquoted
             "[open(\"a\"\"b)]",       // the doubled quote does not close
             "[open(\"a\")]trailing",  // the good first command does not run alone
             "[open(\"a\")][open(\"b\"",
             "[(\"a\")]",
             "[op en(\"a\")]",
             "[open(\"a\",)]",
             "[open(\"a\" \"b\")]",
         }) {
        EXPECT_FALSE(ParseRemoteCommands(text)) << text;
    }
}

}  // namespace
