/*
 * Runs a macro from source text to result. Loading turns each source line into 32-bit token words
 * with include files spliced in place, and a label scan must follow before execution, because
 * jumps look up the table it fills. Execution is driven by one cursor, nLine in the shared
 * context: taking a line advances it, and jumps, loops and returns just store a new value.
 * Statements answer 0, an MR_ control code or an IDS_ error, which enclosing blocks interpret or
 * pass outward. Before each statement the debugger, abort flag, pending jumps and hangup are
 * checked.
 */
#include "macro/macro_interpreter.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <new>

#include "macro/macro_token.h"
#include "platform/codepage.h"
#include "resources/string_table.h"

namespace macro {

namespace {

using platform::codepage::CharLength;

// These five token kinds take two words: the kind, then a variable index, a literal index or the
// integer itself. The loader writes that pair, so a new kind with an operand must be added both
// here and there.
bool HasOperand(uint32_t t) {
    return t == MT_NAME || t == MT_INT_NAME || t == MT_STR_NAME || t == MT_INTEGER || t == MT_STRING;
}
// Walking word by word instead would take an operand for a token, since a variable index can equal
// a keyword's number.
const uint32_t* SkipToken(const uint32_t* p) { return p + (HasOperand(*p) ? 2 : 1); }
bool IsNameToken(uint32_t t) { return t == MT_NAME || t == MT_INT_NAME || t == MT_STR_NAME; }

// A higher number binds tighter and 0 means the token is no binary operator, which ends an
// expression. NOT reads its operand at level 18, between the comparisons at 20 and AND at 17.
int Precedence(uint32_t t) {
    switch (t) {
        case MT_STAR:
        case MT_SLASH: return 34;
        case MT_BACKSLASH: return 33;
        case MT_PLUS:
        case MT_MINUS: return 31;
        case MT_AMPERSAND: return 30;
        case MT_EQUAL:
        case MT_NOT_EQUAL:
        case MT_GREATER:
        case MT_GREATER_EQUAL:
        case MT_LESS:
        case MT_LESS_EQUAL: return 20;
        default: break;
    }
    if (t == kw::MOD) return 32;
    if (t == kw::AND) return 17;
    if (t == kw::OR) return 16;
    if (t == kw::XOR) return 15;
    return 0;
}

// Relies on the six comparison tokens being numbered in one run from MT_EQUAL to MT_LESS_EQUAL.
bool IsComparison(uint32_t t) { return t >= MT_EQUAL && t <= MT_LESS_EQUAL; }

// Turns a three-way result (negative, zero, positive) into the answer for one operator. The
// default stands for MT_LESS_EQUAL, so callers test IsComparison first.
bool Compared(uint32_t op, int c) {
    switch (op) {
        case MT_EQUAL: return c == 0;
        case MT_NOT_EQUAL: return c != 0;
        case MT_GREATER: return c > 0;
        case MT_GREATER_EQUAL: return c >= 0;
        case MT_LESS: return c < 0;
        default: return c <= 0;
    }
}

// Macro arithmetic wraps at 64 bits. The callers compute in unsigned, where overflow is defined,
// and convert back here; the same sum in int64_t would be undefined behaviour.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// Code page 932 strings character by character (a double-byte character is one unit); with `text`
// single-byte letters compare without regard to case.
int CompareStrings(std::string_view a, std::string_view b, bool text) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t la = CharLength(a, i), lb = CharLength(b, j);
        unsigned ua = static_cast<uint8_t>(a[i]), ub = static_cast<uint8_t>(b[j]);
        // Lead and trail byte join into one 16-bit unit, so 0x82 0xA0 compares as 0x82A0. This
        // relies on CharLength answering 2 only where a second byte exists.
        if (la == 2) ua = ua << 8 | static_cast<uint8_t>(a[i + 1]);
        if (lb == 2) ub = ub << 8 | static_cast<uint8_t>(b[j + 1]);
        // A double-byte unit sorts after every single byte with a smaller lead.
        if (la != lb) {
            // With different lengths the single byte is set against the other's lead byte. 0x41
            // sorts before 0x82A0 because 0x41 is below 0x82, while the single byte 0xB1 sorts
            // after it; on a tie the single byte comes first.
            unsigned fa = la == 2 ? ua >> 8 : ua, fb = lb == 2 ? ub >> 8 : ub;
            if (fa != fb) return fa < fb ? -1 : 1;
            return la < lb ? -1 : 1;
        }
        // The lengths are equal here, so testing la covers both sides. Letters fold to upper case,
        // which also decides their order against other characters: 'a' becomes 0x41 and sorts
        // before '_' at 0x5F.
        if (text && la == 1) {
            if (ua >= 'a' && ua <= 'z') ua -= 0x20;
            if (ub >= 'a' && ub <= 'z') ub -= 0x20;
        }
        if (ua != ub) return ua < ub ? -1 : 1;
        i += la;
        j += lb;
    }
    // One string is a prefix of the other at this point, and the longer one is the greater.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Counts nested block executions for the length of one block statement.
class DepthGuard {
  public:
    // The count goes up before TooDeep is asked, so exactly kMacroMaxBlockDepth blocks may be open
    // and the next is refused. The destructor lowers it again on each way out, including error
    // returns and exceptions.
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    bool TooDeep() const { return depth_ > kMacroMaxBlockDepth; }

  private:
    int& depth_;
};

void AppendInteger(std::string& out, int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

// Answers 0 or a string id, and leaves out untouched on a zero divisor. Both "/" and "\" come
// here, so both are integer divisions that truncate toward zero: -7 / 2 gives -3.
int MacroDivide(int64_t a, int64_t b, int64_t& out) {
    if (b == 0) return IDS_DIVIDE_BY_ZERO;
    // The one quotient that does not fit wraps to itself, as the subtraction would.
    out = (b == -1) ? Wrap(0 - static_cast<uint64_t>(a)) : a / b;
    return 0;
}

int MacroModulo(int64_t a, int64_t b, int64_t& out) {
    if (b == 0) return IDS_DIVIDE_BY_ZERO;
    // The smallest int64_t modulo -1 is undefined in C++, though the remainder by -1 is
    // mathematically 0, so that divisor is answered without dividing. Otherwise the sign follows
    // the dividend: -7 MOD 3 is -1.
    out = (b == -1) ? 0 : a % b;
    return 0;
}

// Seconds since 1970 become local time, for example "2024/03/05 07:08:09". A value localtime_r
// cannot convert gives an empty string.
std::string MacroDateText(int64_t date) {
    std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

// Numbers gather in the last field, and each separator shifts the fields one place left. In
// "2024/3/5 12:30" the slashes leave year 2024, month 3, day 5; after the space 12 and 30 land in
// minute and second, and the step after the loop moves them to hour and minute. Characters other
// than digits, separators and spaces are ignored.
int MacroDateFromText(std::string_view text, int64_t now, int64_t& out) {
    constexpr int64_t kCap = 1000000000;
    int64_t year = -1, month = -1, day = 0, hour = -1, minute = -1, second = 0;
    bool time_part = false;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            int64_t& n = time_part ? second : day;
            // The value sticks at the cap, so a long run of digits cannot overflow; a capped
            // number then fails the range test below.
            n = std::min<int64_t>(n * 10 + (ch - '0'), kCap);
        } else if (ch == '/' || ch == '-') {
            year = month;
            month = day;
            day = 0;
        } else if (ch == ':') {
            // Without a space before it, the first number of a time has gathered in day. The first
            // colon moves it to minute and opens the time part, so "12:30" works on its own.
            if (!time_part) {
                minute = day;
                day = 0;
                second = 0;
                time_part = true;
            } else {
                hour = minute;
                minute = second;
                second = 0;
            }
        } else if (ch == ' ') {
            time_part = true;
        }
    }
    // No colon means midnight, and one colon means hour and minute. Only with two colons has the
    // shifting already put all three in place.
    if (hour < 0 && minute < 0) {
        hour = minute = second = 0;
    } else if (hour < 0) {
        hour = minute;
        minute = second;
        second = 0;
    }
    std::time_t nt = static_cast<std::time_t>(now);
    std::tm cur{};
    localtime_r(&nt, &cur);
    // A text with no date separator takes today's whole date. With a single one, as in "3/5",
    // month 3 and day 5 stand and just the year comes from now.
    if (year < 0) {
        year = cur.tm_year + 1900;
        if (month < 0) {
            month = cur.tm_mon + 1;
            day = cur.tm_mday;
        }
    } else if (year >= 70 && year <= 99) {
        // 70 to 99 become 1970 to 1999 and 0 to 38 become 2000 to 2038. The years 39 to 69 stay as
        // they are and are refused by the range test.
        year += 1900;
    } else if (year >= 0 && year <= 38) {
        year += 2000;
    }
    // The day is tested against 31 whatever the month, and mktime carries any excess onward:
    // 2023/2/30 becomes 2 March 2023. This test also comes before the narrowing to int, so the
    // casts below cannot lose digits.
    if (second < 0 || second >= 60 || minute < 0 || minute >= 60 || hour < 0 || hour > 23 || day < 1 ||
        day > 31 || month < 1 || month > 12 || year < 1970 || year > 9999)
        return IDS_ARG_OUT_OF_RANGE;
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    // A negative value lets mktime work out for itself whether daylight saving time applies on
    // that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return IDS_ARG_OUT_OF_RANGE;
    out = static_cast<int64_t>(t);
    return 0;
}

CMacroInterpreter::CMacroInterpreter(MacroContext* context) : ctx_(context) {
    // These are starting capacities, not limits; the vectors grow past them when a program is
    // larger.
    lines_.reserve(8192);
    literals_.reserve(1024);
    vars_.reserve(2048);
    InitCurrentFolder();
}

CMacroInterpreter::~CMacroInterpreter() = default;

// Without a host a request answers 0, which callers read as success, so a macro can run with no
// host attached.
int CMacroInterpreter::SendMacroRequest(int code, intptr_t argument) {
    return ctx_->host ? ctx_->host->OnMacroRequest(code, argument) : 0;
}

int CMacroInterpreter::SendMacroRequestRecord(int code, MacroRequestRecord& record) {
    // All texts are measured before anything is sent, so one that is too long refuses the whole
    // record.
    for (const std::string& t : record.text)
        if (t.size() > kMacroRequestTextMax) return IDS_ARG_OUT_OF_RANGE;
    return ctx_->host ? ctx_->host->OnMacroRequestRecord(code, record) : 0;
}

int CMacroInterpreter::SendMacroRequestString(int code, std::string_view text) {
    // The receiver's buffer holds 255 bytes: a longer text is refused, never cut.
    if (text.size() > kMacroRequestTextMax) return IDS_ARG_OUT_OF_RANGE;
    return ctx_->host ? ctx_->host->OnMacroRequestString(code, text) : 0;
}

// ---- loading --------------------------------------------------------------------------------------

int CMacroInterpreter::LoadMacroSource(const std::string& path, int& file_counter) {
    // The current file is published before the open, so it already names this path when the open
    // fails.
    ctx_->SetCurFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return IDS_SOURCE_OPEN_FAILED;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return IDS_SOURCE_READ_FAILED;
    return LoadMacroText(path, text, file_counter);
}

// Appends one file's lines to the program and recurses for each include. file_counter is shared by
// the whole include tree and hands out the index under which lines_ refers to source_files_.
int CMacroInterpreter::LoadMacroText(const std::string& path, std::string_view raw, int& file_counter) {
    ctx_->SetCurFile(path);
    if (raw.empty()) return IDS_SOURCE_EMPTY;
    // The counter never goes down, so this also stops a file that includes itself: each round uses
    // up one number until the limit is reached.
    if (file_counter >= kMacroMaxSourceFiles) return IDS_SOURCE_READ_FAILED;
    const int file = file_counter++;
    if (source_files_.size() <= static_cast<std::size_t>(file)) source_files_.resize(file + 1);
    source_files_[file] = path;

    // Text mode: a CR before a line feed is not part of the line.
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
    }

    std::string token_text;
    int number = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // One read takes at most 254 bytes, or up to and with the line feed.
        std::size_t end = i;
        // A longer source line is cut into pieces that are each tokenised as a line of their own.
        // With 254 bytes per read, a line of 300 bytes gives pieces of 254 and 46.
        while (end < text.size() && end - i < kMacroSourcePiece) {
            if (text[end++] == '\n') break;
        }
        std::string line = PrepareMacroLine(std::string_view(text).substr(i, end - i));
        i = end;
        // Counts pieces from zero, including blank ones that store no line. MacroFinishedText adds
        // 1 for the reader.
        const int line_number = number++;
        ctx_->nCurLine.store(line_number, std::memory_order_relaxed);

        // An offset is kept rather than a pointer, because words_ may move in memory as it grows.
        const uint32_t start = static_cast<uint32_t>(words_.size());
        std::size_t pos = 0;
        uint32_t first = MT_END;
        bool is_first = true;
        std::string include_name;
        bool include_named = false;
        while (true) {
            int64_t value = 0;
            uint32_t t = NextMacroToken(line, pos, token_text, value);
            if (is_first) first = t;
            // The first token after $INCLUDE must be the string with the file name. Later tokens
            // on the line are read but have no effect.
            if (first == MT_DOLLAR_INCLUDE && !is_first && !include_named && t != MT_END) {
                if (t != MT_STRING) {
                    words_.resize(start);
                    return IDS_SYNTAX_ERROR;
                }
                include_name = token_text;
                include_named = true;
            }
            is_first = false;
            words_.push_back(t);
            if (IsNameToken(t)) {
                // A name gets one index for the whole program, and variables and labels share it:
                // the same number selects its entry in vars_ and in labels_.
                auto [it, fresh] = name_map_.try_emplace(token_text, static_cast<uint32_t>(vars_.size()));
                if (fresh) {
                    MacroVariable v;
                    v.name = token_text;
                    vars_.push_back(std::move(v));
                }
                words_.push_back(it->second);
            } else if (t == MT_STRING) {
                auto [it, fresh] = literal_map_.try_emplace(token_text, static_cast<uint32_t>(literals_.size()));
                if (fresh) literals_.push_back(token_text);
                words_.push_back(it->second);
            } else if (t == MT_INTEGER) {
                // An integer literal travels in one 32-bit word, which EvaluateOperand widens as
                // unsigned. 4294967295 therefore stays positive, and a negative number is a minus
                // sign applied to a literal.
                words_.push_back(static_cast<uint32_t>(value));
            }
            if (t == MT_END) break;
        }
        // A line without tokens leaves no entry in lines_, so running code never meets it, yet its
        // number has been counted.
        if (first == MT_END) {
            words_.resize(start);
            continue;
        }
        if (first == MT_DOLLAR_INCLUDE) {
            if (!include_named) {
                words_.resize(start);
                return IDS_SYNTAX_ERROR;
            }
            // Stored as an empty statement, so the line keeps its place for the debugger.
            words_.resize(start);
            words_.push_back(MT_END);
            lines_.push_back({file, line_number, start});
            std::string included = ctx_->host ? ctx_->host->MakeMacroPath(include_name) : include_name;
            // The included lines are appended right here, between this line and the next, so the
            // program becomes one flat list. When this fails, the current file stays on the
            // included one, where the error is.
            int r = LoadMacroSource(included, file_counter);
            if (r) return r;
            ctx_->SetCurFile(path);
            continue;
        }
        lines_.push_back({file, line_number, start});
    }
    return 0;
}

// Checks that each line starts with something that can begin a statement and records the labels.
// It runs over the whole program first, so GOTO can jump forward and a bad line start is reported
// before anything has run.
int CMacroInterpreter::ScanLabels() {
    labels_.assign(vars_.size(), -1);
    // In block_end_, -2 means not searched yet and -1 means searched without finding an end;
    // FindBlockEnd fills it on demand.
    block_end_.assign(lines_.size(), -2);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // The position is published for each line as it is checked, so an error below is reported
        // against the right place.
        ctx_->nCurLine.store(lines_[i].number, std::memory_order_relaxed);
        ctx_->SetCurFile(source_files_[lines_[i].file]);
        const uint32_t* p = LineTokens(static_cast<int>(i));
        uint32_t attr = MacroTokenAttributes(*p);
        if (!(attr & MTA_STATEMENT)) return IDS_SYNTAX_ERROR;
        if ((attr & MTA_ASSIGN) && *SkipToken(p) != MT_EQUAL) return IDS_SYNTAX_ERROR;
        if (*p == MT_NAME) {
            uint32_t next = p[2];
            if (next == MT_EQUAL || next == MT_LPAREN) continue;
            if (next != MT_COLON) return IDS_SYNTAX_ERROR;
            if (labels_[p[1]] >= 0) return IDS_DUPLICATE_LABEL;
            // The stored value is the line after the label. For a label on the last line that is
            // one past the end, which NextLine treats as the end of the program.
            labels_[p[1]] = static_cast<int>(i + 1);
        }
    }
    ctx_->nLine.store(0, std::memory_order_relaxed);
    return 0;
}

// ---- running --------------------------------------------------------------------------------------

const uint32_t* CMacroInterpreter::NextLine() {
    int n = ctx_->nLine.load(std::memory_order_relaxed);
    if (n < 0 || n >= static_cast<int>(lines_.size())) return nullptr;
    const Line& line = lines_[n];
    // The cursor moves on before the statement runs. Hence a jump is just a store to nLine, GOSUB
    // can push nLine as its return place, and a block finds its own opening line at nLine - 1.
    ctx_->nLine.store(n + 1, std::memory_order_relaxed);
    ctx_->nCurLine.store(line.number, std::memory_order_relaxed);
    // The file name is published just when the file changes, not on each line.
    if (line.file != published_file_) {
        published_file_ = line.file;
        ctx_->SetCurFile(source_files_[line.file]);
    }
    return words_.data() + line.start;
}

// On false nLine is untouched and execution goes on where it was. name is an index into vars_, not
// a line.
bool CMacroInterpreter::JumpToLabel(int name) {
    if (name < 0 || name >= static_cast<int>(labels_.size()) || labels_[name] < 0) return false;
    ctx_->nLine.store(labels_[name], std::memory_order_relaxed);
    return true;
}

int CMacroInterpreter::RunMacro() {
    int result;
    try {
        int counter = 0;
        result = LoadMacroSource(ctx_->szPath, counter);
        // The maps serve loading alone: the words now hold indices. Looking a variable up by name
        // afterwards means searching vars_.
        literal_map_.clear();
        name_map_.clear();
        ctx_->nLine.store(0, std::memory_order_relaxed);
        if (result == 0) result = ScanLabels();
        if (result == 0) result = ExecuteProgram();
    } catch (const std::exception&) {
        // Out of memory, above all: the run ends as the program's failed run.
        result = IDS_MACRO_FAILED;
    }
    return result;
}

int CMacroInterpreter::ExecuteProgram() {
    // When ScanLabels has not run for this program, each label counts as unknown and each block
    // end as not searched, instead of indexing tables of the wrong size.
    if (labels_.size() != vars_.size()) labels_.assign(vars_.size(), -1);
    if (block_end_.size() != lines_.size()) block_end_.assign(lines_.size(), -2);
    ctx_->nLine.store(0, std::memory_order_relaxed);
    CloseAllChannels();
    CloseAllDde();
    dir_ = MacroDirSearch{};
    int r;
    while (true) {
        const uint32_t* p = NextLine();
        // Running off the end finishes the macro like END, unless a pending jump is waiting to set
        // the cursor again.
        if (!p) {
            if (TakePendingJump()) continue;
            r = MR_END;
            break;
        }
        r = ExecuteMacroStatement(p);
        // The order of the codes matters here: anything below MR_END lets the loop go on at
        // whatever line nLine now holds, while MR_END and above stop the run.
        if (r >= MR_END) break;
    }
    // The run's files and conversations end with it.
    CloseAllChannels();
    CloseAllDde();
    // An EXIT that arrives here passed through no matching loop, so it becomes an error for the
    // user.
    if (r == MR_EXIT_DO) r = IDS_EXIT_DO_OUTSIDE;
    if (r == MR_EXIT_FOR) r = IDS_EXIT_FOR_OUTSIDE;
    RestorePushedSettings();
    return r;
}

// Called before each statement, and by the loops at their LOOP, NEXT and WEND lines, which they
// consume themselves. Without those calls an empty loop could not be aborted or stepped. A nonzero
// answer must be returned at once, because the cursor may have moved or the run is over.
int CMacroInterpreter::CheckMacroBreak() {
    // A limit of 0 means none. With a limit of 3 the first three checks pass and the fourth
    // aborts.
    if (ctx_->step_limit && ++steps_ > ctx_->step_limit) return IDS_MACRO_ABORTED;
    if (TakePendingJump()) return MR_JUMP;
    int state = ctx_->nDebugState.load();
    if (state == MDS_RUN && published_file_ >= 0 &&
        ctx_->IsBreakPoint(source_files_[published_file_], ctx_->nCurLine.load(std::memory_order_relaxed))) {
        // Exchanged rather than stored, so a state set by another thread in the meantime is not
        // overwritten. It is read again because either side may have won.
        ctx_->nDebugState.compare_exchange_strong(state, MDS_BREAK);
        state = ctx_->nDebugState.load();
    }
    if (state != MDS_RUN) {
        SendMacroRequest(MRQ_UPDATE_TITLE, 0);
        SendMacroRequest(MRQ_ENTER_BREAK, 0);
        int expected = MDS_BREAK;
        // MDS_BREAK becomes MDS_PAUSED. A run that stops after a step keeps MDS_STEPPED, as the
        // exchange then does nothing.
        ctx_->nDebugState.compare_exchange_strong(expected, MDS_PAUSED);
        // A stopped run makes no room in its buffer: the receive side must not wait for it.
        ctx_->bStopped.store(true);
        // Set after the flag, so a waiter that wakes up finds bStopped already true.
        ctx_->hSpaceEvent.Set();
        while (true) {
            // Reset before the watches and the test: a Run, Step or new watch that comes after the
            // reset sets the event again, and one that came before it is seen by them.
            ctx_->hResumeEvent.Reset();
            EvaluateWatches();
            SendMacroRequest(MRQ_REFRESH_WATCH, 0);
            int s = ctx_->nDebugState.load();
            if (s == MDS_RUN || s == MDS_STEP || ctx_->bAbort.load()) break;
            ctx_->hResumeEvent.Wait();
        }
        ctx_->bStopped.store(false);
        SendMacroRequest(MRQ_LEAVE_BREAK, 0);
        SendMacroRequest(MRQ_UPDATE_TITLE, 0);
        if (ctx_->bAbort.load()) return IDS_MACRO_ABORTED;
        expected = MDS_STEP;
        // One step works by leaving MDS_STEPPED behind: this statement runs, and the next check
        // sees a state other than MDS_RUN and stops again. A Run or Break that came in meanwhile
        // is kept.
        ctx_->nDebugState.compare_exchange_strong(expected, MDS_STEPPED);
    }
    if (ctx_->pDoc.load() != nullptr) {
        bool connected = ctx_->bConnected.load();
        // Reacts to the change from connected to disconnected, not to being disconnected. A live
        // line arms it and the drop fires it once; it needs a new connection before it can fire
        // again. With no label set the drop just disarms it, so an ON HANGUP given afterwards does
        // not fire for that drop.
        if (hangup_armed_ && !connected && on_hangup_label_ >= 0) {
            hangup_armed_ = false;
            if (JumpToLabel(on_hangup_label_)) return MR_JUMP;
        } else {
            hangup_armed_ = connected;
        }
    }
    return ctx_->bAbort.load() ? IDS_MACRO_ABORTED : 0;
}

// ELSE counts as an end because the THEN part of a one-line IF stops there.
bool CMacroInterpreter::StatementEnds(const uint32_t* p) const { return *p == MT_END || *p == kw::ELSE; }

// Lets a block's own loop run a subroutine it called. After GOSUB the cursor is in the subroutine
// and the block goes on reading lines from there with depth 1; RETURN brings the cursor back and
// depth to 0. A RETURN at depth 0 belongs to a GOSUB outside, so the block ends and passes it on.
// Other codes also end the block, so a GOTO leaves it even when the label lies inside.
int CMacroInterpreter::ExecuteNestedStatement(int& depth, const uint32_t* p) {
    int r = ExecuteMacroStatement(p);
    if (r == MR_GOSUB) {
        ++depth;
        return 0;
    }
    if (r == MR_RETURN) {
        --depth;
        return depth >= 0 ? 0 : MR_RETURN;
    }
    return r;
}

// Expects p at the first word of a statement: a line start, or the place after THEN or ELSE. A
// result of 0 means go on with the line in nLine.
int CMacroInterpreter::ExecuteMacroStatement(const uint32_t* p) {
    int r = CheckMacroBreak();
    if (r) return r;
    const uint32_t t = *p;
    const uint32_t attr = MacroTokenAttributes(t);
    if (!(attr & MTA_STATEMENT)) return IDS_SYNTAX_ERROR;
    const uint32_t* q = SkipToken(p);
    // Keywords with this attribute are assigned to, so the equal sign is checked and stepped over
    // here and their handlers start at the value.
    if (attr & MTA_ASSIGN) {
        if (*q != MT_EQUAL) return IDS_SYNTAX_ERROR;
        ++q;
    }
    if ((attr & MTA_TERMINAL) && ctx_->pDoc.load() == nullptr) return IDS_NO_TERMINAL;
    if (attr & MTA_SYNC) SendMacroRequest(MRQ_SET_MODIFIED, 0);

    if (t == MT_END || t == kw::DOEVENTS) return 0;
    // Reaching a label does nothing, and it must stand alone on its line.
    if (t == MT_NAME && p[2] == MT_COLON) return p[3] == MT_END ? 0 : IDS_SYNTAX_ERROR;
    if (IsNameToken(t)) return DoAssign(p);
    if (t == kw::LET) return DoAssign(q);
    if (t == kw::PRINT) return DoPrint(q);
    if (t == kw::IF) return DoIf(q);
    if (t == kw::SELECT) return DoSelect(q);
    if (t == kw::DO) return DoLoop(q);
    if (t == kw::FOR) return DoFor(q);
    if (t == kw::WHILE) return DoWhile(q);
    if (t == kw::DIM) return DoDim(q);
    if (t == kw::ON) return DoOn(q);
    if (t == kw::OPTION) return DoOption(q);
    if (t == kw::GOTO || t == kw::GOSUB) {
        // A GOTO or GOSUB without a target does nothing.
        if (*q == MT_END) return 0;
        if (*q != MT_NAME) return IDS_SYNTAX_ERROR;
        int name = static_cast<int>(q[1]);
        if (name >= static_cast<int>(labels_.size()) || labels_[name] < 0) return IDS_LABEL_NOT_FOUND;
        if (t == kw::GOSUB) {
            if (gosub_.size() >= kMacroMaxGosubDepth) return IDS_MACRO_FAILED;
            // The return place is the next line, so whatever follows a GOSUB on its own line is
            // not resumed.
            gosub_.push_back(ctx_->nLine.load(std::memory_order_relaxed));
        }
        JumpToLabel(name);
        return t == kw::GOSUB ? MR_GOSUB : MR_JUMP;
    }
    if (t == kw::RETURN) {
        if (gosub_.empty()) return IDS_NO_GOSUB;
        ctx_->nLine.store(gosub_.back(), std::memory_order_relaxed);
        gosub_.pop_back();
        return MR_RETURN;
    }
    // DoIf and the SELECT code consume their own END lines, so an END IF or END SELECT seen here
    // has no open block. END followed by anything else stops the macro.
    if (t == kw::END) {
        if (*q == kw::IF) return IDS_UNEXPECTED_END_IF;
        if (*q == kw::SELECT) return IDS_UNEXPECTED_END_SELECT;
        return MR_END;
    }
    if (t == kw::STOP) {
        ctx_->bAbort.store(true);
        return IDS_MACRO_ABORTED;
    }
    if (t == kw::BREAK) return MR_BREAK;
    if (t == kw::EXIT) {
        if (*q == kw::DO) return MR_EXIT_DO;
        if (*q == kw::FOR) return MR_EXIT_FOR;
        return IDS_SYNTAX_ERROR;
    }
    if (t == kw::APPEXIT) {
        SendMacroRequest(MRQ_APP_EXIT, 0);
        return 0;
    }
    // Like the closing words after this, these are taken by the block that owns them and arrive
    // here only when none is running, for instance after a GOTO has left the block and then meets
    // its LOOP.
    if (t == kw::ELSE || t == kw::LOOP || t == kw::NEXT) return IDS_SYNTAX_ERROR;
    if (t == kw::CASE) return IDS_UNEXPECTED_CASE;
    if (t == kw::WEND) return IDS_UNEXPECTED_WEND;
    // Each family answers a not-mine code for keywords it does not know, and the first that knows
    // one decides. File and system statements are not even asked when world_access is off, so they
    // end as a failed run.
    if (int handled = ReceiveStatement(t, q); handled != kNotMine) return handled;
    if (int handled = TerminalStatement(t, q); handled != kNotMine) return handled;
    r = ctx_->world_access ? ExecuteFileStatement(t, q) : kMacroNotMine;
    if (r == kMacroNotMine && ctx_->world_access) r = ExecuteSystemStatement(t, q);
    if (r != kMacroNotMine) return r;
    // The statements of the terminal, the line, files, channels and dialogs are not in this build:
    // a macro that uses one stops as a failed run rather than going on as if it had worked.
    return IDS_MACRO_FAILED;
}

// ---- expressions ----------------------------------------------------------------------------------

int CMacroInterpreter::ElementIndex(const uint32_t*& p, const MacroVariable& v, int64_t& slot) {
    ++p;  // "("
    MacroValue index;
    int r = EvaluateExpression(p, index, 1);
    if (r) return r;
    if (index.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
    ++p;
    // An untyped array owns no storage, so each index into it is out of range.
    if (v.type == MVT_ANY || index.value < v.lower || index.value > v.upper) return IDS_INDEX_OUT_OF_RANGE;
    // Arrays of one type share one vector, and base is where this one starts. With bounds 5 to 9
    // and base 100, index 7 gives slot 102.
    slot = v.base + (index.value - v.lower);
    return 0;
}

int CMacroInterpreter::ReadVariable(const uint32_t*& p, MacroValue& out) {
    const uint32_t t = p[0];
    const MacroVariable& v = vars_[p[1]];
    p += 2;
    // A type suffix must agree with the type the variable has. One not yet assigned passes here
    // with type MVT_NONE, and EvaluateExpression refuses it as soon as an operator follows.
    if (t == MT_INT_NAME && v.type != MVT_NONE && v.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    if (t == MT_STR_NAME && v.type != MVT_NONE && v.type != MVT_STRING) return IDS_TYPE_MISMATCH;
    if (v.is_array) {
        if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
        int64_t slot = 0;
        int r = ElementIndex(p, v, slot);
        if (r) return r;
        out.type = v.type;
        if (v.type == MVT_STRING) {
            out.text = elem_strings_[slot];
        } else {
            out.value = v.type == MVT_INTEGER ? elem_ints_[slot] : elem_dates_[slot];
        }
        return 0;
    }
    if (*p == MT_LPAREN) return IDS_SYNTAX_ERROR;
    out.type = v.type;
    out.value = v.value;
    if (v.type == MVT_STRING || v.type == MVT_NONE) out.text = v.text;
    return 0;
}

int CMacroInterpreter::CallFunction(const uint32_t*& p, MacroValue& out) {
    const uint32_t t = *p;
    const uint32_t attr = MacroTokenAttributes(t);
    if (!(attr & MTA_FUNCTION)) return IDS_SYNTAX_ERROR;
    {
        // The receive and terminal families read their own parentheses and arguments.
        const uint32_t* q = p + 1;
        // The families work on the copy q, so p has not moved when neither takes the function.
        int handled = ReceiveFunction(t, q, out);
        if (handled == kNotMine) handled = TerminalFunction(t, q, out);
        if (handled != kNotMine) {
            p = q;
            return handled;
        }
    }
    if ((attr & MTA_TERMINAL) && ctx_->pDoc.load() == nullptr) return IDS_NO_TERMINAL;
    ++p;
    // The result type comes from the keyword's attributes and is set before the call, leaving the
    // families to fill in the value or text.
    out.type = static_cast<int>(attr & MTA_KIND);
    out.value = 0;
    out.text.clear();
    // A property may be followed by an empty pair of parentheses; a function's arguments stand in one.
    const bool parenthesised = !(attr & MTA_PROPERTY);
    if (parenthesised) {
        if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
        ++p;
    } else if (*p == MT_LPAREN && p[1] == MT_RPAREN) {
        p += 2;
    }
    int r = CallStringFunction(t, p, out);
    if (r == kMacroNotMine) r = CallDateFunction(t, p, out);
    if (r == kMacroNotMine && ctx_->world_access) r = CallFileFunction(t, p, out);
    if (r == kMacroNotMine && ctx_->world_access) r = CallSystemFunction(t, p, out);
    // A function whose family is not in this build fails the run rather than answer something.
    if (r == kMacroNotMine) return IDS_MACRO_FAILED;
    if (r) return r;
    if (parenthesised) {
        if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
        ++p;
    }
    return 0;
}

// On success p stands after the operand, except when there is none: then the type is MVT_ANY and p
// has not moved. Callers use that to tell a missing operand from a value.
int CMacroInterpreter::EvaluateOperand(const uint32_t*& p, MacroValue& out) {
    const uint32_t t = *p;
    out.type = MVT_ANY;
    out.value = 0;
    out.text.clear();
    if (t == MT_END || t == MT_RPAREN || t == kw::ELSE || t == kw::THEN) return 0;
    switch (t) {
        case MT_LPAREN: {
            ++p;
            int r = EvaluateExpression(p, out, 1);
            if (r) return r;
            if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
            ++p;
            return 0;
        }
        // The minus applies to one operand, so -A + B is (-A) + B. A second minus directly after
        // it is not in the allowed list, which makes --1 a syntax error.
        case MT_MINUS: {
            ++p;
            const uint32_t n = *p;
            if (n == MT_STRING || n == MT_STR_NAME) return IDS_TYPE_MISMATCH;
            bool allowed = n == MT_INT_NAME || n == MT_NAME || n == MT_INTEGER || n == MT_LPAREN ||
                           (MacroTokenAttributes(n) & MTA_FUNCTION);
            if (!allowed) return IDS_SYNTAX_ERROR;
            int r = EvaluateOperand(p, out);
            if (r) return r;
            if (out.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
            out.value = Wrap(0 - static_cast<uint64_t>(out.value));
            return 0;
        }
        case MT_STRING:
            out.type = MVT_STRING;
            out.text = literals_[p[1]];
            p += 2;
            return 0;
        case MT_INTEGER:
            out.type = MVT_INTEGER;
            out.value = p[1];
            p += 2;
            return 0;
        case MT_NAME:
        case MT_INT_NAME:
        case MT_STR_NAME:
            return ReadVariable(p, out);
        default:
            break;
    }
    if (t == kw::NOT) {
        ++p;
        // Level 18 takes in comparisons but stops before AND: NOT A = 1 AND B reads as (NOT (A =
        // 1)) AND B.
        int r = EvaluateExpression(p, out, 18);
        if (r) return r;
        if (out.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
        // The complement is bitwise. It swaps -1 and 0, but NOT 1 is -2, which still counts as
        // true.
        out.value = ~out.value;
        return 0;
    }
    if (t >= MT_KEYWORD_FIRST && t <= MT_KEYWORD_LAST) return CallFunction(p, out);
    return IDS_SYNTAX_ERROR;
}

// Precedence climbing: reads an operand, then applies operators of at least the level lowest. In 2
// + 3 * 4 - 1 the plus reads its right side at level 32, which takes 3 * 4 but stops at the minus,
// giving 14 and then 13. Asking for prec + 1 makes equal operators group to the left, so 10 - 4 -
// 3 is 3.
int CMacroInterpreter::EvaluateExpression(const uint32_t*& p, MacroValue& out, int lowest) {
    int r = EvaluateOperand(p, out);
    if (r) return r;
    MacroValue rhs;
    while (true) {
        const uint32_t op = *p;
        const int prec = Precedence(op);
        if (prec == 0 || prec < lowest) return 0;
        // An operator needs a left value: a missing operand or an unassigned variable ends here.
        if (out.type == MVT_NONE || out.type == MVT_ANY) return IDS_SYNTAX_ERROR;
        ++p;
        if (out.type == MVT_STRING) {
            if (*p == MT_INTEGER || *p == MT_INT_NAME) return IDS_TYPE_MISMATCH;
            r = EvaluateExpression(p, rhs, prec + 1);
            if (r) return r;
            if (rhs.type != MVT_STRING) return IDS_TYPE_MISMATCH;
            if (op == MT_PLUS || op == MT_AMPERSAND) {
                // Tested before appending, so a string doubled in a loop ends the run instead of
                // exhausting memory.
                if (out.text.size() + rhs.text.size() > kMacroMaxStringBytes) return IDS_MACRO_FAILED;
                out.text += rhs.text;
            } else if (IsComparison(op)) {
                bool holds = Compared(op, CompareStrings(out.text, rhs.text, compare_text_));
                out.type = MVT_INTEGER;
                // True is -1, all bits set, so the bitwise AND, OR and NOT also work as logical
                // operators on comparison results.
                out.value = holds ? -1 : 0;
                out.text.clear();
            } else {
                return IDS_TYPE_MISMATCH;
            }
            continue;
        }
        r = EvaluateExpression(p, rhs, prec + 1);
        if (r) return r;
        if (rhs.type != MVT_INTEGER && rhs.type != MVT_DATE) return IDS_TYPE_MISMATCH;
        // Copied first, because out.value is also where the result is written.
        const int64_t a = out.value, b = rhs.value;
        if (op == MT_PLUS || op == MT_MINUS) {
            // The type of the left side stays: a date plus 60 is a date one minute later, while 60
            // plus a date is an integer.
            out.value = op == MT_PLUS ? Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b))
                                      : Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
            continue;
        }
        if (IsComparison(op)) {
            out.type = MVT_INTEGER;
            out.value = Compared(op, a < b ? -1 : (a > b ? 1 : 0)) ? -1 : 0;
            continue;
        }
        if (op == MT_AMPERSAND || out.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
        switch (op) {
            case MT_STAR: out.value = Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); break;
            case MT_SLASH:
            case MT_BACKSLASH:
                r = MacroDivide(a, b, out.value);
                if (r) return r;
                break;
            default:
                if (op == kw::MOD) {
                    r = MacroModulo(a, b, out.value);
                    if (r) return r;
                } else if (op == kw::AND) {
                    out.value = a & b;
                } else if (op == kw::OR) {
                    out.value = a | b;
                } else {
                    // XOR is the one operator left: Precedence gave it a level and the others have
                    // been handled.
                    out.value = a ^ b;
                }
        }
        out.type = MVT_INTEGER;
    }
}

// Any nonzero integer holds; a string or date is a type mismatch. p stops after the expression,
// and the caller checks what follows.
int CMacroInterpreter::ReadCondition(const uint32_t*& p, bool& holds) {
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    if (v.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    holds = v.value != 0;
    return 0;
}

// Evaluates a loaded line as one expression, without running the program. The whole line must be
// used up, so anything left over is a syntax error.
int CMacroInterpreter::EvaluateLine(int index, MacroValue& out) {
    if (index < 0 || index >= LineCount()) return IDS_SYNTAX_ERROR;
    if (labels_.size() != vars_.size()) labels_.assign(vars_.size(), -1);
    const uint32_t* p = LineTokens(index);
    try {
        int r = EvaluateExpression(p, out, 1);
        if (r) return r;
    } catch (const std::bad_alloc&) {
        return IDS_MACRO_FAILED;
    }
    return *p == MT_END ? 0 : IDS_SYNTAX_ERROR;
}

namespace {
bool ListEnds(uint32_t t) { return t == MT_END || t == MT_RPAREN || t == kw::ELSE; }
}  // namespace

// shape has one letter per argument: i for integer, s for string, any other for date, with a
// capital marking it optional. "sI" accepts one string, a string and a trailing comma, or a string
// and an integer. The closing parenthesis is left for the caller, and an omitted argument stays a
// fresh MacroValue.
int CMacroInterpreter::ReadArguments(const uint32_t*& p, std::string_view shape, MacroValue* out) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char want = static_cast<char>(shape[i] | 0x20);
        const bool optional = shape[i] >= 'A' && shape[i] <= 'Z';
        out[i] = MacroValue{};
        if (i > 0) {
            if (ListEnds(*p)) {
                if (!optional) return IDS_SYNTAX_ERROR;
                continue;
            }
            if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
            ++p;
        }
        if (*p == MT_COMMA || ListEnds(*p)) {
            if (!optional) return IDS_SYNTAX_ERROR;
            continue;
        }
        int r = EvaluateExpression(p, out[i], 1);
        if (r) return r;
        const int kind = want == 'i' ? MVT_INTEGER : want == 's' ? MVT_STRING : MVT_DATE;
        if (out[i].type != kind) return IDS_TYPE_MISMATCH;
        // -1 is the value mktime uses for failure, so it is not accepted as a date.
        if (kind == MVT_DATE && out[i].value == -1) return IDS_ARG_OUT_OF_RANGE;
    }
    return ListEnds(*p) ? 0 : IDS_SYNTAX_ERROR;
}

// Unlike ReadArguments, this reads a single value that must end the list, and a wrong type is a
// syntax error here. out changes only on success; ReadString and ReadDate keep the same rules.
int CMacroInterpreter::ReadInteger(const uint32_t*& p, int64_t& out) {
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    if (v.type != MVT_INTEGER || !ListEnds(*p)) return IDS_SYNTAX_ERROR;
    out = v.value;
    return 0;
}

int CMacroInterpreter::ReadString(const uint32_t*& p, std::string& out) {
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    if (v.type != MVT_STRING || !ListEnds(*p)) return IDS_SYNTAX_ERROR;
    out = std::move(v.text);
    return 0;
}

int CMacroInterpreter::ReadDate(const uint32_t*& p, int64_t& out) {
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    if (v.type != MVT_DATE || !ListEnds(*p)) return IDS_SYNTAX_ERROR;
    if (v.value == -1) return IDS_ARG_OUT_OF_RANGE;
    out = v.value;
    return 0;
}

// ---- variables ------------------------------------------------------------------------------------

int CMacroInterpreter::DoAssign(const uint32_t* p) {
    const uint32_t t = *p;
    if (!IsNameToken(t)) return IDS_SYNTAX_ERROR;
    MacroVariable& v = vars_[p[1]];
    p += 2;
    if (t == MT_INT_NAME && v.type != MVT_NONE && v.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    if (t == MT_STR_NAME && v.type != MVT_NONE && v.type != MVT_STRING) return IDS_TYPE_MISMATCH;
    // The element is settled before the right side is evaluated, so a bad index fails first.
    int64_t slot = -1;
    if (v.is_array) {
        if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
        if (v.type == MVT_ANY) return IDS_TYPE_MISMATCH;  // an untyped array holds no element
        int r = ElementIndex(p, v, slot);
        if (r) return r;
    } else if (*p == MT_LPAREN) {
        return IDS_SYNTAX_ERROR;
    }
    if (*p != MT_EQUAL) return IDS_SYNTAX_ERROR;
    ++p;
    MacroValue value;
    int r = EvaluateExpression(p, value, 1);
    if (r) return r;
    if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
    if (value.type == MVT_NONE || value.type == MVT_ANY) return IDS_SYNTAX_ERROR;
    if (t == MT_INT_NAME && value.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    if (t == MT_STR_NAME && value.type != MVT_STRING) return IDS_TYPE_MISMATCH;
    // The first assignment fixes the type of a plain variable, and later ones must match it. Array
    // elements must match the type given by DIM.
    if (v.is_array ? v.type != value.type : (v.type != MVT_NONE && v.type != value.type))
        return IDS_TYPE_MISMATCH;
    if (value.type == MVT_STRING) {
        std::string& held = v.is_array ? elem_strings_[slot] : v.text;
        // The old text is taken off before the new one is added. With 100 bytes held in total,
        // replacing 10 bytes by 4 counts 94, so overwriting one variable again and again does not
        // use up the limit.
        if (held_string_bytes_ - held.size() + value.text.size() > kMacroMaxHeldStringBytes) return IDS_MACRO_FAILED;
        held_string_bytes_ = held_string_bytes_ - held.size() + value.text.size();
        held.swap(value.text);
    } else if (v.is_array) {
        (v.type == MVT_INTEGER ? elem_ints_ : elem_dates_)[slot] = value.value;
    } else {
        v.value = value.value;
    }
    v.type = value.type;
    return 0;
}

int CMacroInterpreter::DoDim(const uint32_t* p) {
    const uint32_t t = *p;
    if (!IsNameToken(t)) return IDS_SYNTAX_ERROR;
    MacroVariable& v = vars_[p[1]];
    p += 2;
    int type = t == MT_INT_NAME ? MVT_INTEGER : t == MT_STR_NAME ? MVT_STRING : MVT_ANY;
    const int suffix_type = type;
    // An assignment also gives a variable a type, so DIM after A = 1 is refused just like a second
    // DIM.
    if (v.type != MVT_NONE) return IDS_DUPLICATE_DECLARATION;
    bool array = false;
    int64_t lower = 0, upper = 0;
    if (*p == MT_LPAREN) {
        ++p;
        MacroValue a;
        int r = EvaluateExpression(p, a, 1);
        if (r) return r;
        if (a.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
        // A single number is the upper bound and the lower is 0, so DIM A(5) has six elements, 0
        // to 5. With TO the number just read becomes the lower bound: A(2 TO 5) has four.
        upper = a.value;
        if (*p == kw::TO) {
            ++p;
            MacroValue b;
            r = EvaluateExpression(p, b, 1);
            if (r) return r;
            if (b.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
            lower = a.value;
            upper = b.value;
        }
        if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
        ++p;
        array = true;
    }
    if (*p == kw::AS) {
        ++p;
        int declared = MVT_ANY;
        if (*p == kw::INTEGER || *p == kw::LONG)
            declared = MVT_INTEGER;
        else if (*p == kw::STRING)
            declared = MVT_STRING;
        else if (*p == kw::TIME)
            declared = MVT_DATE;
        if (declared == MVT_ANY) {
            // A word after AS that names no known type passes if the suffix already gives the
            // type; without a suffix it is an error.
            if (suffix_type == MVT_ANY || *p == MT_END) return IDS_SYNTAX_ERROR;
        } else if (suffix_type != MVT_ANY && suffix_type != declared) {
            return IDS_TYPE_MISMATCH;
        } else {
            type = declared;
        }
        p = SkipToken(p);
    }
    if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
    if (!array) {
        if (type == MVT_ANY) return IDS_SYNTAX_ERROR;
        v.type = type;
        v.value = 0;
        v.text.clear();
        return 0;
    }
    v.is_array = 1;
    v.type = type;
    v.lower = lower;
    v.upper = upper;
    // An array without a type is declared but gets no storage, and later assignments to its
    // elements are refused.
    if (type == MVT_ANY) return 0;
    int64_t count = 0;
    if (upper >= lower) {
        // The cap covers all three element vectors together. With a cap of 10 and 4 in use, a span
        // of 5 means six elements and just fits, while a span of 6 is refused. An upper bound
        // below the lower gives an array with no elements.
        const int64_t used = static_cast<int64_t>(elem_strings_.size() + elem_ints_.size() + elem_dates_.size());
        int64_t span = 0;
        // All arrays together stay below the element cap (a larger one is the run's out-of-memory).
        if (__builtin_sub_overflow(upper, lower, &span) || span >= kMacroMaxElements - used)
            return IDS_MACRO_FAILED;
        count = span + 1;
    }
    if (type == MVT_STRING) {
        // New elements go at the end, so the base of each earlier array stays valid.
        v.base = static_cast<int64_t>(elem_strings_.size());
        elem_strings_.resize(elem_strings_.size() + count);
    } else if (type == MVT_INTEGER) {
        v.base = static_cast<int64_t>(elem_ints_.size());
        elem_ints_.resize(elem_ints_.size() + count, 0);
    } else {
        v.base = static_cast<int64_t>(elem_dates_.size());
        elem_dates_.resize(elem_dates_.size() + count, 0);
    }
    return 0;
}

void CMacroInterpreter::EvaluateWatches() {
    // The context walks its watches and calls back for each name. This runs on the macro's own
    // thread while it is stopped, so the variables cannot change under the lookup.
    ctx_->EvaluateWatches([this](const std::string& name, std::string& text, int64_t& value) {
        // Upper case as the names are stored; the trail bytes of double-byte characters stay as they are.
        std::string upper = name;
        for (std::size_t i = 0; i < upper.size(); i += platform::codepage::CharLength(upper, i)) {
            const auto b = static_cast<uint8_t>(upper[i]);
            if (b >= 'a' && b <= 'z') upper[i] = static_cast<char>(b - 'a' + 'A');
        }
        return LookupWatchVariable(upper, text, value);
    });
}

// Answers 0 for a malformed name or an index out of range, MVT_ANY for an unknown name or an array
// without an index, and otherwise the variable's type. In "A$(3)" the base is A, the suffix is
// dropped and 3 is the index; the index must be a plain number, so "A(I)" is refused.
int CMacroInterpreter::LookupWatchVariable(std::string_view name, std::string& text, int64_t& value) const {
    if (name.empty() || !((name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_')) return 0;
    std::size_t end = 0;
    while (end < name.size() && IsMacroNameChar(static_cast<uint8_t>(name[end]))) ++end;
    std::string_view base = name.substr(0, end);
    std::string_view rest = name.substr(end);
    if (!rest.empty() && (rest[0] == '$' || rest[0] == '%' || rest[0] == '&')) rest.remove_prefix(1);
    bool indexed = false;
    int64_t index = 0;
    if (!rest.empty()) {
        if (rest.front() != '(' || rest.back() != ')' || rest.size() < 3) return 0;
        std::string_view digits = rest.substr(1, rest.size() - 2);
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return 0;
        indexed = true;
    }
    const MacroVariable* found = nullptr;
    // A linear search, since the name map is emptied after loading; it runs just while the macro
    // is stopped.
    for (const MacroVariable& v : vars_) {
        if (v.name == base) {
            found = &v;
            break;
        }
    }
    if (!found) return MVT_ANY;
    if (found->is_array && !indexed) return MVT_ANY;
    if (!found->is_array && indexed) return 0;
    if (found->is_array) {
        if (found->type == MVT_ANY || index < found->lower || index > found->upper) return 0;
        int64_t slot = found->base + (index - found->lower);
        if (found->type == MVT_STRING)
            text = elem_strings_[slot];
        else
            value = found->type == MVT_INTEGER ? elem_ints_[slot] : elem_dates_[slot];
        return found->type;
    }
    text = found->text;
    value = found->value;
    return found->type;
}

// ---- output ---------------------------------------------------------------------------------------

int CMacroInterpreter::FormatPrintItems(const uint32_t*& p, int64_t& column, std::string& out, bool& separated) {
    // Ends up true when the last thing read was a semicolon or comma, which tells DoPrint to leave
    // out the line end.
    separated = false;
    MacroValue v;
    while (!StatementEnds(p)) {
        const uint32_t t = *p;
        if (t == MT_SEMICOLON) {
            ++p;
            separated = true;
            continue;
        }
        if (t == MT_COMMA) {
            ++p;
            // Print zones are 14 columns wide and a comma moves to the next one: column 0 and
            // column 13 both go to 14, and column 14 goes to 28.
            int64_t next = (column / 14 + 1) * 14;
            out.append(static_cast<std::size_t>(next - column), ' ');
            column = next;
            separated = true;
            continue;
        }
        separated = false;
        if (t == kw::SPC || t == kw::TAB) {
            ++p;
            if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
            ++p;
            int r = EvaluateExpression(p, v, 1);
            if (r) return r;
            if (v.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
            if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
            ++p;
            int64_t n = std::clamp<int64_t>(v.value, 0, 255);
            if (t == kw::SPC) {
                out.append(static_cast<std::size_t>(n), ' ');
            } else if (column < n) {
                out.append(static_cast<std::size_t>(n - column), ' ');
                column = n;
            }
            continue;
        }
        const uint32_t* before = p;
        int r = EvaluateExpression(p, v, 1);
        if (r) return r;
        // EvaluateExpression succeeds without moving when a token such as ")" cannot start a
        // value. Without this test the loop would stay on that token forever.
        if (p == before) return IDS_SYNTAX_ERROR;
        const std::size_t size = out.size();
        if (v.type == MVT_INTEGER) {
            // The space stands where a minus sign would be, so 5 prints as " 5" and -5 as "-5".
            if (v.value >= 0) out.push_back(' ');
            AppendInteger(out, v.value);
        } else if (v.type == MVT_DATE) {
            out += MacroDateText(v.value);
        } else if (v.type == MVT_STRING) {
            out += v.text;
        }
        if (out.size() > kMacroMaxStringBytes) return IDS_MACRO_FAILED;
        // The column advances by bytes, so a double-byte character counts as two.
        column += static_cast<int64_t>(out.size() - size);
    }
    return 0;
}

int CMacroInterpreter::DoPrint(const uint32_t* p, int request) {
    // PRINT # writes to a file channel; SEND has none.
    if (request == MRQ_PRINT && *p == MT_HASH) return DoPrintChannel(p + 1);
    std::string& out = print_buffer_;
    out.clear();
    // Starts from the terminal's real column, so TAB and comma zones line up with what earlier
    // output left on the line.
    int64_t column = ctx_->host ? ctx_->host->TerminalColumn() : 0;
    bool separated = false;
    int r = FormatPrintItems(p, column, out, separated);
    if (r) return r;
    if (!separated) out.push_back('\r');
    // One request carries at most 255 bytes: a longer text goes in pieces that end on whole characters.
    std::size_t i = 0;
    while (i < out.size()) {
        std::size_t end = i;
        while (end < out.size()) {
            std::size_t n = CharLength(out, end);
            // If the last byte that fits is the first half of a double-byte character, the piece
            // ends one byte earlier, at 254, and the character opens the next piece. When a
            // request fails, earlier pieces have already gone out.
            if (end + n - i > kMacroRequestTextMax) break;
            end += n;
        }
        r = SendMacroRequestString(request, std::string_view(out).substr(i, end - i));
        if (r) return r;
        i = end;
    }
    return 0;
}

// ---- blocks ---------------------------------------------------------------------------------------

namespace {

enum BlockKind { kBlockIf, kBlockDo, kBlockFor, kBlockWhile, kBlockSelect };

// A block IF is one whose last token is THEN. Walking by token keeps an operand word that happens
// to equal THEN's number from being mistaken for it.
bool IsBlockIf(const uint32_t* p) {
    if (*p != kw::IF) return false;
    uint32_t last = MT_END;
    for (; *p != MT_END; p = SkipToken(p)) last = *p;
    return last == kw::THEN;
}

bool Opens(BlockKind kind, const uint32_t* p) {
    switch (kind) {
        case kBlockIf: return IsBlockIf(p);
        case kBlockDo: return *p == kw::DO;
        case kBlockFor: return *p == kw::FOR;
        case kBlockWhile: return *p == kw::WHILE;
        default: return *p == kw::SELECT;
    }
}

bool Closes(BlockKind kind, const uint32_t* p) {
    switch (kind) {
        case kBlockIf: return *p == kw::END && p[1] == kw::IF;
        case kBlockDo: return *p == kw::LOOP;
        case kBlockFor: return *p == kw::NEXT;
        case kBlockWhile: return *p == kw::WEND;
        default: return *p == kw::END && p[1] == kw::SELECT;
    }
}

}  // namespace

// Finds the line that closes the block opened on line open, counting just nested blocks of the
// same kind. For DO, DO, LOOP, LOOP the first LOOP brings the depth back to 0 and the second is
// the match. The result is kept per opening line, including a failed search, so a block skipped in
// a loop is searched once.
int CMacroInterpreter::FindBlockEnd(int open) {
    if (open < 0 || open >= LineCount()) return -1;
    if (block_end_.size() != lines_.size()) block_end_.assign(lines_.size(), -2);
    if (block_end_[open] != -2) return block_end_[open];
    const uint32_t* first = LineTokens(open);
    BlockKind kind = kBlockIf;
    // The opening keyword may stand after the THEN of a one-line IF.
    for (const uint32_t* p = first;; p = SkipToken(p)) {
        if (*p == MT_END) return -1;
        if (*p == kw::DO) { kind = kBlockDo; break; }
        if (*p == kw::FOR) { kind = kBlockFor; break; }
        if (*p == kw::WHILE) { kind = kBlockWhile; break; }
        if (*p == kw::SELECT) { kind = kBlockSelect; break; }
        if (p == first && IsBlockIf(p)) { kind = kBlockIf; break; }
    }
    int depth = 0;
    int found = -1;
    for (int i = open + 1; i < LineCount(); ++i) {
        const uint32_t* p = LineTokens(i);
        if (Opens(kind, p)) {
            ++depth;
        } else if (Closes(kind, p)) {
            if (depth == 0) {
                found = i;
                break;
            }
            --depth;
        }
    }
    block_end_[open] = found;
    return found;
}

// With something after THEN the whole statement is on this line, and its result passes straight
// through. Otherwise the lines up to END IF are read here, and control returns when END IF is met
// or a statement gives a code that leaves the block.
int CMacroInterpreter::DoIf(const uint32_t* p) {
    bool holds = false;
    int r = ReadCondition(p, holds);
    if (r) return r;
    if (*p != kw::THEN) return IDS_SYNTAX_ERROR;
    ++p;
    if (*p != MT_END) {
        if (holds) return ExecuteMacroStatement(p);
        while (*p != MT_END && *p != kw::ELSE) p = SkipToken(p);
        if (*p == kw::ELSE) return ExecuteMacroStatement(p + 1);
        return 0;
    }
    DepthGuard guard(block_depth_);
    if (guard.TooDeep()) return IDS_MACRO_FAILED;
    // taken remembers that some branch has been chosen, while running tells whether the current
    // lines belong to it. For IF false, ELSE IF true, ELSE, both turn true at ELSE IF, and ELSE
    // then sets running to false.
    bool taken = holds;
    bool running = holds;
    int depth = 0;
    while (true) {
        const uint32_t* l = NextLine();
        if (!l) return IDS_SYNTAX_ERROR;
        if (*l == kw::END && l[1] == kw::IF) return 0;
        if (*l == kw::ELSE && l[1] == kw::IF) {
            running = false;
            // Once a branch has been chosen, later ELSE IF conditions are not evaluated at all, so
            // their function calls do not run.
            if (!taken) {
                const uint32_t* q = l + 2;
                bool h = false;
                r = ReadCondition(q, h);
                if (r) return r;
                if (*q != kw::THEN || q[1] != MT_END) return IDS_SYNTAX_ERROR;
                running = taken = h;
            }
            continue;
        }
        if (*l == kw::ELSE) {
            if (l[1] != MT_END) return IDS_SYNTAX_ERROR;
            running = !taken;
            taken = true;
            continue;
        }
        if (running) {
            r = ExecuteNestedStatement(depth, l);
            if (r) return r;
        } else if (IsBlockIf(l)) {
            // A block IF inside a skipped branch is jumped over whole; otherwise its ELSE and END
            // IF would be taken for this block's own.
            int end = FindBlockEnd(ctx_->nLine.load(std::memory_order_relaxed) - 1);
            if (end < 0) return IDS_SYNTAX_ERROR;
            ctx_->nLine.store(end + 1, std::memory_order_relaxed);
        }
    }
}

// Collects the cases from the cursor to the matching END SELECT without moving the cursor, passing
// over nested SELECT blocks. All case values are evaluated up front, and each entry keeps the line
// where its body starts.
int CMacroInterpreter::ReadSelectCases(std::vector<SelectCase>& cases, int& else_line, int& end_line) {
    else_line = end_line = -1;
    int depth = 0;
    for (int i = ctx_->nLine.load(std::memory_order_relaxed); i < LineCount(); ++i) {
        const uint32_t* l = LineTokens(i);
        if (*l == kw::SELECT) {
            ++depth;
        } else if (*l == kw::END && l[1] == kw::SELECT) {
            if (depth == 0) {
                end_line = i;
                break;
            }
            --depth;
        } else if (depth == 0 && *l == kw::CASE) {
            if (l[1] == kw::ELSE) {
                else_line = i + 1;
                continue;
            }
            const uint32_t* q = l + 1;
            while (true) {
                SelectCase c;
                c.line = i + 1;
                int r = EvaluateExpression(q, c.value, 1);
                if (r) return r;
                if (c.value.type != MVT_INTEGER && c.value.type != MVT_STRING) return IDS_SYNTAX_ERROR;
                if (c.value.type == MVT_STRING && *q == MT_SEMICOLON) {
                    // The mark is set when a semicolon follows a string value; DoSelect does not
                    // look at it.
                    c.confirm = true;
                    ++q;
                }
                cases.push_back(std::move(c));
                if (cases.size() > static_cast<std::size_t>(kMaxWaitPatterns)) return IDS_TOO_MANY_CASES;
                if (*q == MT_COMMA) {
                    ++q;
                    continue;
                }
                if (*q != MT_END) return IDS_SYNTAX_ERROR;
                break;
            }
        }
    }
    return end_line < 0 ? IDS_SYNTAX_ERROR : 0;
}

int CMacroInterpreter::DoSelect(const uint32_t* p) {
    // SELECT without CASE, or SELECT CASE without an expression, waits on received text.
    if (*p != kw::CASE || p[1] == MT_END) return DoReceiveSelect(p);
    const uint32_t* selector_tokens = p + 1;
    DepthGuard guard(block_depth_);
    if (guard.TooDeep()) return IDS_MACRO_FAILED;

    std::vector<SelectCase> cases;
    int else_line = -1, end_line = -1;
    int r = ReadSelectCases(cases, else_line, end_line);
    if (r) return r;
    MacroValue selector;
    r = EvaluateExpression(selector_tokens, selector, 1);
    if (r) return r;
    if ((selector.type != MVT_INTEGER && selector.type != MVT_STRING) || *selector_tokens != MT_END)
        return IDS_SYNTAX_ERROR;
    int target = else_line;
    for (const SelectCase& c : cases) {
        // A case of another type is passed over without an error. Strings must match exactly here:
        // OPTION COMPARE has no effect on this test. The first match wins.
        if (c.value.type != selector.type) continue;
        if (selector.type == MVT_INTEGER ? c.value.value == selector.value : c.value.text == selector.text) {
            target = c.line;
            break;
        }
    }
    if (target < 0) {
        ctx_->nLine.store(end_line + 1, std::memory_order_relaxed);
        return 0;
    }
    ctx_->nLine.store(target, std::memory_order_relaxed);
    int sub_depth = 0;
    while (true) {
        const uint32_t* l = NextLine();
        if (!l) return IDS_SYNTAX_ERROR;
        // The body stops at the next CASE, so there is no fall-through; a line that starts with
        // BREAK leaves early. A nested SELECT takes its own lines, so these belong to this block.
        if (*l == kw::CASE || *l == kw::BREAK || (*l == kw::END && l[1] == kw::SELECT)) {
            ctx_->nLine.store(end_line + 1, std::memory_order_relaxed);
            return 0;
        }
        r = ExecuteNestedStatement(sub_depth, l);
        if (r) return r;
    }
}

int CMacroInterpreter::DoLoop(const uint32_t* p) {
    // NextLine has already moved past the DO, so its own line is one back. This also holds when DO
    // stands after THEN on a one-line IF.
    const int open = ctx_->nLine.load(std::memory_order_relaxed) - 1;
    const uint32_t* cond = nullptr;
    bool until = false;
    if (*p == kw::WHILE || *p == kw::UNTIL) {
        until = *p == kw::UNTIL;
        cond = p + 1;
    } else if (*p != MT_END) {
        return IDS_SYNTAX_ERROR;
    }
    DepthGuard guard(block_depth_);
    if (guard.TooDeep()) return IDS_MACRO_FAILED;
    const int body = open + 1;
    // EXIT DO or a failed condition can occur far from the LOOP line, so the end is looked up
    // rather than read up to.
    auto leave = [&]() {
        int end = FindBlockEnd(open);
        if (end < 0) return static_cast<int>(IDS_SYNTAX_ERROR);
        ctx_->nLine.store(end + 1, std::memory_order_relaxed);
        return 0;
    };
    while (true) {
        if (cond) {
            // Each pass reads the condition again from its first token, so a copy is advanced and
            // cond stays put.
            const uint32_t* q = cond;
            bool holds = false;
            int r = ReadCondition(q, holds);
            if (r) return r;
            // One test serves both words: WHILE leaves when the condition is false, UNTIL when it
            // is true.
            if (holds == until) return leave();
        }
        int depth = 0;
        while (true) {
            const uint32_t* l = NextLine();
            if (!l) return IDS_SYNTAX_ERROR;
            if (*l == kw::LOOP) {
                int r = CheckMacroBreak();
                if (r) return r;
                if (cond) break;
                const uint32_t* q = l + 1;
                // With no condition at DO there must be one at LOOP; a bare DO and LOOP pair is a
                // syntax error.
                if (*q != kw::WHILE && *q != kw::UNTIL) return IDS_SYNTAX_ERROR;
                const bool u = *q == kw::UNTIL;
                ++q;
                bool holds = false;
                r = ReadCondition(q, holds);
                if (r) return r;
                // The cursor already stands after LOOP, so leaving here needs no search.
                if (holds == u) return 0;
                break;
            }
            int r = ExecuteNestedStatement(depth, l);
            if (r == MR_EXIT_DO) return leave();
            if (r) return r;
        }
        ctx_->nLine.store(body, std::memory_order_relaxed);
    }
}

int CMacroInterpreter::DoFor(const uint32_t* p) {
    const int open = ctx_->nLine.load(std::memory_order_relaxed) - 1;
    if (*p != MT_NAME) return IDS_SYNTAX_ERROR;
    const uint32_t name = p[1];
    MacroVariable& v = vars_[name];
    p += 2;
    if (v.is_array) return IDS_SYNTAX_ERROR;
    if (v.type != MVT_NONE && v.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    if (*p != MT_EQUAL) return IDS_SYNTAX_ERROR;
    ++p;
    MacroValue start, end, step;
    int r = EvaluateExpression(p, start, 1);
    if (r) return r;
    if (start.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    if (*p != kw::TO) return IDS_SYNTAX_ERROR;
    ++p;
    r = EvaluateExpression(p, end, 1);
    if (r) return r;
    if (end.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    step.type = MVT_INTEGER;
    step.value = 1;
    if (*p == kw::STEP) {
        ++p;
        r = EvaluateExpression(p, step, 1);
        if (r) return r;
        if (step.type != MVT_INTEGER) return IDS_TYPE_MISMATCH;
    }
    if (!StatementEnds(p)) return IDS_SYNTAX_ERROR;
    DepthGuard guard(block_depth_);
    if (guard.TooDeep()) return IDS_MACRO_FAILED;
    v.type = MVT_INTEGER;
    v.value = start.value;
    const int body = open + 1;
    auto leave = [&]() {
        int e = FindBlockEnd(open);
        if (e < 0) return static_cast<int>(IDS_SYNTAX_ERROR);
        ctx_->nLine.store(e + 1, std::memory_order_relaxed);
        return 0;
    };
    while (true) {
        if (step.value < 0 ? v.value < end.value : v.value > end.value) return leave();
        int depth = 0;
        while (true) {
            const uint32_t* l = NextLine();
            if (!l) return IDS_SYNTAX_ERROR;
            if (*l == kw::NEXT) {
                r = CheckMacroBreak();
                if (r) return r;
                // A name after NEXT is optional, but must be this loop's variable; names are
                // compared by index.
                if (IsNameToken(l[1]) && l[2] != name) return IDS_NO_FOR;
                v.value = Wrap(static_cast<uint64_t>(v.value) + static_cast<uint64_t>(step.value));
                break;
            }
            r = ExecuteNestedStatement(depth, l);
            if (r == MR_EXIT_FOR) return leave();
            if (r) return r;
        }
        ctx_->nLine.store(body, std::memory_order_relaxed);
    }
}

// Like a DO with its condition on top, but without an EXIT of its own: EXIT DO or EXIT FOR in the
// body ends this loop and travels on to an enclosing DO or FOR.
int CMacroInterpreter::DoWhile(const uint32_t* p) {
    const int open = ctx_->nLine.load(std::memory_order_relaxed) - 1;
    DepthGuard guard(block_depth_);
    if (guard.TooDeep()) return IDS_MACRO_FAILED;
    while (true) {
        const uint32_t* q = p;
        bool holds = false;
        int r = ReadCondition(q, holds);
        if (r) return r;
        if (!holds) {
            int e = FindBlockEnd(open);
            if (e < 0) return IDS_SYNTAX_ERROR;
            ctx_->nLine.store(e + 1, std::memory_order_relaxed);
            return 0;
        }
        int depth = 0;
        while (true) {
            const uint32_t* l = NextLine();
            if (!l) return IDS_SYNTAX_ERROR;
            if (*l == kw::WEND) {
                r = CheckMacroBreak();
                if (r) return r;
                break;
            }
            r = ExecuteNestedStatement(depth, l);
            if (r) return r;
        }
        ctx_->nLine.store(open + 1, std::memory_order_relaxed);
    }
}

// Remembers which label to use; no jump happens here. The label is checked now, so a misspelt one
// fails at this statement and not when the event comes. -1 means no handler, and RESUME NEXT puts
// that back.
int CMacroInterpreter::DoOn(const uint32_t* p) {
    const uint32_t which = *p;
    if (which != kw::TIMEOUT && which != kw::HANGUP) return IDS_SYNTAX_ERROR;
    int& target = which == kw::TIMEOUT ? on_timeout_label_ : on_hangup_label_;
    ++p;
    if (*p == kw::GOTO) {
        ++p;
        if (*p != MT_NAME) return IDS_SYNTAX_ERROR;
        const int name = static_cast<int>(p[1]);
        if (name >= static_cast<int>(labels_.size()) || labels_[name] < 0) return IDS_LABEL_NOT_FOUND;
        target = name;
        return StatementEnds(p + 2) ? 0 : IDS_SYNTAX_ERROR;
    }
    if (*p == kw::RESUME && p[1] == kw::NEXT && StatementEnds(p + 2)) {
        target = -1;
        return 0;
    }
    return IDS_SYNTAX_ERROR;
}

// Sets whether string comparisons in expressions fold single-byte letters. It takes effect when
// executed and holds for what runs afterwards.
int CMacroInterpreter::DoOption(const uint32_t* p) {
    if (*p != kw::COMPARE || !StatementEnds(p + 2)) return IDS_SYNTAX_ERROR;
    if (p[1] == kw::BINARY) {
        compare_text_ = false;
        return 0;
    }
    if (p[1] == kw::TEXT) {
        compare_text_ = true;
        return 0;
    }
    return IDS_SYNTAX_ERROR;
}

// A normal end or an abort gives an empty text, so there is nothing to show. MR_BREAK is a control
// code that no SELECT took, and it is turned into an error id before the string is loaded.
std::string MacroFinishedText(int result, std::string_view file, int line) {
    if (result == MR_END || result == IDS_MACRO_ABORTED) return {};
    if (result == MR_BREAK) result = IDS_UNEXPECTED_BREAK;
    std::string message(resources::LoadString(static_cast<unsigned>(result)));
    if (result == IDS_SOURCE_OPEN_FAILED || result == IDS_SOURCE_READ_FAILED || result == IDS_SOURCE_EMPTY) {
        std::size_t at = message.find("%1");
        if (at != std::string::npos) message.replace(at, 2, file);
        return message;
    }
    std::string text(file);
    text += '(';
    AppendInteger(text, static_cast<int64_t>(line) + 1);
    text += "): ";
    return text + message;
}

// The body of the macro's thread: the interpreter lives on its stack for one run, and context must
// outlast it. Without a host the priority is -1, and a host's wish is held between -15 and 2.
int MacroThreadProc(MacroContext* context) {
    int priority = context->host ? context->host->MacroPriority() : -1;
    priority = std::clamp(priority, -15, 2);
    // What the system refuses (a higher priority without the privilege) the run goes on without.
    platform::SetCurrentThreadPriority(priority);
    CMacroInterpreter interpreter(context);
    return interpreter.RunMacro();
}

}  // namespace macro
