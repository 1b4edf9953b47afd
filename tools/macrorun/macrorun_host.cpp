#include "tools/macrorun/macrorun_host.h"

#include "macro/macro_interpreter.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "resources/string_table.h"

int StdoutMacroHost::OnMacroRequest(int, intptr_t) { return 0; }

int StdoutMacroHost::OnMacroRequestString(int code, std::string_view text) {
    if (code != macro::MRQ_PRINT) return 0;
    // The terminal's CR ends a line here; the column is counted as the terminal would count it.
    std::string bytes;
    bytes.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            bytes.push_back('\n');
            column_ = 0;
        } else {
            bytes.push_back(c);
            ++column_;
        }
    }
    std::string utf8 = platform::codepage::ToUtf8(bytes);
    std::fwrite(utf8.data(), 1, utf8.size(), out_);
    return 0;
}

std::string StdoutMacroHost::MakeMacroPath(std::string_view name) {
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos || folder_.empty())
        return std::string(name);
    return folder_ + "/" + std::string(name);
}

std::string MacroEndText(int result, const std::string& file, int line) {
    return platform::codepage::ToUtf8(macro::MacroFinishedText(result, file, line));
}

int MacroExitStatus(int result) {
    if (result == macro::MR_END) return 0;
    if (result == macro::MR_BREAK) return 5;
    if (result >= 17920 && result <= 18154) return result - 17900;
    return 255;
}

int RunMacroFile(const std::string& path, std::FILE* out, std::FILE* err, macro::MacroContext& context) {
    std::size_t slash = path.rfind('/');
    StdoutMacroHost host(out, slash == std::string::npos ? std::string() : path.substr(0, slash));
    context.host = &host;
    context.szPath = path;
    int result = 0;
    {
        platform::WorkerThread thread("macro", [&] { result = macro::MacroThreadProc(&context); });
    }
    std::fflush(out);
    std::string end = MacroEndText(result, context.CurFile(), context.nCurLine.load());
    if (!end.empty()) std::fprintf(err, "%s\n", end.c_str());
    if (result == macro::IDS_MACRO_ABORTED) std::fprintf(err, "macrorun: stopped\n");
    context.host = nullptr;
    return result;
}
