/*
 * Runs a macro file with no window: a macro thread executes the script and calls back into the
 * host, which prints to a stream and passes terminal statements to an optional line. While the
 * macro runs, the line's reader thread feeds received bytes into the same context that the macro's
 * waits use. For a file transfer the host takes the line from that reader and gives it back
 * afterwards. The context borrows the host and the line for one run, so both pointers are cleared
 * before the run returns.
 */
#include "tools/macrorun/macrorun_host.h"

#include "macro/macro_interpreter.h"
#include "macro/macro_terminal_requests.h"
#include "line/line_context.h"
#include "tools/xfer/xfer_session.h"

#include <sys/stat.h>
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "resources/string_table.h"
#include "terminal/terminal_file.h"

namespace {

// The requests that need a terminal; the ones a bare line cannot serve fail rather than pretend.
bool IsTerminalRequest(int code) {
    // PRINT needs no line, so it is taken out before the ranges are tested.
    if (code == macro::MRQ_PRINT) return false;
    return (code >= 5 && code <= 30) || (code >= 36 && code <= 43) || code == 47 || code == 50 ||
           (code >= 69 && code <= 71) || (code >= 78 && code <= 93) || (code >= 106 && code <= 118);
}

}  // namespace

int StdoutMacroHost::OnMacroRequest(int code, intptr_t argument) {
    // Requests outside the terminal set succeed with or without a line.
    if (!IsTerminalRequest(code)) return 0;
    if (!line_) return macro::IDS_NO_TERMINAL;
    switch (code) {
    case macro::MRQ_SEND_NULL:
        // The length is explicit because a view built from the literal alone would stop at the NUL
        // and send nothing.
        return line_->Send(std::string_view("\0", 1)) ? 0 : macro::IDS_LINE_NOT_CONNECTED;
    case macro::MRQ_SEND_BREAK:
        line_->SendBreak();
        return 0;
    case macro::MRQ_HANGUP:
        line_->Close();
        return 0;
    case macro::MRQ_SET_ONLINE:
        // The line is opened once, by the command line; only taking it off line is possible here.
        if (argument == 0) {
            line_->Close();
            return 0;
        }
        return line_->IsOpen() ? 0 : macro::IDS_MACRO_FAILED;
    case macro::MRQ_GET_ACCESSPOINT:
        return -1;
    case macro::MRQ_SET_BUFFERMODE:
        return 0;
    case macro::MRQ_UPLOAD: {
        // The integer carries a pointer here, and its struct type depends on the request code, so
        // the cast must match the case.
        auto* a = reinterpret_cast<const macro::MacroUploadArgs*>(argument);
        return Transfer(true, a->protocol, a->files);
    }
    case macro::MRQ_DOWNLOAD: {
        auto* a = reinterpret_cast<const macro::MacroDownloadArgs*>(argument);
        return Transfer(false, a->protocol, a->file);
    }
    default:
        return macro::IDS_MACRO_FAILED;
    }
}

int StdoutMacroHost::Transfer(bool upload, int protocol, const std::string& file) {
    const bool telnet = line_->IsTelnet();
    if (!telnet && !line_->IsSerial()) return macro::IDS_MACRO_FAILED;
    XferOptions options;
    // Nobody can be asked here, so a negative protocol and PROT_ASK both become ZMODEM.
    options.protocol = protocol < 0 || protocol == PROT_ASK ? PROT_ZMODEM : protocol;
    options.direction = upload ? XFER_SEND : XFER_RECEIVE;
    if (upload) {
        if (file.empty()) return macro::IDS_ARG_OUT_OF_RANGE;
        options.files = {file};
    } else {
        // A folder takes what the sender names; a file name is the file for XMODEM, its folder else.
        struct stat st {};
        std::string path = file.empty() ? std::string(".") : file;
        // A trailing slash counts as a folder even if none exists yet. The path is never empty at
        // this point, so back() is valid.
        const bool folder = path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        if (folder) {
            if (path.back() != '/') path += '/';
        } else if (options.protocol > PROT_XMODEM_1K) {
            // "in/a.bin" becomes "in/", and a bare "a.bin" becomes "./".
            const std::size_t slash = path.rfind('/');
            path = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
        }
        options.receivePath = path;
    }
    if (telnet) {
        if (!line_->BeginTelnetTransfer()) {
            // Needed after a failed begin too, since that may have stopped the reader and left the
            // line marked as suspended.
            line_->EndTelnetTransfer();
            return macro::IDS_LINE_NOT_CONNECTED;
        }
        options.telnetSocket = line_->Socket();
        options.telnetFilter = [this](char* bytes, std::size_t count) { return line_->FilterTelnet(bytes, count); };
    } else {
        options.device = line_->Device();
        options.speed = line_->Speed();
        // Suspending stops the reader and closes the port, so the session does not compete with it
        // for the device; Resume opens it again at the same speed.
        if (!line_->Suspend()) return macro::IDS_MACRO_FAILED;
    }
    XferOutcome outcome;
    {
        // The inner block destroys the session before the line is taken back.
        XferSession session(options);
        outcome = session.Run();
    }
    // The far end's first words after the transfer came while the transfer held the line: the run
    // sees them before anything the line brings from now on.
    if (context_ && !outcome.leftover.empty()) context_->AppendReceiveData(outcome.leftover.data(), outcome.leftover.size());
    bool back = true;
    if (telnet) {
        line_->EndTelnetTransfer();
        // Ending a telnet transfer returns nothing, so the line's own state tells whether the
        // connection survived.
        back = line_->IsOpen();
    } else {
        back = line_->Resume();
    }
    // Set before the results are judged, so a failed transfer releases the waits as well.
    if (context_) context_->hDoneEvent.Set();
    // A lost line outranks the transfer's result, even when the file went through.
    if (!back) return macro::IDS_LINE_NOT_CONNECTED;
    return XferSucceeded(outcome) ? 0 : macro::IDS_MACRO_FAILED;
}

int StdoutMacroHost::AccessTerminal(int what, const int64_t*, int64_t& value, std::string&) {
    if (!line_) return macro::IDS_NO_TERMINAL;
    if (what == macro::MTV_BUFFER_MODE) {
        // Setting the buffer mode is accepted but not stored, so it reads as 0 whatever was set.
        value = 0;
        return 0;
    }
    return macro::IDS_MACRO_FAILED;
}

int StdoutMacroHost::OnMacroRequestString(int code, std::string_view text) {
    if (code == macro::MRQ_SEND) {
        if (!line_) return macro::IDS_NO_TERMINAL;
        return line_->Send(text) ? 0 : macro::IDS_LINE_NOT_CONNECTED;
    }
    if (IsTerminalRequest(code)) return line_ ? macro::IDS_MACRO_FAILED : macro::IDS_NO_TERMINAL;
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
            // Counted per byte before the UTF-8 conversion, so a character that grows to two bytes
            // still takes one column. "ab", CR, "cd" leaves the column at 2, and the next PRINT
            // goes on from there.
            ++column_;
        }
    }
    std::string utf8 = platform::codepage::ToUtf8(bytes);
    std::fwrite(utf8.data(), 1, utf8.size(), out_);
    return 0;
}

bool StdoutMacroHost::FileHoldsPassword(platform::File& file) {
    return TerminalFileHoldsPassword(file);
}

std::string StdoutMacroHost::MakeMacroPath(std::string_view name) {
    // A name with either kind of slash is used as it stands; with folder "m", "inc" becomes
    // "m/inc".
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
    // Gives 20 for 17920 and 254 for 18154, so these never collide with 0, 5 or the catch-all 255.
    if (result >= 17920 && result <= 18154) return result - 17900;
    return 255;
}

int RunMacroFile(const std::string& path, std::FILE* out, std::FILE* err, macro::MacroContext& context,
                 MacroLine* line) {
    std::size_t slash = path.rfind('/');
    StdoutMacroHost host(out, slash == std::string::npos ? std::string() : path.substr(0, slash), line);
    context.host = &host;
    host.SetContext(&context);
    context.szPath = path;
    if (line) {
        context.pDoc = line;
        // Started last, because the reader may append to the context at once.
        line->Start(context);
    }
    int result = 0;
    {
        // The result is read after this block, which relies on the thread object's destructor
        // waiting for the macro to end.
        platform::WorkerThread thread("macro", [&] { result = macro::MacroThreadProc(&context); });
    }
    std::fflush(out);
    // Closing joins the reader, so nothing from the line touches the context after this.
    if (line) line->Close();
    context.pDoc = nullptr;
    std::string end = MacroEndText(result, context.CurFile(), context.nCurLine.load());
    if (!end.empty()) std::fprintf(err, "%s\n", end.c_str());
    if (result == macro::IDS_MACRO_ABORTED) std::fprintf(err, "macrorun: stopped\n");
    context.host = nullptr;
    return result;
}
