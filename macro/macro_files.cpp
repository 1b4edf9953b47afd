// The file channels #1 to #10 and the statements and functions on files and folders. Relative paths
// are taken in the run's own current folder (CHDIR), never the process's: the program's other threads
// share that one and must not see a macro move it.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "base/strings.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_token.h"
#include "platform/codepage.h"

namespace macro {

namespace {

namespace fk {
inline constexpr uint32_t OPEN = LibraryKeyword("OPEN");
inline constexpr uint32_t OUTPUT = LibraryKeyword("OUTPUT");
inline constexpr uint32_t APPEND = LibraryKeyword("APPEND");
inline constexpr uint32_t ACCESS = LibraryKeyword("ACCESS");
inline constexpr uint32_t CLOSE = LibraryKeyword("CLOSE");
inline constexpr uint32_t RESET = LibraryKeyword("RESET");
inline constexpr uint32_t FREEFILE = LibraryKeyword("FREEFILE");
inline constexpr uint32_t INPUTB = LibraryKeyword("INPUTB");
inline constexpr uint32_t SEEK = LibraryKeyword("SEEK");
inline constexpr uint32_t LOC = LibraryKeyword("LOC");
inline constexpr uint32_t LOF = LibraryKeyword("LOF");
inline constexpr uint32_t EOF_ = LibraryKeyword("EOF");
inline constexpr uint32_t FILECOPY = LibraryKeyword("FILECOPY");
inline constexpr uint32_t FILEAPPEND = LibraryKeyword("FILEAPPEND");
inline constexpr uint32_t FILERENAME = LibraryKeyword("FILERENAME");
inline constexpr uint32_t KILL = LibraryKeyword("KILL");
inline constexpr uint32_t CHDIR = LibraryKeyword("CHDIR");
inline constexpr uint32_t CHDRIVE = LibraryKeyword("CHDRIVE");
inline constexpr uint32_t FILELEN = LibraryKeyword("FILELEN");
inline constexpr uint32_t FILEDATETIME = LibraryKeyword("FILEDATETIME");
inline constexpr uint32_t GETATTR = LibraryKeyword("GETATTR");
inline constexpr uint32_t DIR = LibraryKeyword("DIR");
inline constexpr uint32_t FILETOPATH = LibraryKeyword("FILETOPATH");
inline constexpr uint32_t PATHTOFILE = LibraryKeyword("PATHTOFILE");
inline constexpr uint32_t KVLPATH = LibraryKeyword("KVLPATH");
inline constexpr uint32_t TEXTPATH = LibraryKeyword("TEXTPATH");
inline constexpr uint32_t UPPATH = LibraryKeyword("UPPATH");
inline constexpr uint32_t DOWNPATH = LibraryKeyword("DOWNPATH");
inline constexpr uint32_t EXTRACTPATH = LibraryKeyword("EXTRACTPATH");
inline constexpr uint32_t LOGPATH = LibraryKeyword("LOGPATH");
inline constexpr uint32_t MACROPATH = LibraryKeyword("MACROPATH");
inline constexpr uint32_t APPPATH = LibraryKeyword("APPPATH");
inline constexpr uint32_t FILEOPEN = LibraryKeyword("FILEOPEN");
inline constexpr uint32_t FILESAVE = LibraryKeyword("FILESAVE");
inline constexpr uint32_t FILECLOSE = LibraryKeyword("FILECLOSE");
inline constexpr uint32_t FILENEW = LibraryKeyword("FILENEW");
inline constexpr uint32_t FILESAVEALL = LibraryKeyword("FILESAVEALL");
}  // namespace fk

using platform::codepage::CharLength;

bool IsName(uint32_t t) { return t == MT_NAME || t == MT_INT_NAME || t == MT_STR_NAME; }
bool Ends(const uint32_t* p) { return *p == MT_END || *p == kw::ELSE; }
bool ListEnd(const uint32_t* p) { return *p == MT_END || *p == MT_RPAREN || *p == kw::ELSE; }

// The block FILEAPPEND copies in.
constexpr std::size_t kAppendBlock = 1280;
constexpr std::size_t kReadAhead = 4096;
// LINE INPUT #, INPUT() and INPUTB() hand back at most this many bytes or characters at a time.
constexpr std::size_t kPieceMax = 255;

// '\' is a separator in the paths macros carry, as in stored settings; the file system wants '/'.
std::string SlashPath(std::string_view path) {
    std::string out(path);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = CharLength(out, i);
        if (n == 1 && out[i] == '\\') out[i] = '/';
        i += n;
    }
    return out;
}

bool DropsTrailingSeparator(std::string_view s) {
    if (s.size() <= 4) return false;
    const char last = s.back();
    if (last != '\\' && last != '/') return false;
    // A "\" that is the trail byte of a double-byte character is part of that character.
    std::size_t i = 0, start = 0;
    while (i < s.size()) {
        start = i;
        i += CharLength(s, i);
    }
    return start == s.size() - 1;
}

int Attributes(std::string_view path, const platform::fs::FileInfo& info) {
    int a = 0;
    const std::string name = GetFileNamePart(path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path);
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= kMacroAttrHidden;
    if (info.isFolder) {
        a |= kMacroAttrFolder;
    } else {
        // A plain file is one the system would have marked for the next backup.
        a |= kMacroAttrArchive;
        if (platform::fs::IsReadOnlyFile(path)) a |= kMacroAttrReadOnly;
    }
    return a;
}

}  // namespace

// ---- the channel ----------------------------------------------------------------------------------

bool MacroChannel::Open(const std::string& path, unsigned flags, platform::File::Hold hold, bool at_end) {
    Close();
    // A file is emptied only once the hold is ours: a refused open must not cut a file another
    // opener is using.
    const bool truncate = (flags & platform::File::kCreate) && !(flags & platform::File::kNoTruncate);
    if (!file_.Open(path, flags | platform::File::kNoTruncate)) return false;
    if (!file_.TryHold(hold) || (truncate && !file_.Truncate(0))) {
        file_.Close();
        return false;
    }
    pos_ = 0;
    if (at_end) {
        const int64_t size = file_.Size();
        if (size < 0) {
            file_.Close();
            return false;
        }
        pos_ = size;
    }
    return true;
}

void MacroChannel::Close() {
    file_.Close();
    pos_ = 0;
    ahead_.clear();
    ahead_at_ = 0;
}

int MacroChannel::Peek() {
    if (!file_.IsOpen()) return -1;
    if (pos_ < ahead_at_ || pos_ >= ahead_at_ + static_cast<int64_t>(ahead_.size())) {
        ahead_.resize(kReadAhead);
        ahead_at_ = pos_;
        std::ptrdiff_t n = -1;
        if (file_.Seek(pos_, platform::File::Whence::kBegin) == pos_) n = file_.Read(ahead_.data(), ahead_.size());
        ahead_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (ahead_.empty()) return -1;
    }
    return static_cast<uint8_t>(ahead_[static_cast<std::size_t>(pos_ - ahead_at_)]);
}

int MacroChannel::Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
}

bool MacroChannel::Write(std::string_view bytes) {
    if (!file_.IsOpen()) return false;
    ahead_.clear();
    if (file_.Seek(pos_, platform::File::Whence::kBegin) != pos_) return false;
    if (!file_.Write(bytes.data(), bytes.size())) return false;
    pos_ += static_cast<int64_t>(bytes.size());
    return true;
}

int64_t MacroChannel::Length() { return file_.IsOpen() ? file_.Size() : -1; }

// ---- paths ----------------------------------------------------------------------------------------

std::string CMacroInterpreter::ResolvePath(std::string_view path) const {
    std::string p = SlashPath(path);
    if (p.empty() || p[0] == '/') return p;
    return folder_ + p;
}

void CMacroInterpreter::InitCurrentFolder() {
    platform::fs::FolderResult cur = platform::fs::CurrentFolder();
    folder_ = cur.ok() ? cur.path : std::string("/");
}

// ---- the password's files -------------------------------------------------------------------------

// Each of the checks below asks the host once whether the run may use the password, and looks into the
// file only when it may not: a run without a host has no terminal's file to keep from it.
bool CMacroInterpreter::PasswordFilesAllowed() const {
    return !ctx_->host || ctx_->host->PasswordAllowed();
}

int CMacroInterpreter::RefuseHeldPassword(platform::File& file) const {
    return ctx_->host->FileHoldsPassword(file) ? IDS_PASSWORD_FORBIDDEN : 0;
}

int CMacroInterpreter::RefusePasswordFile(platform::File& file) const {
    return PasswordFilesAllowed() ? 0 : RefuseHeldPassword(file);
}

int CMacroInterpreter::RefusePasswordPath(const std::string& path) const {
    if (PasswordFilesAllowed()) return 0;
    platform::File file;
    // A file this run cannot read is one it learns nothing from.
    if (!file.Open(path, platform::File::kRead)) return 0;
    return RefuseHeldPassword(file);
}

int CMacroInterpreter::RefusePasswordWritten(const platform::File& written) const {
    if (PasswordFilesAllowed()) return 0;
    // Read through the handle that is to be written, never by the path again: a link put in the
    // path's place meanwhile would have the check read one file and the write go to another.
    platform::File file;
    if (!file.OpenForReading(written)) {
        // A file this run may not read is one it learns nothing from; any other failure leaves the
        // file unchecked, and so refused.
        return file.LastError() == EACCES ? 0 : IDS_PASSWORD_FORBIDDEN;
    }
    return RefuseHeldPassword(file);
}

void CMacroInterpreter::CloseAllChannels() {
    for (int i = 0; i < kMacroChannelCount; ++i) {
        m_aFile[i].Close();
        m_anFileColumn[i] = 0;
    }
}

// ---- channel numbers ------------------------------------------------------------------------------

int CMacroInterpreter::ReadChannelNumber(const uint32_t*& p, bool hash_required, int& index) {
    if (*p == MT_HASH)
        ++p;
    else if (hash_required)
        return IDS_SYNTAX_ERROR;
    MacroValue n;
    int r = EvaluateExpression(p, n, 1);
    if (r) return r;
    if (n.type != MVT_INTEGER) return n.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
    if (n.value < 1 || n.value > kMacroChannelCount) return IDS_BAD_FILE_NUMBER;
    index = static_cast<int>(n.value - 1);
    return 0;
}

int CMacroInterpreter::ReadOpenChannel(const uint32_t*& p, int& index) {
    int r = ReadChannelNumber(p, false, index);
    if (r) return r;
    return m_aFile[index].IsOpen() ? 0 : IDS_FILE_NOT_OPEN;
}

// ---- OPEN -----------------------------------------------------------------------------------------

int CMacroInterpreter::ReadOpenMode(const uint32_t*& p, std::string& path, int& mode, unsigned& access) {
    MacroValue v;
    int r = EvaluateExpression(p, v, 1);
    if (r) return r;
    if (v.type != MVT_STRING) return v.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
    path = ResolvePath(v.text);
    if (*p != kw::FOR) return IDS_SYNTAX_ERROR;
    ++p;
    mode = static_cast<int>(*p);
    if (*p != kw::INPUT && *p != fk::OUTPUT && *p != fk::APPEND) return IDS_SYNTAX_ERROR;
    ++p;
    access = platform::File::kReadWrite;
    if (*p == fk::ACCESS) {
        ++p;
        if (*p == kw::READ)
            access = platform::File::kRead;
        else if (*p == kw::WRITE)
            access = platform::File::kWrite;
        else if (*p != MT_READ_WRITE)
            return IDS_SYNTAX_ERROR;
        ++p;
    }
    return 0;
}

int CMacroInterpreter::OpenChannel(int index, const std::string& path, int mode, unsigned access,
                                   platform::File::Hold hold) {
    unsigned flags = access;
    bool at_end = false;
    if (mode == static_cast<int>(kw::INPUT)) {
        if (!platform::fs::Exists(path) || platform::fs::IsFolder(path)) return IDS_FILE_NOT_FOUND;
    } else if (mode == static_cast<int>(fk::OUTPUT)) {
        flags |= platform::File::kCreate;
    } else {
        flags |= platform::File::kCreate | platform::File::kNoTruncate;
        at_end = true;
    }
    MacroChannel& channel = m_aFile[index];
    if (!channel.Open(path, flags, hold, at_end)) return IDS_CANNOT_OPEN_FILE;
    // INPUT and APPEND keep the file's bytes within reach (a channel that only writes could still
    // break a terminal file's header and make its password readable); OUTPUT has emptied it already.
    if (mode != static_cast<int>(fk::OUTPUT)) {
        const int r = (access & platform::File::kRead) ? RefusePasswordFile(channel.Handle())
                                                       : RefusePasswordWritten(channel.Handle());
        if (r) {
            channel.Close();
            return r;
        }
    }
    m_anFileColumn[index] = 0;
    return 0;
}

int CMacroInterpreter::DoOpen(const uint32_t* p) {
    std::string path;
    int mode = 0;
    unsigned access = 0;
    int r = ReadOpenMode(p, path, mode, access);
    if (r) return r;
    if (*p != kw::AS) return IDS_SYNTAX_ERROR;
    ++p;
    int index = 0;
    if ((r = ReadChannelNumber(p, false, index))) return r;
    if (!Ends(p)) return IDS_SYNTAX_ERROR;
    // An open channel is refused: opening over it would lose the file it holds.
    if (m_aFile[index].IsOpen()) return IDS_FILE_ALREADY_OPEN;
    return OpenChannel(index, path, mode, access, platform::File::Hold::kExclusive);
}

// ---- statements -----------------------------------------------------------------------------------

int CMacroInterpreter::ExecuteFileStatement(uint32_t t, const uint32_t* p) {
    MacroValue a[2];
    int r = 0;
    if (t == fk::OPEN) return DoOpen(p);
    if (t == fk::CLOSE || t == fk::RESET) {
        if (t == fk::RESET || Ends(p)) {
            if (!Ends(p)) return IDS_SYNTAX_ERROR;
            CloseAllChannels();
            return 0;
        }
        int index = 0;
        if ((r = ReadChannelNumber(p, false, index))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        if (!m_aFile[index].IsOpen()) return IDS_BAD_FILE_NUMBER;
        m_aFile[index].Close();
        return 0;
    }
    if (t == kw::WRITE) return DoWriteChannel(p);
    if (t == kw::INPUT) return DoInputChannel(p);
    if (t == MT_LINE_INPUT) return DoLineInputChannel(p);
    if (t == fk::SEEK) {
        int index = 0;
        if ((r = ReadOpenChannel(p, index))) return r;
        if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
        ++p;
        int64_t position = 0;
        if ((r = ReadInteger(p, position))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        if (position < 1) return IDS_BAD_BYTE_POSITION;
        m_aFile[index].SetPosition(position - 1);
        return 0;
    }
    if (t == fk::FILECOPY || t == fk::FILEAPPEND || t == fk::FILERENAME) {
        if ((r = ReadArguments(p, "ss", a))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        const std::string from = ResolvePath(a[0].text), to = ResolvePath(a[1].text);
        if (t == fk::FILERENAME) {
            if (!platform::fs::Exists(from)) return IDS_FILE_NOT_FOUND;
            // An existing file under the new name is not overwritten.
            return platform::fs::Rename(from, to).ok() ? 0 : IDS_MACRO_FAILED;
        }
        return CopyFileBytes(from, to, t == fk::FILEAPPEND);
    }
    if (t == fk::KILL) {
        std::string path;
        if ((r = ReadString(p, path))) return r;
        path = ResolvePath(path);
        if (!platform::fs::Exists(path) || platform::fs::IsFolder(path)) return IDS_FILE_NOT_FOUND;
        return platform::fs::RemoveFile(path).ok() ? 0 : IDS_MACRO_FAILED;
    }
    if (t == fk::CHDIR || t == fk::CHDRIVE) {
        std::string path;
        if ((r = ReadString(p, path))) return r;
        path = ResolvePath(path);
        // CHDRIVE names a drive elsewhere; here it is a folder as well, and its failure is told too.
        if (path.empty() || !platform::fs::IsFolder(path)) return IDS_DIRECTORY_NOT_FOUND;
        if (path.back() != '/') path.push_back('/');
        folder_ = std::move(path);
        return 0;
    }
    if (t == fk::FILEOPEN || t == fk::FILESAVE || t == fk::FILECLOSE) {
        std::string path;
        if ((r = ReadString(p, path))) return r;
        if (!path.empty()) path = ResolvePath(path);
        const int code = t == fk::FILEOPEN ? MRQ_FILE_OPEN : t == fk::FILESAVE ? MRQ_FILE_SAVE : MRQ_FILE_CLOSE;
        // The program answers 0 once it took the request; an error (nothing could be done, a stop)
        // ends the run rather than pass for done.
        return SendMacroRequestString(code, path);
    }
    if (t == fk::FILENEW) {
        int64_t kind = 0;
        if ((r = ReadInteger(p, kind))) return r;
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        if (kind < 0 || kind > 2) return IDS_ARG_OUT_OF_RANGE;
        return SendMacroRequest(MRQ_FILE_NEW, static_cast<intptr_t>(kind));
    }
    if (t == fk::FILESAVEALL) {
        if (!Ends(p)) return IDS_SYNTAX_ERROR;
        return SendMacroRequest(MRQ_FILE_SAVEALL, 0);
    }
    return kMacroNotMine;
}

int CMacroInterpreter::CopyFileBytes(const std::string& from, const std::string& to, bool append) const {
    platform::File in;
    if (!in.Open(from, platform::File::kRead)) return IDS_MACRO_FAILED;
    int r = RefusePasswordFile(in);
    if (r) return r;
    platform::File out;
    if (append) {
        // Appending needs a target that is there already (the open makes none); a terminal file's
        // password must not end up inside a file that no longer reads as one. The one handle answers
        // both, so that the file checked is the file written.
        if (!out.Open(to, platform::File::kWrite | platform::File::kAppend)) return IDS_MACRO_FAILED;
        if ((r = RefusePasswordWritten(out))) return r;
    } else if (!out.Open(to, platform::File::kWrite | platform::File::kCreate)) {
        return IDS_MACRO_FAILED;
    }
    char block[kAppendBlock];
    while (true) {
        const std::ptrdiff_t n = in.Read(block, sizeof block);
        if (n < 0) return IDS_MACRO_FAILED;
        if (n == 0) return 0;
        if (!out.Write(block, static_cast<std::size_t>(n))) return IDS_MACRO_FAILED;
    }
}

// ---- PRINT #, WRITE # -----------------------------------------------------------------------------

int CMacroInterpreter::DoPrintChannel(const uint32_t* p) {
    int index = 0;
    int r = ReadChannelNumber(p, false, index);
    if (r) return r;
    if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
    ++p;
    if (!m_aFile[index].IsOpen()) return IDS_BAD_FILE_NUMBER;
    std::string& out = print_buffer_;
    out.clear();
    int64_t column = m_anFileColumn[index];
    bool separated = false;
    if ((r = FormatPrintItems(p, column, out, separated))) return r;
    if (!separated) {
        out += "\r\n";
        column = 0;
    }
    if (!m_aFile[index].Write(out)) return IDS_MACRO_FAILED;
    m_anFileColumn[index] = column;
    return 0;
}

int CMacroInterpreter::DoWriteChannel(const uint32_t* p) {
    int index = 0;
    int r = ReadChannelNumber(p, true, index);
    if (r) return r;
    if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
    ++p;
    if (!m_aFile[index].IsOpen()) return IDS_BAD_FILE_NUMBER;
    std::string& out = print_buffer_;
    out.clear();
    MacroValue v;
    while (!Ends(p)) {
        if (*p == MT_COMMA) {
            ++p;
            out.push_back(',');
            continue;
        }
        const uint32_t* before = p;
        if ((r = EvaluateExpression(p, v, 1))) return r;
        if (p == before) return IDS_SYNTAX_ERROR;
        if (v.type == MVT_INTEGER) {
            char buf[24];
            auto res = std::to_chars(buf, buf + sizeof buf, v.value);
            out.append(buf, res.ptr);
        } else if (v.type == MVT_STRING) {
            out.push_back('"');
            out += v.text;
            out.push_back('"');
        } else if (v.type == MVT_DATE) {
            std::time_t tt = static_cast<std::time_t>(v.value);
            std::tm tm{};
            if (!localtime_r(&tt, &tm)) return IDS_ARG_OUT_OF_RANGE;
            char buf[64];
            out.append(buf, std::strftime(buf, sizeof buf, "#%Y-%m-%d %H:%M:%S#", &tm));
        } else {
            return IDS_SYNTAX_ERROR;
        }
        if (out.size() > kMacroMaxStringBytes) return IDS_MACRO_FAILED;
        if (*p != MT_COMMA && !Ends(p)) return IDS_SYNTAX_ERROR;
    }
    out += "\r\n";
    if (!m_aFile[index].Write(out)) return IDS_MACRO_FAILED;
    m_anFileColumn[index] = 0;
    return 0;
}

// ---- INPUT #, LINE INPUT # ------------------------------------------------------------------------

int CMacroInterpreter::ReadInputTarget(const uint32_t*& p, InputTarget& target) {
    const uint32_t t = *p;
    if (!IsName(t)) return IDS_SYNTAX_ERROR;
    MacroVariable& v = vars_[p[1]];
    p += 2;
    const int suffix = t == MT_INT_NAME ? MVT_INTEGER : t == MT_STR_NAME ? MVT_STRING : MVT_NONE;
    if (suffix != MVT_NONE && v.type != MVT_NONE && v.type != MVT_ANY && v.type != suffix) return IDS_TYPE_MISMATCH;
    target.variable = &v;
    target.slot = -1;
    if (v.is_array) {
        if (*p != MT_LPAREN) return IDS_SYNTAX_ERROR;
        if (v.type == MVT_ANY) return IDS_TYPE_MISMATCH;  // an untyped array holds no element
        int r = ElementIndex(p, v, target.slot);
        if (r) return r;
    } else if (*p == MT_LPAREN) {
        return IDS_SYNTAX_ERROR;
    }
    target.kind = suffix != MVT_NONE ? suffix : v.type;
    return 0;
}

int CMacroInterpreter::StoreInput(InputTarget& target, MacroValue& value) {
    MacroVariable& v = *target.variable;
    // A field of another kind than a typed variable's is refused rather than stored as something else.
    if (target.kind != MVT_NONE && target.kind != value.type) return IDS_TYPE_MISMATCH;
    if (value.type == MVT_STRING) {
        std::string& held = v.is_array ? elem_strings_[target.slot] : v.text;
        if (held_string_bytes_ - held.size() + value.text.size() > kMacroMaxHeldStringBytes) return IDS_MACRO_FAILED;
        held_string_bytes_ = held_string_bytes_ - held.size() + value.text.size();
        held.swap(value.text);
    } else if (v.is_array) {
        (v.type == MVT_INTEGER ? elem_ints_ : elem_dates_)[target.slot] = value.value;
    } else {
        if (v.type == MVT_STRING || v.type == MVT_NONE) {
            held_string_bytes_ -= v.text.size();
            v.text.clear();
        }
        v.value = value.value;
    }
    v.type = value.type;
    return 0;
}

int CMacroInterpreter::ReadInputField(MacroChannel& ch, int kind, MacroValue& out) {
    auto blank = [](int c) { return c == ' ' || c == '\t'; };
    int c;
    // Blanks, and empty fields with the line ends, blanks and tabs after them.
    while (true) {
        c = ch.Peek();
        if (c < 0) return IDS_END_OF_FILE;
        if (blank(c)) {
            ch.Get();
            continue;
        }
        if (c == '\r' || c == '\n' || c == ',') {
            ch.Get();
            while ((c = ch.Peek()) == '\r' || c == '\n' || blank(c)) ch.Get();
            continue;
        }
        break;
    }
    out = MacroValue{};
    std::string& text = out.text;
    auto skip_to_separator = [&ch] {
        int d;
        while ((d = ch.Peek()) >= 0 && d != ',' && d != '\r' && d != '\n') ch.Get();
    };
    const bool untyped = kind == MVT_NONE;
    if (c == '"' && (untyped || kind == MVT_STRING)) {
        ch.Get();
        int d;
        while ((d = ch.Get()) >= 0 && d != '"') {
            text.push_back(static_cast<char>(d));
            if (text.size() > kMacroMaxStringBytes) return IDS_MACRO_FAILED;
        }
        skip_to_separator();
        out.type = MVT_STRING;
    } else if (((c >= '0' && c <= '9') || c == '-') && (untyped || kind == MVT_INTEGER)) {
        ch.Get();
        const bool negative = c == '-';
        int64_t v = negative ? 0 : c - '0';
        const int64_t limit = negative ? 2147483648LL : 2147483647LL;
        int d;
        while ((d = ch.Peek()) >= '0' && d <= '9') {
            ch.Get();
            v = std::min(v * 10 + (d - '0'), limit);
        }
        out.type = MVT_INTEGER;
        out.value = negative ? -v : v;
    } else if (c == '#' && (untyped || kind == MVT_DATE)) {
        ch.Get();
        int d;
        while ((d = ch.Get()) >= 0 && d != '#') {
            text.push_back(static_cast<char>(d));
            if (text.size() > kMacroMaxStringBytes) return IDS_MACRO_FAILED;
        }
        int r = MacroDateFromText(text, static_cast<int64_t>(std::time(nullptr)), out.value);
        if (r) return r;
        text.clear();
        skip_to_separator();
        out.type = MVT_DATE;
    } else {
        int d;
        while ((d = ch.Peek()) >= 0 && d != ',' && d != '\r' && d != '\n') {
            ch.Get();
            text.push_back(static_cast<char>(d));
            if (text.size() > kMacroMaxStringBytes) return IDS_MACRO_FAILED;
        }
        out.type = MVT_STRING;
    }
    while ((c = ch.Peek()) == '\r' || c == '\n') ch.Get();
    return 0;
}

int CMacroInterpreter::DoInputChannel(const uint32_t* p) {
    int index = 0;
    int r = ReadChannelNumber(p, true, index);
    if (r) return r;
    if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
    ++p;
    if (!m_aFile[index].IsOpen()) return IDS_FILE_NOT_OPEN;
    MacroValue field;
    while (true) {
        InputTarget target;
        if ((r = ReadInputTarget(p, target))) return r;
        if (*p != MT_COMMA && !Ends(p)) return IDS_SYNTAX_ERROR;
        if ((r = ReadInputField(m_aFile[index], target.kind, field))) return r;
        if ((r = StoreInput(target, field))) return r;
        if (Ends(p)) return 0;
        ++p;
    }
}

int CMacroInterpreter::DoLineInputChannel(const uint32_t* p) {
    int index = 0;
    int r = ReadChannelNumber(p, true, index);
    if (r) return r;
    if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
    ++p;
    InputTarget target;
    if ((r = ReadInputTarget(p, target))) return r;
    if (!Ends(p)) return IDS_SYNTAX_ERROR;
    if (target.kind != MVT_NONE && target.kind != MVT_STRING) return IDS_TYPE_MISMATCH;
    MacroChannel& ch = m_aFile[index];
    if (!ch.IsOpen()) return IDS_FILE_NOT_OPEN;
    if (ch.Peek() < 0) return IDS_END_OF_FILE;
    MacroValue line;
    line.type = MVT_STRING;
    int c;
    // At most 255 bytes, as one line buffer holds them; the rest of a longer line comes next time.
    while (line.text.size() < kPieceMax && (c = ch.Get()) >= 0) {
        if (c == '\n') {
            if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
            break;
        }
        line.text.push_back(static_cast<char>(c));
    }
    return StoreInput(target, line);
}

// ---- functions ------------------------------------------------------------------------------------

int CMacroInterpreter::CallFileFunction(uint32_t t, const uint32_t*& p, MacroValue& out) {
    MacroValue a[2];
    int r = 0;
    if (t == fk::OPEN) {
        std::string path;
        int mode = 0;
        unsigned access = 0;
        if ((r = ReadOpenMode(p, path, mode, access))) return r;
        if (!ListEnd(p)) return IDS_SYNTAX_ERROR;
        int index = 0;
        while (index < kMacroChannelCount && m_aFile[index].IsOpen()) ++index;
        if (index == kMacroChannelCount) return IDS_SYNTAX_ERROR;
        const platform::File::Hold hold =
            access == platform::File::kRead ? platform::File::Hold::kShared : platform::File::Hold::kExclusive;
        const int opened = OpenChannel(index, path, mode, access, hold);
        // A refused password is the run's error, not a file that could not be had.
        if (opened == IDS_PASSWORD_FORBIDDEN) return opened;
        out.value = opened == 0 ? index + 1 : 0;
        return 0;
    }
    if (t == fk::FREEFILE) {
        out.value = 0;
        for (int i = 0; i < kMacroChannelCount; ++i) {
            if (!m_aFile[i].IsOpen()) {
                out.value = i + 1;
                break;
            }
        }
        return 0;
    }
    if (t == kw::INPUT || t == fk::INPUTB) {
        int64_t count = 0;
        MacroValue n;
        if ((r = EvaluateExpression(p, n, 1))) return r;
        if (n.type != MVT_INTEGER) return n.type == MVT_ANY ? IDS_SYNTAX_ERROR : IDS_TYPE_MISMATCH;
        count = std::clamp<int64_t>(n.value, 0, static_cast<int64_t>(kPieceMax));
        if (*p != MT_COMMA) return IDS_SYNTAX_ERROR;
        ++p;
        int index = 0;
        if ((r = ReadOpenChannel(p, index))) return r;
        if (!ListEnd(p)) return IDS_SYNTAX_ERROR;
        MacroChannel& ch = m_aFile[index];
        for (int64_t i = 0; i < count; ++i) {
            const int c = ch.Get();
            if (c < 0) break;
            out.text.push_back(static_cast<char>(c));
            // A double-byte character counts as one: its trail byte comes with it.
            if (t == kw::INPUT && platform::codepage::IsLeadByte(static_cast<uint8_t>(c))) {
                const int d = ch.Peek();
                if (d >= 0 && platform::codepage::IsTrailByte(static_cast<uint8_t>(d))) out.text.push_back(static_cast<char>(ch.Get()));
            }
        }
        return 0;
    }
    if (t == fk::SEEK || t == fk::LOC || t == fk::LOF || t == fk::EOF_) {
        int index = 0;
        if ((r = ReadOpenChannel(p, index))) return r;
        if (!ListEnd(p)) return IDS_SYNTAX_ERROR;
        MacroChannel& ch = m_aFile[index];
        if (t == fk::SEEK) {
            out.value = ch.Position() + 1;
        } else if (t == fk::LOC) {
            out.value = ch.Position() / 128;
        } else {
            const int64_t length = ch.Length();
            if (length < 0) return IDS_MACRO_FAILED;
            out.value = t == fk::LOF ? length : (ch.Position() == length ? -1 : 0);
        }
        return 0;
    }
    if (t == fk::FILELEN || t == fk::FILEDATETIME || t == fk::GETATTR) {
        if ((r = ReadArguments(p, "s", a))) return r;
        const std::string path = ResolvePath(a[0].text);
        platform::fs::FileInfo info;
        if (path.empty() || !platform::fs::GetFileInfo(path, &info).ok()) return IDS_FILE_NOT_FOUND;
        if (t == fk::FILELEN)
            out.value = static_cast<int64_t>(info.size);
        else if (t == fk::FILEDATETIME)
            out.value = info.modifiedTime;
        else
            out.value = Attributes(path, info);
        return 0;
    }
    if (t == fk::DIR) {
        std::string pattern;
        int64_t mask = 0;
        // A property that also takes arguments: DIR alone goes on with the search.
        if (*p == MT_LPAREN) {
            ++p;
            if ((r = ReadArguments(p, "SI", a))) return r;
            if (*p != MT_RPAREN) return IDS_SYNTAX_ERROR;
            ++p;
            pattern = a[0].text;
            if (a[1].type == MVT_INTEGER) mask = a[1].value;
            if (mask < 0) return IDS_ARG_OUT_OF_RANGE;
        }
        if (!pattern.empty()) {
            m_nDirAttributes = static_cast<int>(mask & 0xFF);
            StartDirSearch(pattern);
        }
        out.text = NextDirEntry();
        return 0;
    }
    if (t == fk::FILETOPATH) {
        if ((r = ReadArguments(p, "ss", a))) return r;
        out.text = CombineFolderFile(a[1].text, a[0].text);
        return 0;
    }
    if (t == fk::PATHTOFILE) {
        if ((r = ReadArguments(p, "s", a))) return r;
        out.text = GetFileNamePart(a[0].text);
        return 0;
    }
    int code = 0;
    if (t == fk::KVLPATH) code = MRQ_GET_KVLPATH;
    if (t == fk::TEXTPATH) code = MRQ_GET_TEXTPATH;
    if (t == fk::UPPATH) code = MRQ_GET_UPPATH;
    if (t == fk::DOWNPATH) code = MRQ_GET_DOWNPATH;
    if (t == fk::EXTRACTPATH) code = MRQ_GET_EXTRACTPATH;
    if (t == fk::LOGPATH) code = MRQ_GET_LOGPATH;
    if (t == fk::MACROPATH) code = MRQ_GET_MACROPATH;
    if (t == fk::APPPATH) code = MRQ_GET_APPPATH;
    if (code != 0) {
        MacroRequestRecord record;
        if ((r = SendMacroRequestRecord(code, record))) return r;
        out.text = std::move(record.text[0]);
        if (DropsTrailingSeparator(out.text)) out.text.pop_back();
        return 0;
    }
    return kMacroNotMine;
}

void CMacroInterpreter::StartDirSearch(std::string_view pattern) {
    dir_ = MacroDirSearch{};
    const std::string path = ResolvePath(pattern);
    std::string folder = GetFolderPart(path);
    const std::string name = path.substr(folder.size());
    if (folder.empty()) folder = folder_;
    dir_.open = true;
    dir_.folder = folder;
    if (!name.empty()) platform::fs::ListFolder(folder, name, &dir_.entries);
}

std::string CMacroInterpreter::NextDirEntry() {
    if (!dir_.open) return {};
    constexpr int kCompared = kMacroAttrHidden | kMacroAttrSystem | kMacroAttrVolume | kMacroAttrFolder;
    while (dir_.next < dir_.entries.size()) {
        const platform::fs::FolderEntry& e = dir_.entries[dir_.next++];
        int bits = e.isFolder ? kMacroAttrFolder : 0;
        if (!e.name.empty() && e.name[0] == '.') bits |= kMacroAttrHidden;
        if ((bits & kCompared) == (m_nDirAttributes & kCompared)) return e.name;
    }
    return {};
}

}  // namespace macro
