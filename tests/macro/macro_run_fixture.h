// A macro run inside the test process: program text in, PRINT text and the result out.
#pragma once

#include <string>
#include <string_view>

#include "macro/macro_context.h"
#include "macro/macro_interpreter.h"
#include "platform/codepage.h"

// What a test can compare after a run. The line stays -1 unless the code that runs the macro fills
// it in, as RunMacroText does.
struct MacroRunOutcome {
    int result = 0;
    std::string printed;  // CR shown as "\n"
    int line = -1;        // 0-based source line where the run ended
};

// Records what the interpreter asks of its host. Nothing is cleared between runs, so a test that
// shares one host empties printed itself.
class CapturingMacroHost : public macro::MacroHost {
  public:
    int OnMacroRequest(int code, intptr_t) override {
        // Codes are joined in order of arrival, each followed by a space: 4 and then 85 give "4 85
        // ".
        requests += std::to_string(code) + " ";
        return 0;
    }
    int OnMacroRequestString(int code, std::string_view text) override {
        if (code == macro::MRQ_PRINT) {
            for (char c : text) printed.push_back(c == '\r' ? '\n' : c);
            ++prints;
            if (text.size() > longest) longest = text.size();
            // A piece ends on a whole character.
            std::size_t i = 0;
            while (i < text.size()) i += platform::codepage::CharLength(text, i);
            // A last byte in the lead-byte range proves nothing alone, since the second byte of a
            // character may have such a value too. It counts as split only if the last two bytes
            // are not one character.
            if (i != text.size() || (!text.empty() && platform::codepage::IsLeadByte(static_cast<uint8_t>(text.back())) &&
                                     (text.size() < 2 || platform::codepage::CharLength(text, text.size() - 2) != 2)))
                ++split_characters;
        }
        return 0;
    }
    std::string MakeMacroPath(std::string_view name) override { return std::string(name); }
    std::string printed;
    std::string requests;
    int prints = 0;
    std::size_t longest = 0;
    int split_characters = 0;
};

// Loads, scans labels and executes, going on only while the result is 0, so the first failing
// stage decides the outcome. The step limit ends programs that would loop forever.
inline MacroRunOutcome RunMacroText(std::string_view text, uint64_t step_limit = 1000000) {
    CapturingMacroHost host;
    macro::MacroContext ctx;
    ctx.host = &host;
    ctx.step_limit = step_limit;
    macro::CMacroInterpreter interp(&ctx);
    int counter = 0;
    MacroRunOutcome out;
    out.result = interp.LoadMacroText("test.mac", text, counter);
    if (out.result == 0) out.result = interp.ScanLabels();
    if (out.result == 0) out.result = interp.ExecuteProgram();
    out.printed = host.printed;
    out.line = ctx.nCurLine.load();
    return out;
}
