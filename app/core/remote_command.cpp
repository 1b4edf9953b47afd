/*
 * Writes and reads the bracketed command texts that instances exchange. ParseRemoteCommands runs a
 * Parser once over the text; its methods share one position that only moves forward, and a failure
 * in Command or Quoted gives up the whole parse, so nothing is ever rewound. The Parser holds only
 * a view, so the text must outlive it.
 */
#include "app/core/remote_command.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Plain ASCII ranges keep the test independent of the locale; bytes above 0x7F are refused.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<std::vector<RemoteCommand>> Commands() {
        std::vector<RemoteCommand> out;
        SkipBlanks();
        while (i_ < s_.size()) {
            RemoteCommand cmd;
            if (!Command(&cmd)) return std::nullopt;
            out.push_back(std::move(cmd));
            SkipBlanks();
        }
        // Empty or blank text counts as a fault, not as a list of no commands.
        if (out.empty()) return std::nullopt;
        return out;
    }

  private:
    void SkipBlanks() {
        while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
    }
    // On a mismatch only blanks are consumed, so the caller can try another character at the same
    // place, as Command does with ')' and then ','.
    bool Take(char c) {
        SkipBlanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool Command(RemoteCommand* cmd) {
        if (!Take('[')) return false;
        SkipBlanks();
        std::size_t start = i_;
        while (i_ < s_.size() && IsNameChar(s_[i_])) ++i_;
        if (i_ == start) return false;
        cmd->name = std::string(s_.substr(start, i_ - start));
        if (!Take('(')) return false;
        if (!Take(')')) {
            for (;;) {
                std::string arg;
                // An argument must follow each comma, so ("a",) is refused.
                if (!Quoted(&arg)) return false;
                cmd->arguments.push_back(std::move(arg));
                if (Take(')')) break;
                if (!Take(',')) return false;
            }
        }
        return Take(']');
    }
    bool Quoted(std::string* out) {
        // Take skips blanks before the opening quote only; from here on bytes are read directly,
        // which keeps blanks inside the argument.
        if (!Take('"')) return false;
        for (;;) {
            if (i_ >= s_.size()) return false;
            char c = s_[i_++];
            if (c != '"') {
                out->push_back(c);
                continue;
            }
            // A quote ends the argument unless another follows at once: "a""b" reads as a"b.
            if (i_ < s_.size() && s_[i_] == '"') {
                out->push_back('"');
                ++i_;
                continue;
            }
            return true;
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// The name goes in unchanged, so it must consist of name characters for the parser to accept the
// result.
std::string FormatRemoteCommand(std::string_view name, std::string_view argument) {
    std::string out = "[";
    out.append(name);
    out.append("(\"");
    for (char c : argument) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.append("\")]");
    return out;
}

// Not the same as passing an empty argument, which writes ("") and is parsed as one empty string.
std::string FormatRemoteCommand(std::string_view name) {
    return "[" + std::string(name) + "()]";
}

std::optional<std::vector<RemoteCommand>> ParseRemoteCommands(std::string_view text) {
    return Parser(text).Commands();
}
