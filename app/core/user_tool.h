// The user's external programs: a command line from the settings, its placeholders filled in, started
// as an argument vector. The command line is split into arguments first and the placeholders are filled
// into those arguments afterwards, so a file name becomes part of exactly one argument whatever it holds
// (blanks, quotes, shell characters), and a name that happens to hold "%TODAYLOG" is not expanded again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CKvlApp;

// A command line (code page 932) split into arguments: blanks and tabs separate them, double quotes
// group blanks into one argument and are removed ("" inside quotes is one quote); a pair of quotes with
// nothing between them is an empty argument.
struct CommandArgument {
    std::string text;
    // Some of it stood in quotes: it stays an argument even when it ends up empty.
    bool quoted = false;
};
std::vector<CommandArgument> SplitCommandLine(std::string_view command);

// The arguments of a user tool's command: the first "%FILE" of the command (case-sensitive) becomes the
// file, the first "%TODAYLOG" today's log and the first "%YESTERDAYLOG" yesterday's (empty without an
// active terminal). An unquoted argument that ends up empty is left out, as a command line would lose
// it.
std::vector<std::string> UserToolArguments(std::string_view command, std::string_view file,
                                           std::string_view todayLog = {},
                                           std::string_view yesterdayLog = {});

// Starts the program with the arguments (code page 932) in `folder` (empty: ours), not waiting for it.
// A program that cannot be started shows 17953 with the exclamation icon; false then.
bool RunProgram(CKvlApp& app, const std::vector<std::string>& arguments, std::string_view folder = {});

// UserToolArguments, then RunProgram.
bool RunUserTool(CKvlApp& app, std::string_view command, std::string_view file, std::string_view folder = {});
