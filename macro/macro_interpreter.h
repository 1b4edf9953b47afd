// One macro run: the compiled program, its variables and the statements of control flow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "macro/macro_context.h"
#include "macro/macro_library.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_types.h"

namespace macro {

// A value as the evaluator hands it around.
struct MacroValue {
    int type = MVT_ANY;
    int64_t value = 0;
    std::string text;
};

// Results inside the loops only: EXIT DO and EXIT FOR on their way to their loop. The run loop turns
// one that arrives there into IDS_EXIT_DO_OUTSIDE or IDS_EXIT_FOR_OUTSIDE.
inline constexpr int MR_EXIT_DO = 6;
inline constexpr int MR_EXIT_FOR = 7;

// Bounds that keep a faulty macro from taking the process down: nested block executions (each is a
// frame on the macro thread's stack), the GOSUB stack, one string value, the bytes all string
// variables and elements hold together, and all array elements. Going past one ends the run with
// IDS_MACRO_FAILED, as running out of memory would.
inline constexpr int kMacroMaxBlockDepth = 200;
inline constexpr std::size_t kMacroMaxGosubDepth = 100000;
inline constexpr std::size_t kMacroMaxStringBytes = 16u << 20;
inline constexpr std::size_t kMacroMaxHeldStringBytes = 256u << 20;
inline constexpr int64_t kMacroMaxElements = 4 << 20;
inline constexpr int kMacroMaxSourceFiles = 101;
inline constexpr std::size_t kMacroSourcePiece = 254;

struct MacroSetting;

// Text to a date value (local time), or IDS_ARG_OUT_OF_RANGE. `now` gives the current year, month
// and day where the text leaves them out.
int MacroDateFromText(std::string_view text, int64_t now, int64_t& out);
// "%Y/%m/%d %H:%M:%S" in local time.
std::string MacroDateText(int64_t date);
// The two-operand operators on 64-bit integers, wrapping: 0 or IDS_DIVIDE_BY_ZERO.
int MacroDivide(int64_t a, int64_t b, int64_t& out);
int MacroModulo(int64_t a, int64_t b, int64_t& out);

class CMacroInterpreter {
  public:
    explicit CMacroInterpreter(MacroContext* context);
    ~CMacroInterpreter();
    CMacroInterpreter(const CMacroInterpreter&) = delete;
    CMacroInterpreter& operator=(const CMacroInterpreter&) = delete;

    // The whole run: load, scan the labels, execute. MR_END, MR_BREAK or an error id.
    int RunMacro();

    // Loading: a file (through the host's macro folder for includes), or text as if read from a file.
    int LoadMacroSource(const std::string& path, int& file_counter);
    int LoadMacroText(const std::string& path, std::string_view text, int& file_counter);
    int ScanLabels();
    // Executes the loaded program from line 0 (after ScanLabels).
    int ExecuteProgram();

    // The expression of a stored line from its first token; the whole line must be one expression.
    int EvaluateLine(int index, MacroValue& out);
    int CheckMacroBreak();

    // Watch look-up: the variable a watch text names (see the debugger).
    int LookupWatchVariable(std::string_view name, std::string& text, int64_t& value) const;
    // Fills the context's watches from the variables (names upper-cased first); while stopped only.
    void EvaluateWatches();

    int LineCount() const { return static_cast<int>(lines_.size()); }
    const std::vector<std::string>& SourceFiles() const { return source_files_; }

    // Reading argument lists: a shape of 'i' integer, 's' string, 'd' date per position, upper case
    // for an optional one. The list must end after it (end of line, ")" or ELSE).
    int ReadArguments(const uint32_t*& p, std::string_view shape, MacroValue* out);
    int ReadInteger(const uint32_t*& p, int64_t& out);
    int ReadString(const uint32_t*& p, std::string& out);
    int ReadDate(const uint32_t*& p, int64_t& out);
    const uint32_t* LineTokens(int index) const { return words_.data() + lines_[index].start; }

  private:
    struct Line {
        int file;
        int number;
        uint32_t start;  // first word in words_
    };

    int SendMacroRequest(int code, intptr_t argument);
    int SendMacroRequestString(int code, std::string_view text);
    int SendMacroRequestRecord(int code, MacroRequestRecord& record);

    const uint32_t* NextLine();
    bool JumpToLabel(int name);
    int ExecuteMacroStatement(const uint32_t* p);
    int ExecuteNestedStatement(int& depth, const uint32_t* p);

    int EvaluateExpression(const uint32_t*& p, MacroValue& out, int lowest);
    int EvaluateOperand(const uint32_t*& p, MacroValue& out);
    int ReadCondition(const uint32_t*& p, bool& holds);
    int ReadVariable(const uint32_t*& p, MacroValue& out);
    int ElementIndex(const uint32_t*& p, const MacroVariable& v, int64_t& slot);
    int CallFunction(const uint32_t*& p, MacroValue& out);
    // The function families: each reads its own arguments and answers kMacroNotMine for another's.
    int CallStringFunction(uint32_t t, const uint32_t*& p, MacroValue& out);
    int CallDateFunction(uint32_t t, const uint32_t*& p, MacroValue& out);
    int CallFileFunction(uint32_t t, const uint32_t*& p, MacroValue& out);
    int CallSystemFunction(uint32_t t, const uint32_t*& p, MacroValue& out);
    // The statement families, in the same manner.
    int ExecuteFileStatement(uint32_t t, const uint32_t* p);
    int ExecuteSystemStatement(uint32_t t, const uint32_t* p);

    // DDE, boxes and profiles.
    int ReadDdeChannel(const uint32_t*& p, int& index);
    void CloseAllDde();
    // Shows a box on the program's side and waits until it closes: the `result` request's answer.
    int WaitForBox(int show, MacroRequestRecord& record, int result);
    int DoMsgBox(const uint32_t*& p, int64_t& answer);
    std::string ProfilePath() const;

    // The print formatting PRINT, PRINT # and SEND share: the items up to the end of the statement
    // appended to `out`, from and to the destination's column; `separated` tells whether the last
    // item was a "," or ";" (no line end follows then).
    int FormatPrintItems(const uint32_t*& p, int64_t& column, std::string& out, bool& separated);

    // Files and channels.
    struct InputTarget {
        MacroVariable* variable = nullptr;
        int64_t slot = -1;
        int kind = MVT_NONE;  // MVT_NONE: untyped, takes the field's kind
    };
    std::string ResolvePath(std::string_view path) const;
    void InitCurrentFolder();
    void CloseAllChannels();
    int ReadChannelNumber(const uint32_t*& p, bool hash_required, int& index);
    int ReadOpenChannel(const uint32_t*& p, int& index);
    int ReadOpenMode(const uint32_t*& p, std::string& path, int& mode, unsigned& access);
    int OpenChannel(int index, const std::string& path, int mode, unsigned access, platform::File::Hold hold);
    int DoOpen(const uint32_t* p);
    int DoPrintChannel(const uint32_t* p);
    int DoWriteChannel(const uint32_t* p);
    int DoInputChannel(const uint32_t* p);
    int DoLineInputChannel(const uint32_t* p);
    int ReadInputTarget(const uint32_t*& p, InputTarget& target);
    int ReadInputField(MacroChannel& channel, int kind, MacroValue& out);
    int StoreInput(InputTarget& target, MacroValue& value);
    // 0, or the error of FILECOPY / FILEAPPEND.
    int CopyFileBytes(const std::string& from, const std::string& to, bool append) const;
    // IDS_PASSWORD_FORBIDDEN for a file that holds a terminal's password while the run may not use the
    // password, else 0. The path form looks at the file it names (0 when there is none to read); the
    // written form at the very file a handle opened for writing holds.
    int RefusePasswordFile(platform::File& file) const;
    int RefusePasswordPath(const std::string& path) const;
    int RefusePasswordWritten(const platform::File& written) const;
    // Whether the run may use the password (asked of the host); what refuses a file once it may not.
    bool PasswordFilesAllowed() const;
    int RefuseHeldPassword(platform::File& file) const;
    void StartDirSearch(std::string_view pattern);
    std::string NextDirEntry();

    int DoAssign(const uint32_t* p);
    int DoDim(const uint32_t* p);
    int DoPrint(const uint32_t* p, int request = MRQ_PRINT);
    int DoIf(const uint32_t* p);
    int DoSelect(const uint32_t* p);
    // The CASE values of the SELECT whose lines start at the current line (a string's ";" noted),
    // each with the line after its CASE, and the lines after CASE ELSE (-1: none) and of END SELECT
    // (-1: none, a syntax error).
    struct SelectCase {
        MacroValue value;
        bool confirm = false;
        int line = 0;
    };
    int ReadSelectCases(std::vector<SelectCase>& cases, int& else_line, int& end_line);
    int DoLoop(const uint32_t* p);
    int DoFor(const uint32_t* p);
    int DoWhile(const uint32_t* p);
    int DoOn(const uint32_t* p);
    int DoOption(const uint32_t* p);

    // Receive matching and waiting (macro_receive.cpp). The statement and function entries answer
    // kNotMine for a keyword of another family.
    static constexpr int kNotMine = -1;
    static constexpr int kMaxWaitPatterns = 20;
    struct WaitPattern {
        std::string text;
        bool confirm = false;  // ";": silence must follow
        std::size_t pos = 0;   // bytes matched so far
    };
    int ReceiveStatement(uint32_t t, const uint32_t* p);
    int ReceiveFunction(uint32_t t, const uint32_t*& p, MacroValue& out);
    int DoReceiveSelect(const uint32_t* p);
    int ReadWaitPatterns(const uint32_t*& p, int& count);
    int MatchReceived(int count, std::string* collected, bool jump_on_timeout, int& matched);
    int TakeReceived(bool characters, int64_t start, int64_t count, std::string& out);
    int DoSleep(const uint32_t* p);
    int WaitReady() const;
    // A time-out's ON TIMEOUT jump taken by a function inside an expression: the next statement
    // makes it, as GOTO would, once the current one is done.
    bool TakePendingJump();
    WaitPattern wait_patterns_[kMaxWaitPatterns];
    int pending_jump_label_ = -1;

    // The terminal, its line and its settings (macro_terminal.cpp).
    int TerminalStatement(uint32_t t, const uint32_t* p);
    int TerminalFunction(uint32_t t, const uint32_t*& p, MacroValue& out);
    // Sends a request that starts an operation and waits for the terminal to report its end.
    int RequestAndWait(int code, intptr_t argument);
    int RequestText(int code, std::string& out);
    int Access(int what, std::initializer_list<int64_t> args, int64_t& value, std::string& text);
    int Connect(bool login, int64_t n, bool& connected_now);
    int AssignSetting(const MacroSetting& s, const uint32_t* p);
    int ReadSetting(const MacroSetting& s, MacroValue& out);
    int SendTextFile(const uint32_t*& p, int64_t& result, bool function);
    int PopSettings();
    // Settings pushed and not popped go back to the first pushed state.
    void RestorePushedSettings();
    // PUSHSETTINGS' snapshots are the program's objects; any still held are given back to it.
    struct SnapshotStack {
        std::vector<MacroSettingsSlot> slots;
        SnapshotStack() = default;
        SnapshotStack(const SnapshotStack&) = delete;
        SnapshotStack& operator=(const SnapshotStack&) = delete;
        ~SnapshotStack() {
            for (MacroSettingsSlot& s : slots)
                if (s.destroy && s.snapshot) s.destroy(s.snapshot);
        }
    };
    SnapshotStack snapshots_;
    // An access point's address was written by the macro: a LOGIN no longer sends the password
    // unless the program allows macros the password.
    bool ap_address_changed_ = false;

    // The index of the line that closes the block opened at line `open`, or -1.
    int FindBlockEnd(int open);
    bool StatementEnds(const uint32_t* p) const;

    MacroContext* ctx_;
    std::vector<Line> lines_;
    std::vector<uint32_t> words_;
    std::vector<std::string> literals_;
    std::vector<MacroVariable> vars_;
    std::vector<std::string> elem_strings_;
    std::vector<int64_t> elem_ints_;
    std::vector<int64_t> elem_dates_;
    std::vector<int> gosub_;
    std::vector<int> labels_;  // by name number: the line after the label, -1 none
    std::vector<int> block_end_;  // by line: -2 not looked for yet
    std::vector<std::string> source_files_;
    std::unordered_map<std::string, uint32_t> literal_map_;
    std::unordered_map<std::string, uint32_t> name_map_;

    int64_t timeout_ = 0;
    int64_t idle_time_ = 1000;
    int on_timeout_label_ = -1;
    int on_hangup_label_ = -1;
    bool hangup_armed_ = false;
    int published_file_ = -1;
    bool compare_text_ = false;
    int block_depth_ = 0;
    uint64_t steps_ = 0;
    std::size_t held_string_bytes_ = 0;
    std::string print_buffer_;

    // The run's current folder (ending with '/'), its file channels and the DIR search.
    std::string folder_;
    MacroChannel m_aFile[kMacroChannelCount];
    int64_t m_anFileColumn[kMacroChannelCount] = {};
    int m_nDirAttributes = 0;
    MacroDirSearch dir_;
    // The DDE channels (a null conversation is a free channel) and the profile file.
    std::unique_ptr<platform::dde::Conversation> m_aDde[kMacroChannelCount];
    std::string m_strIniFile;
};

// The text shown when a run ends with `result` (code page 932): empty for a normal end and for the
// user's stop (17928); the loader's errors with the file name in place of %1; any other error as
// "file(line): " and its message, the line counted from 1. BREAK outside a SELECT shows 17924.
std::string MacroFinishedText(int result, std::string_view file, int line);

// The macro thread's body: one interpreter, one run; the result is also the thread's.
int MacroThreadProc(MacroContext* context);

}  // namespace macro
