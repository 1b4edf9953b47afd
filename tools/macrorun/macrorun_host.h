// The host of a macro run without windows: PRINT text goes to a stream (as UTF-8, a CR ends the line),
// include names are taken beside the main file, and the run's end is told as the program tells it.
#pragma once

#include <cstdio>
#include <string>

#include "macro/macro_context.h"
#include "tools/macrorun/macrorun_line.h"

class StdoutMacroHost : public macro::MacroHost {
  public:
    StdoutMacroHost(std::FILE* out, std::string folder, MacroLine* line = nullptr)
        : out_(out), folder_(std::move(folder)), line_(line) {}
    int OnMacroRequest(int code, intptr_t argument) override;
    int AccessTerminal(int what, const int64_t* args, int64_t& value, std::string& text) override;
    int OnMacroRequestString(int code, std::string_view text) override;
    std::string MakeMacroPath(std::string_view name) override;
    // No run here may use the password: terminal files that hold one stay closed to it.
    bool FileHoldsPassword(platform::File& file) override;
    int TerminalColumn() override { return column_; }
    // The run whose waits a transfer's end releases.
    void SetContext(macro::MacroContext* context) { context_ = context; }

  private:
    // UPLOAD and DOWNLOAD on the serial line or over the telnet connection, to their end: 0 when every
    // file went.
    int Transfer(bool upload, int protocol, const std::string& file);

    std::FILE* out_;
    std::string folder_;
    MacroLine* line_;
    macro::MacroContext* context_ = nullptr;
    int column_ = 0;
};

// The text the program shows at the end of a run with this result, as UTF-8: empty for a normal end
// and for the user's stop; the loader's errors name the file, the others "file(line): " first.
std::string MacroEndText(int result, const std::string& file, int line);

// The process exit status for a run's result: 0 for a normal end, 5 for BREAK outside a SELECT, the
// error id less 17900 for ids up to 18154, else 255.
int MacroExitStatus(int result);

// Runs the macro file on a macro thread of its own; the end text goes to `err`. Returns the result.
// With a line (opened) the run has a terminal: the terminal statements send on it and what it
// receives feeds the waits.
int RunMacroFile(const std::string& path, std::FILE* out, std::FILE* err, macro::MacroContext& context,
                 MacroLine* line = nullptr);
