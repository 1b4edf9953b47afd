// The command texts one running instance of the program executes for another, as DDE execute
// transactions: "[open("path")]" (service "KOVLIN", topic "SYSTEM") and the hand-over commands of
// topic "Kovlin32Class".
//
// A command is [name(argument, ...)]; an argument is a text in double quotes, in which a double quote of
// the text is written twice. Any byte other than that quote stands for itself inside the quotes
// (brackets, parentheses, commas, line ends; a double quote is never the second byte of a code page 932
// character), so every file name comes through whole and cannot end the command it is in. A text is
// parsed completely before anything of it is done: text with a fault anywhere does nothing at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RemoteCommand {
    std::string name;
    std::vector<std::string> arguments;
    bool operator==(const RemoteCommand&) const = default;
};

// "[name("argument")]" with the argument's quotes doubled; with no argument "[name()]".
std::string FormatRemoteCommand(std::string_view name, std::string_view argument);
std::string FormatRemoteCommand(std::string_view name);

// The commands of a text: one or more, blanks allowed between them and around the parts of one.
// Names are letters, digits and '_'. Nothing when the text is not entirely such commands.
std::optional<std::vector<RemoteCommand>> ParseRemoteCommands(std::string_view text);
