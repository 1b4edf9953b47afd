#include "app/core/user_tool.h"

#include <algorithm>

#include "app/core/kvl_app.h"
#include "platform/codepage.h"
#include "platform/shell.h"
#include "resources/string_table.h"

namespace {

constexpr unsigned kIdsCannotStart = 17953;

// Neither a blank, a tab nor a quote can be the second byte of a double-byte character (those start at
// 0x40), so the split may look at single bytes.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

struct Placement {
    std::size_t offset;
    std::size_t length;
    std::string_view value;
};

}  // namespace

std::vector<CommandArgument> SplitCommandLine(std::string_view command) {
    std::vector<CommandArgument> out;
    CommandArgument current;
    bool inArgument = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (!inQuotes && IsBlank(c)) {
            if (inArgument) out.push_back(std::move(current));
            current = {};
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            if (inQuotes && i + 1 < command.size() && command[i + 1] == '"') {
                current.text.push_back('"');
                ++i;
            } else {
                inQuotes = !inQuotes;
                current.quoted = true;
            }
            continue;
        }
        current.text.push_back(c);
    }
    if (inArgument) out.push_back(std::move(current));
    return out;
}

std::vector<std::string> UserToolArguments(std::string_view command, std::string_view file,
                                           std::string_view todayLog, std::string_view yesterdayLog) {
    std::vector<CommandArgument> args = SplitCommandLine(command);
    // Where each placeholder first stands, found in the command's own text before anything is filled
    // in, so that a value can never be taken for a placeholder.
    std::vector<std::vector<Placement>> placements(args.size());
    const std::pair<std::string_view, std::string_view> placeholders[] = {
        {"%FILE", file}, {"%TODAYLOG", todayLog}, {"%YESTERDAYLOG", yesterdayLog}};
    for (const auto& [name, value] : placeholders) {
        for (std::size_t a = 0; a < args.size(); ++a) {
            std::size_t at = args[a].text.find(name);
            // "%TODAYLOG" inside "%YESTERDAYLOG" cannot be, but an earlier placeholder's place can
            // overlap a later one's: the first one found keeps it.
            while (at != std::string::npos) {
                bool overlaps = false;
                for (const Placement& p : placements[a])
                    overlaps = overlaps || (at < p.offset + p.length && p.offset < at + name.size());
                if (!overlaps) break;
                at = args[a].text.find(name, at + 1);
            }
            if (at == std::string::npos) continue;
            placements[a].push_back({at, name.size(), value});
            break;
        }
    }
    std::vector<std::string> out;
    for (std::size_t a = 0; a < args.size(); ++a) {
        std::vector<Placement>& ps = placements[a];
        std::sort(ps.begin(), ps.end(),
                  [](const Placement& x, const Placement& y) { return x.offset < y.offset; });
        std::string text;
        std::size_t from = 0;
        for (const Placement& p : ps) {
            text.append(args[a].text, from, p.offset - from);
            text.append(p.value);
            from = p.offset + p.length;
        }
        text.append(args[a].text, from, std::string::npos);
        if (text.empty() && !args[a].quoted) continue;
        out.push_back(std::move(text));
    }
    return out;
}

bool RunProgram(CKvlApp& app, const std::vector<std::string>& arguments, std::string_view folder) {
    std::vector<std::string> native;
    native.reserve(arguments.size());
    for (const std::string& a : arguments) native.push_back(platform::codepage::ToUtf8(a));
    if (platform::shell::SpawnDetached(native, platform::codepage::ToUtf8(folder)) == 0) return true;
    app.Ui().MessageBox(resources::LoadString(kIdsCannotStart), MessageButtons::kOk,
                        MessageIcon::kExclamation);
    return false;
}

bool RunUserTool(CKvlApp& app, std::string_view command, std::string_view file, std::string_view folder) {
    return RunProgram(app, UserToolArguments(command, file), folder);
}
