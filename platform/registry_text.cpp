// The store file: a registry export in UTF-8.
//
//   [Software\Brasko\Kovlin\Settings]
//   "TermTab"=dword:00000008
//   "Title"="漢字 \"quoted\" C:\\path"
//   "Raw"=hex(1):83,5c,ff          a string whose bytes have no faithful UTF-8 form
//   "Blob"=hex:01,02,03,\          binary; long lists continue on the next line
//     04,05
//   @="..."                        the key's unnamed value
//
// Lines starting with ';' are comments. A line that cannot be read is skipped; the values under a key
// header that cannot be read are skipped with it, as they would otherwise land in the wrong key.
#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/registry_tree.h"

namespace platform {
namespace {

// Hex of a 1 MiB value ("xx," per byte) and a long name fit; anything longer is damage.
constexpr size_t kMaxLineBytes = 4u << 20;
// Where a hex list is wrapped, as regedit does.
constexpr size_t kWrapColumn = 78;

// The leading ';' makes the parser skip this line as a comment, so a written file reads back
// without a problem being counted for it.
constexpr std::string_view kHeader =
    "; Kovlin settings. [key path] sections; \"name\"=dword:hex | \"text\" | hex(1):bytes of a text | "
    "hex:bytes\n";

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Returns -1 for anything but a hex digit, so callers test the sign before combining digits. Both
// letter cases are read, though the writer emits lower case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of the text at `*pos`, without its LF or CR LF.
std::string_view NextLine(std::string_view text, size_t* pos) {
    // Needs `*pos` to be at most the text's size. A last line without LF ends at the text's end
    // and leaves `*pos` there, which stops the callers' loops; a final LF does the same and yields
    // no extra empty line.
    size_t end = text.find('\n', *pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(*pos, end - *pos);
    *pos = end < text.size() ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// UTF-8 from the file to CP932; false when the text has no faithful CP932 form.
bool FromFileText(std::string_view utf8, std::string* cp932) {
    // `*cp932` is overwritten even when the result is false, so callers must drop it then.
    bool lossless = true;
    *cp932 = codepage::FromUtf8(utf8, &lossless);
    return lossless;
}

// A quoted string at the start of `*s` (the opening quote included), unescaped; `*s` is left after the
// closing quote.
bool TakeQuoted(std::string_view* s, std::string* out, const char** reason) {
    out->clear();
    // Unescaping runs on the UTF-8 bytes, before conversion to CP932. In UTF-8 every byte of a
    // multi-byte character is 0x80 or above, whereas a CP932 trail byte may equal '\'. From
    // "a\"b"=1 this takes a"b and leaves =1. On failure `*s` is unchanged and `*out` may hold a
    // partial text.
    for (size_t i = 1; i < s->size(); ++i) {
        char c = (*s)[i];
        if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s->size() || ((*s)[i + 1] != '\\' && (*s)[i + 1] != '"')) {
                *reason = "unknown escape in quoted text (only \\\\ and \\\")";
                return false;
            }
            // Steps past the backslash and takes the next character literally, so an escaped quote
            // never reaches the closing-quote test.
            c = (*s)[++i];
        }
        out->push_back(c);
    }
    *reason = "quoted text has no closing quote";
    return false;
}

// Turns "83,5c" into the bytes 0x83 0x5C. An empty list is a valid value of no bytes, but an empty
// item is not: "01," fails on the item after the comma.
bool ParseHexBytes(std::string_view list, std::string* out, const char** reason) {
    out->clear();
    list = TrimSpace(list);
    if (list.empty()) return true;
    while (true) {
        size_t comma = list.find(',');
        std::string_view item = TrimSpace(list.substr(0, comma));
        int hi = item.size() == 2 ? HexDigit(item[0]) : -1;
        int lo = item.size() == 2 ? HexDigit(item[1]) : -1;
        if (hi < 0 || lo < 0) {
            *reason = "hex data is not a list of two-digit bytes";
            return false;
        }
        // Tested before the push, so a value of exactly kRegMaxValueBytes is accepted and the next
        // byte is refused.
        if (out->size() == kRegMaxValueBytes) {
            *reason = "value longer than 1 MiB";
            return false;
        }
        out->push_back(static_cast<char>(hi << 4 | lo));
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// The data after '=': dword:, a quoted text, hex: or hex(n):.
bool ParseData(std::string_view data, RegValue* value, const char** reason) {
    if (data.starts_with('"')) {
        std::string utf8;
        if (!TakeQuoted(&data, &utf8, reason)) return false;
        if (!TrimSpace(data).empty()) {
            *reason = "text after the closing quote";
            return false;
        }
        std::string text;
        if (!FromFileText(utf8, &text)) {
            *reason = "text has no code page 932 form";
            return false;
        }
        // The limit applies to the CP932 bytes that get stored, not to the longer or shorter UTF-8
        // form in the file.
        if (text.size() > kRegMaxValueBytes) {
            *reason = "value longer than 1 MiB";
            return false;
        }
        *value = RegValue::String(text);
        return true;
    }
    if (data.starts_with("dword:")) {
        std::string_view digits = TrimSpace(data.substr(6));
        uint32_t v = 0;
        bool ok = !digits.empty() && digits.size() <= 8;
        // A bad digit counts as 0 and only clears `ok`; the value computed from it is dropped
        // below. "dword:1f" gives 1 << 4 | 15 = 31.
        for (char c : digits) {
            int d = HexDigit(c);
            ok = ok && d >= 0;
            v = v << 4 | static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (!ok) {
            *reason = "dword is not 1 to 8 hex digits";
            return false;
        }
        *value = RegValue::Dword(v);
        return true;
    }
    RegType type = RegType::Binary;
    if (data.starts_with("hex:")) {
        data.remove_prefix(4);
    } else if (data.starts_with("hex(")) {
        // For "hex(1):83", `close` is 5, the code is the one character at 4, and 7 characters are
        // removed. Without "):" the code comes out empty and is refused, so the removal below
        // never works with npos.
        size_t close = data.find("):");
        std::string_view code = data.substr(4, close == std::string_view::npos ? 0 : close - 4);
        if (code == "1") {
            type = RegType::String;
        } else if (code == "3") {
            type = RegType::Binary;
        } else if (code == "4") {
            type = RegType::Dword;
        } else {
            *reason = "unsupported value type (only strings, dwords and binary are stored)";
            return false;
        }
        data.remove_prefix(close + 2);
    } else {
        *reason = "value is not dword:, \"text\", hex: or hex(n):";
        return false;
    }
    std::string bytes;
    if (!ParseHexBytes(data, &bytes, reason)) return false;
    // The four bytes are kept in file order, lowest first, as FormatKey reads them:
    // hex(4):08,00,00,00 is written back as dword:00000008.
    if (type == RegType::Dword && bytes.size() != 4) {
        *reason = "hex(4) dword is not 4 bytes";
        return false;
    }
    value->type = type;
    value->data = std::move(bytes);
    return true;
}

// Reads the text once from front to back. Section sets the key that later Value calls fill, and
// both return null or a reason, which Run records against the line. The text is only viewed, so it
// must outlive the parser.
class Parser {
  public:
    Parser(std::string_view text, RegKeyNode* root, StoreProblems* problems)
        : text_(text), root_(root), problems_(problems) {}

    void Run() {
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        while (pos_ < text_.size()) {
            ++lineNo_;
            // Value may read continuation lines and advance `lineNo_`, so the number of the
            // value's first line is kept for the report.
            size_t startLine = lineNo_;
            std::string_view line = NextLine(text_, &pos_);
            const char* reason = nullptr;
            if (line.size() > kMaxLineBytes) {
                reason = "line too long";
            } else {
                line = TrimSpace(line);
                if (line.empty() || line.front() == ';') continue;
                if (line.front() == '[')
                    reason = Section(line);
                else if (line.front() == '"' || line.front() == '@')
                    reason = Value(line);
                else
                    reason = "not a [key], a value or a ; comment";
            }
            if (reason) Bad(startLine, reason);
        }
    }

  private:
    void Bad(size_t line, const char* reason) {
        // Every bad line is counted, but only the first one leaves its number and reason.
        if (problems_->badLines++ == 0) {
            problems_->firstBadLine = line;
            problems_->firstReason = reason;
        }
    }

    const char* Section(std::string_view line) {
        // Cleared before any check, so each failing return below leaves no current key and the
        // values that follow are refused instead of joining the previous section.
        key_ = nullptr;
        haveSection_ = true;
        if (line.size() < 2 || line.back() != ']') return "key header has no closing ]";
        std::string path;
        std::vector<std::string_view> names;
        // Only the last character has to be ']', so one inside a name is kept: "[a]b]" names the
        // key "a]b".
        if (!FromFileText(line.substr(1, line.size() - 2), &path))
            return "key path has no code page 932 form";
        if (!RegSplitKeyPath(path, &names)) return "key path is empty, too long or too deep";
        // A header creates its key even if no value follows, so empty keys survive a reload. A
        // repeated header reopens the same key and adds to it. `names` points into `path`, which
        // must live until this call returns.
        key_ = RegCreateKey(root_, names);
        return key_ ? nullptr : "key name is not plain text";
    }

    const char* Value(std::string_view line) {
        const char* reason = nullptr;
        std::string name;
        std::string_view rest = line;
        // '@' leaves `name` empty, which is how the tree stores the unnamed value.
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            std::string utf8;
            if (!TakeQuoted(&rest, &utf8, &reason)) return reason;
            if (!FromFileText(utf8, &name)) return "value name has no code page 932 form";
        }
        rest = TrimSpace(rest);
        if (!rest.starts_with('=')) return "no = after the value name";
        rest = TrimSpace(rest.substr(1));

        // Only hex lists continue on the next line: a damaged text ending in '\' must not swallow the
        // line after it.
        std::string joined;
        // The backslash is dropped and the pieces are joined directly; the comma before it is what
        // separates the bytes, so "01,02,\" followed by "03" becomes "01,02,03".
        if (rest.starts_with("hex") && rest.ends_with('\\')) {
            joined.assign(rest.substr(0, rest.size() - 1));
            bool tooLong = false;
            while (pos_ < text_.size()) {
                ++lineNo_;
                std::string_view next = NextLine(text_, &pos_);
                if (next.size() > kMaxLineBytes) next = next.substr(0, kMaxLineBytes + 1);
                next = TrimSpace(next);
                bool more = next.ends_with('\\');
                if (more) next.remove_suffix(1);
                // Past the limit nothing more is appended, but continuation lines are still
                // consumed; otherwise Run would report each of them as a separate bad line.
                if (joined.size() + next.size() > kMaxLineBytes) tooLong = true;
                if (!tooLong) joined.append(next);
                if (!more) break;
            }
            if (tooLong) return "line too long";
            // `rest` now views `joined`, which is therefore declared outside this block: it has to
            // last until ParseData has run.
            rest = joined;
        }

        // Checked only after the continuation lines are consumed, so a skipped hex value counts as
        // one bad line, not several.
        if (!key_)
            return haveSection_ ? "value under a key header that could not be read"
                                : "value before any [key]";
        if (!RegIsValidValueName(name)) return "value name too long or not plain text";
        RegValue value;
        if (!ParseData(rest, &value, &reason)) return reason;
        // When a name occurs twice under a key, the later data wins while the first spelling and
        // position stay.
        RegPutValue(key_, name, value);
        return nullptr;
    }

    std::string_view text_;
    RegKeyNode* root_;
    StoreProblems* problems_;
    // Byte offset of the next unread line.
    size_t pos_ = 0;
    // Number of the last line read, counted from 1.
    size_t lineNo_ = 0;
    // The key that values go to; null before the first header and after one that was refused.
    RegKeyNode* key_ = nullptr;
    bool haveSection_ = false;
};

// Converts first and escapes afterwards, mirroring TakeQuoted: escaping the CP932 bytes would
// split a character such as 83 5C, whose second byte equals '\'.
void AppendQuoted(std::string* out, std::string_view cp932) {
    out->push_back('"');
    for (char c : codepage::ToUtf8(cp932)) {
        if (c == '\\' || c == '"') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

// `column` is the width already used on the line by the name and '='. With `"Blob"=` (7) and
// "hex:" (4), 22 bytes fit: the comma after them ends at column 77, two more digits would reach
// 79, so the list breaks there.
void AppendHex(std::string* out, std::string_view prefix, std::string_view bytes, size_t column) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out->append(prefix);
    column += prefix.size();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out->push_back(',');
            ++column;
            if (column + 2 > kWrapColumn) {
                out->append("\\\n  ");
                column = 2;
            }
        }
        // Without the cast a signed char of 0x80 or above would turn negative and index outside
        // kDigits.
        auto b = static_cast<uint8_t>(bytes[i]);
        out->push_back(kDigits[b >> 4]);
        out->push_back(kDigits[b & 15]);
        column += 2;
    }
}

// False as soon as `out` passes `maxBytes`; the rest of the tree is then not formatted.
bool FormatKey(const RegKeyNode& node, const std::string& path, size_t maxBytes, std::string* out) {
    out->append("\n[");
    out->append(codepage::ToUtf8(path));
    out->append("]\n");

    std::vector<const RegValueEntry*> values;
    for (const auto& [folded, entry] : node.values) values.push_back(&entry);
    // The map iterates by folded name. Writing in creation order lets the parser, which numbers
    // values as it meets them, restore the same order.
    std::sort(values.begin(), values.end(),
              [](const RegValueEntry* a, const RegValueEntry* b) { return a->order < b->order; });
    for (const RegValueEntry* entry : values) {
        size_t lineStart = out->size();
        if (entry->name.empty())
            out->push_back('@');
        else
            AppendQuoted(out, entry->name);
        out->push_back('=');
        const RegValue& v = entry->value;
        if (v.type == RegType::Dword && v.data.size() == 4) {
            char buf[16];
            uint32_t d = 0;
            // Builds the number from the highest byte, at index 3, down to index 0: 08 00 00 00
            // becomes 8.
            for (int i = 3; i >= 0; --i) d = d << 8 | static_cast<uint8_t>(v.data[i]);
            std::snprintf(buf, sizeof buf, "dword:%08x", d);
            out->append(buf);
        } else if (v.type == RegType::String && RegIsPlainText(v.data)) {
            AppendQuoted(out, v.data);
        } else {
            const char* prefix = v.type == RegType::String  ? "hex(1):"
                                 : v.type == RegType::Dword ? "hex(4):"
                                                            : "hex:";
            AppendHex(out, prefix, v.data, out->size() - lineStart);
        }
        out->push_back('\n');
        if (out->size() > maxBytes) return false;
    }
    // Covers a key without values, whose header alone may have passed the limit.
    if (out->size() > maxBytes) return false;
    for (const auto& [folded, child] : node.subkeys)
        if (!FormatKey(*child, path + "\\" + child->name, maxBytes, out)) return false;
    return true;
}

}  // namespace

// `problems` may be null when the caller does not need the report; counts are then kept in a local
// and dropped.
void RegParseStoreText(std::string_view text, RegKeyNode* root, StoreProblems* problems) {
    *root = RegKeyNode{};
    StoreProblems ignored;
    Parser(text, root, problems ? problems : &ignored).Run();
}

std::string RegFormatStoreText(const RegKeyNode& root) {
    std::string out;
    RegFormatStoreText(root, std::string::npos, &out);
    return out;
}

// Only the keys below the root are written: the format has no header for the root itself, so
// values placed directly on it are not saved.
bool RegFormatStoreText(const RegKeyNode& root, size_t maxBytes, std::string* out) {
    out->assign(kHeader);
    for (const auto& [folded, child] : root.subkeys) {
        if (!FormatKey(*child, child->name, maxBytes, out)) {
            out->clear();
            return false;
        }
    }
    return true;
}

}  // namespace platform
