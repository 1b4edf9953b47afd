/*
 * Holds a profile as a list of lines with their own text and line ends, so that lines an edit does
 * not touch are written back byte for byte. Loading splits the bytes into lines, classifies them
 * and builds an index of section spans and key lines; lookups go through that index with trimmed,
 * case-folded names. Edits change the line list and then rebuild the index, because it holds line
 * numbers. The free functions at the end load a file, act on it and, for a change, save it within
 * one call.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/file_read.h"
#include "platform/fs.h"

namespace platform {

namespace {

using codepage::IsLeadByte;
using codepage::IsTrailByte;

// Every blank is below 0x40, so none of them can be the second byte of a double-byte character and
// trimming needs no lead-byte scan.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Returns s.size() when nothing but blanks is left, which is how ClassifyLine recognises a blank
// line.
std::size_t SkipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i;
}

// Stops at `begin`, so a range of blanks comes back empty instead of running into the text before
// it.
std::size_t TrimEndFrom(std::string_view s, std::size_t begin, std::size_t end) {
    while (end > begin && IsBlank(s[end - 1])) --end;
    return end;
}

std::string_view Trim(std::string_view s) {
    std::size_t b = SkipBlanks(s, 0);
    return s.substr(b, TrimEndFrom(s, b, s.size()) - b);
}

// True when s[i] starts a double-byte character; a lead byte without a valid trail stands alone.
bool IsPair(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && IsLeadByte(static_cast<uint8_t>(s[i])) &&
           IsTrailByte(static_cast<uint8_t>(s[i + 1]));
}

// The first single-byte `c` at or after `from` (a character boundary), skipping double-byte characters:
// ']' and the letters are also valid second bytes.
std::size_t FindSingle(std::string_view s, char c, std::size_t from) {
    // For the bytes 83 5D 5D and ']', the first two are stepped over as one character and the
    // result is 2, not 1.
    for (std::size_t i = from; i < s.size();) {
        if (IsPair(s, i)) {
            i += 2;
        } else if (s[i] == c) {
            return i;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// Lowers ASCII letters and copies double-byte characters whole, since a second byte can have the
// value of a letter: 83 41 must not become 83 61, which is a different character.
void AppendFolded(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (IsPair(s, i)) {
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        char c = s[i++];
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
}

std::string Folded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendFolded(out, s);
    return out;
}

// Names in the index never hold a LF or NUL (a NUL line is damaged), so such a query cannot match. A lone
// CR inside a line ends nothing and may be part of a name.
bool Queryable(std::string_view s) {
    // The length is given because a view made from the literal alone would end before the NUL.
    return s.find_first_of(std::string_view("\n\0", 2)) == s.npos;
}

// Takes off one pair of equal quotes, double or single; unequal or lone quotes stay. The size
// check keeps a value that is a single quote from serving as both its front and its back.
std::string_view Unquoted(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Returns false so that a failing method can report and return in one statement; `error` may be
// null.
bool SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

// A line stores offsets and makes its views on request, because a stored view could dangle when
// the line is moved within the vector.
std::string_view IniFile::Line::Name() const {
    return std::string_view(text).substr(nameBegin, nameEnd - nameBegin);
}

std::string_view IniFile::Line::Value() const {
    return std::string_view(text).substr(valueBegin, valueEnd - valueBegin);
}

// kNone gives no bytes, so a last line without a line end is saved without one.
std::string_view IniFile::EndBytes(End end) {
    switch (end) {
        case End::kLf:
            return "\n";
        case End::kCrLf:
            return "\r\n";
        case End::kCr:
            return "\r";
        case End::kNone:
            break;
    }
    return {};
}

// Decides what a line is and records where its name and value lie, leaving the text as it came.
// SetString runs the lines it wants to write through here too, so writing and reading follow the
// same rules.
IniFile::Line IniFile::ClassifyLine(std::string text, End end) {
    Line line;
    line.text = std::move(text);
    line.end = end;
    std::string_view s = line.text;
    std::size_t first = SkipBlanks(s, 0);
    if (first == s.size()) {
        line.kind = Kind::kBlank;
        return line;
    }
    if (s[first] == ';') {
        line.kind = Kind::kComment;
        return line;
    }
    // Tested after blank lines and comments are settled, so a NUL inside a comment does not make
    // that line damaged.
    bool hasNul = s.find('\0') != s.npos;
    if (s[first] == '[') {
        std::size_t close = FindSingle(s, ']', first + 1);
        if (close == s.npos || hasNul) {
            // Kept apart from kDamaged because it still ends the section before it: Reindex opens
            // an unnamed span here, so the keys that follow are not credited to the previous
            // section.
            line.kind = Kind::kDamagedHeader;
            return line;
        }
        // Text after the ']' is ignored, as the system's own reader does.
        line.kind = Kind::kSection;
        // In "[ Main ]" the ']' is at 7, the name begins at 2 and ends at 6. The skip stops at the
        // ']' at the latest, so "[ ]" gives an empty name.
        std::size_t nameBegin = SkipBlanks(s, first + 1);
        line.nameBegin = static_cast<uint32_t>(nameBegin);
        line.nameEnd = static_cast<uint32_t>(TrimEndFrom(s, nameBegin, close));
        return line;
    }
    std::size_t eq = FindSingle(s, '=', first);
    // A line whose first character is '=' gives keyEnd == first, a key without a name, and counts
    // as damaged.
    std::size_t keyEnd = eq == s.npos ? 0 : TrimEndFrom(s, first, eq);
    if (eq == s.npos || hasNul || keyEnd == first) {
        line.kind = Kind::kDamaged;
        return line;
    }
    line.kind = Kind::kKey;
    // For "Key = a b " the '=' is at 4, the name is 0 to 3 and the value 6 to 9; the blank at the
    // end stays in the text but not in the value.
    std::size_t valueBegin = SkipBlanks(s, eq + 1);
    line.nameBegin = static_cast<uint32_t>(first);
    line.nameEnd = static_cast<uint32_t>(keyEnd);
    // Where SetString cuts the line to put in a new value, so the spacing around the '=' survives
    // an edit.
    line.valueEdit = static_cast<uint32_t>(valueBegin);
    line.valueBegin = line.valueEdit;
    line.valueEnd = static_cast<uint32_t>(TrimEndFrom(s, valueBegin, s.size()));
    return line;
}

void IniFile::Clear() {
    m_lines.clear();
    m_spans.clear();
    m_index.clear();
    // The line end for a profile that starts empty; ParseBytes replaces it with the first LF or
    // CRLF it meets.
    m_newLineEnd = End::kCrLf;
    m_bytes = 0;
    m_damaged = 0;
    m_path.clear();
    m_modified = false;
}

// Splits at LF and takes a CR just before it as part of the line end. A CR elsewhere stays in the
// text, except as the very last byte, where it is kept as kCr. Bytes ending in LF produce no extra
// empty line.
void IniFile::ParseBytes(std::string_view bytes) {
    bool endSeen = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t lf = bytes.find('\n', pos);
        std::size_t stop = lf == bytes.npos ? bytes.size() : lf;
        End end = End::kNone;
        std::size_t textEnd = stop;
        if (lf != bytes.npos) {
            end = End::kLf;
            // The comparison with `pos` keeps an empty line from looking at the byte before its
            // own start.
            if (stop > pos && bytes[stop - 1] == '\r') {
                end = End::kCrLf;
                --textEnd;
            }
            // The first line end found decides the one given to lines added later, even if the
            // file mixes both kinds.
            if (!endSeen) {
                m_newLineEnd = end;
                endSeen = true;
            }
        } else if (stop > pos && bytes[stop - 1] == '\r') {
            end = End::kCr;
            --textEnd;
        }
        m_lines.push_back(ClassifyLine(std::string(bytes.substr(pos, textEnd - pos)), end));
        pos = lf == bytes.npos ? bytes.size() : lf + 1;
    }
    Reindex();
}

// Rebuilds spans, index and byte count from the lines, and has to run after any change to the line
// list, since spans and key entries are line numbers. Pointers got from SectionOf or KeyLineOf are
// dead afterwards.
void IniFile::Reindex() {
    m_spans.clear();
    m_index.clear();
    m_bytes = 0;
    // The lines before the first header form an unnamed span; keys there are not indexed and so
    // cannot be found.
    m_spans.push_back(Span{0, 0, false});
    Section* section = nullptr;  // the current span's entry, when it has a name
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        m_bytes += line.text.size() + EndBytes(line.end).size();
        if (line.kind == Kind::kSection || line.kind == Kind::kDamagedHeader) {
            // `end` is one past the span's last line, so a span runs from its header up to the
            // next header, sound or damaged.
            m_spans.back().end = i;
            bool named = line.kind == Kind::kSection;
            m_spans.push_back(Span{i, i, named});
            // Headers that fold alike, such as [Main] and [MAIN], share one entry that collects
            // their spans, so a key is looked up across them and the earliest line wins.
            section = named ? &m_index[Folded(line.Name())] : nullptr;
            if (section) section->spans.push_back(m_spans.size() - 1);
        } else if (line.kind == Kind::kKey && section) {
            section->keys.emplace(Folded(line.Name()), i);  // the first one stays
        }
    }
    m_spans.back().end = m_lines.size();
}

IniLoadResult IniFile::Load(const std::string& path, std::string* error, IniDamageReport report) {
    Clear();
    std::string bytes;
    FileReadResult r = ReadFileLimited(fs::ToNativePath(path), kIniMaxFileBytes, &bytes, error);
    if (r == FileReadResult::kFailed) return IniLoadResult::kFailed;
    // Set before the test for a missing file, so that a profile not yet on disk can be filled and
    // saved to this path.
    m_path = path;
    if (r == FileReadResult::kMissing) return IniLoadResult::kMissing;
    LoadFromMemory(bytes, path, report);
    // LoadFromMemory clears the path with the rest, so it has to be set again.
    m_path = path;
    return IniLoadResult::kLoaded;
}

bool IniFile::LoadFromMemory(std::string_view bytes, std::string_view name, IniDamageReport report,
                             std::string* error) {
    // Done before the checks, so refused bytes leave an empty profile, not the previous one.
    Clear();
    if (bytes.size() > kIniMaxFileBytes) {
        return SetError(error, std::string(name) + ": profile file too large (" +
                                   std::to_string(bytes.size()) + " bytes)");
    }
    if (std::count(bytes.begin(), bytes.end(), '\n') >= static_cast<std::ptrdiff_t>(kIniMaxLines)) {
        return SetError(error, std::string(name) + ": profile file has more than " +
                                   std::to_string(kIniMaxLines) + " lines");
    }
    ParseBytes(bytes);
    std::size_t firstDamaged = 0;
    // Runs backwards so that the last assignment leaves the earliest damaged line, counted from 1:
    // damage at indexes 2 and 7 gives a count of 2 and a first line of 3.
    for (std::size_t i = m_lines.size(); i-- > 0;) {
        if (m_lines[i].kind == Kind::kDamaged || m_lines[i].kind == Kind::kDamagedHeader) {
            ++m_damaged;
            firstDamaged = i + 1;
        }
    }
    if (m_damaged != 0 && report == IniDamageReport::kStderr) {
        // A view need not end in a NUL, which "%s" requires, hence the copy.
        std::string label(name);
        std::fprintf(stderr, "%s: %zu damaged line(s) ignored, the first is line %zu\n", label.c_str(),
                     m_damaged, firstDamaged);
    }
    return true;
}

// Joins the stored texts and line ends without rebuilding anything from names and values. The
// reserve is exact, as Reindex sums the same pieces.
std::string IniFile::Serialize() const {
    std::string out;
    out.reserve(m_bytes);
    for (const Line& line : m_lines) {
        out += line.text;
        out += EndBytes(line.end);
    }
    return out;
}

bool IniFile::Save(std::string* error) {
    if (m_path.empty()) return SetError(error, "the profile has no file to be saved to");
    // Passes a copy, so that SaveAs does not get a reference to the very member it assigns.
    return SaveAs(std::string(m_path), error);
}

// The path and the modified flag change after a successful write; on failure the profile still
// counts as unsaved and keeps its old file. After success, Save goes to the new path.
bool IniFile::SaveAs(const std::string& path, std::string* error) {
    if (!WriteFileAtomically(fs::ToNativePath(path), Serialize(), error)) return false;
    m_path = path;
    m_modified = false;
    return true;
}

// Trims and folds the query the way the indexed names were. The pointer leads into the index and
// is good until the next Reindex.
const IniFile::Section* IniFile::SectionOf(std::string_view section) const {
    if (!Queryable(section)) return nullptr;
    auto it = m_index.find(Folded(Trim(section)));
    return it == m_index.end() ? nullptr : &it->second;
}

const std::size_t* IniFile::KeyLineOf(std::string_view section, std::string_view key) const {
    const Section* s = SectionOf(section);
    if (!s || !Queryable(key)) return nullptr;
    auto it = s->keys.find(Folded(Trim(key)));
    return it == s->keys.end() ? nullptr : &it->second;
}

// An empty result means the key is missing; a key with nothing after its '=' gives an empty
// string. Quotes are taken off here, while the line keeps them.
std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const std::size_t* line = KeyLineOf(section, key);
    if (!line) return std::nullopt;
    return std::string(Unquoted(m_lines[*line].Value()));
}

// The default stands in for a missing key, not for an empty value: "Key=" gives "".
std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    std::optional<std::string> v = Find(section, key);
    return v ? std::move(*v) : std::string(defaultValue);
}

bool IniFile::HasSection(std::string_view section) const {
    return SectionOf(section) != nullptr;
}

// Names come in file order, spelled as in their first header. The at() finds an entry because
// Reindex made one for each named span.
std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    for (std::size_t s = 0; s < m_spans.size(); ++s) {
        if (!m_spans[s].named) continue;
        std::string_view name = m_lines[m_spans[s].begin].Name();
        // Only the first occurrence is listed, so each name comes once.
        if (m_index.at(Folded(name)).spans.front() == s) names.emplace_back(name);
    }
    return names;
}

// Walks the section's spans in file order and gives names as spelled in the file; an unknown
// section gives an empty list.
std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const Section* entry = SectionOf(section);
    if (!entry) return names;
    for (std::size_t s : entry->spans) {
        for (std::size_t i = m_spans[s].begin; i < m_spans[s].end; ++i) {
            const Line& line = m_lines[i];
            // Only the occurrence that a read finds is listed, so each name comes once.
            if (line.kind == Kind::kKey && entry->keys.at(Folded(line.Name())) == i) {
                names.emplace_back(line.Name());
            }
        }
    }
    return names;
}

std::string IniFile::NewLineText(std::string_view key, std::string_view value) {
    std::string text;
    text.reserve(key.size() + value.size() + 1);
    text.append(key).append("=").append(value);
    return text;
}

// For a line that is about to get another after it. Without an end, "a=1" and a new "b=2" would be
// saved as the single line "a=1b=2".
void IniFile::EndLine(Line& line) const {
    // A CR alone ends a line only at the end of the file; with a line after it, it needs its LF.
    if (line.end == End::kNone) line.end = m_newLineEnd;
    if (line.end == End::kCr) line.end = End::kCrLf;
}

// Replaces the value of an existing key, adds the key to an existing section, or appends a new
// section with the key. Names, value and limits are checked before the first line is changed, so a
// refusal leaves the profile as it was.
bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value,
                        std::string* error) {
    std::string_view name = Trim(section);
    std::string_view k = Trim(key);
    std::string_view breaks("\r\n\0", 3);
    const std::string tooLarge =
        "the profile file would grow over " + std::to_string(kIniMaxFileBytes) + " bytes";
    if (name.size() + k.size() + value.size() > kIniMaxFileBytes) return SetError(error, tooLarge);
    // New lines must read back as what they are meant to be: a lead byte just before the ']' would
    // swallow it, a '[' or ';' in front would make a header or a comment of a key.
    std::string header = "[" + std::string(name) + "]";
    // The section name "a]b" would make "[a]b]", which reads back as section "a", so the names
    // differ and it is refused.
    Line headerLine = ClassifyLine(header, End::kNone);
    if (name.empty() || name.find_first_of(breaks) != name.npos || headerLine.kind != Kind::kSection ||
        headerLine.Name() != name || headerLine.nameEnd + 1 != header.size()) {
        return SetError(error, "invalid profile section name");
    }
    // Likewise the key "a=b" would read back as the key "a".
    Line keyLine = ClassifyLine(NewLineText(k, ""), End::kNone);
    if (k.empty() || k.find_first_of(breaks) != k.npos || keyLine.kind != Kind::kKey || keyLine.Name() != k) {
        return SetError(error, "invalid profile key name");
    }
    // Blanks at the ends of a value are allowed and written, but a read trims them unless they
    // stand inside quotes.
    if (value.find_first_of(breaks) != value.npos) {
        return SetError(error, "a profile value cannot hold a line break or NUL");
    }
    const std::string tooMany = "the profile file would grow over " + std::to_string(kIniMaxLines) + " lines";
    std::size_t eol = EndBytes(m_newLineEnd).size();

    if (const std::size_t* found = KeyLineOf(name, k)) {
        Line& line = m_lines[*found];
        // Keeps the text up to the old value: setting 25 on "Key = 1" cuts at 6 and gives "Key =
        // 25". Anything after that point, old quotes and trailing blanks included, is replaced.
        std::string text = line.text.substr(0, line.valueEdit);
        text.append(value);
        // An unchanged line leaves the modified flag alone, which lets ChangeFile skip the save.
        if (text == line.text) return true;
        // The old text is part of m_bytes, so taking it off first cannot go below zero.
        if (m_bytes - line.text.size() + text.size() > kIniMaxFileBytes) return SetError(error, tooLarge);
        line = ClassifyLine(std::move(text), line.end);
    } else if (const Section* entry = SectionOf(name)) {
        std::string text = NewLineText(k, value);
        // Room for two line ends: the new line's own, and one that EndLine may have to add to the
        // line before it.
        if (m_bytes + text.size() + 2 * eol > kIniMaxFileBytes) return SetError(error, tooLarge);
        if (m_lines.size() + 1 > kIniMaxLines) return SetError(error, tooMany);
        const Span& span = m_spans[entry->spans.front()];
        // The new key goes after the last key of the first span, or right after the header if it
        // has none. With the header at 4, keys at 5 and 6 and a blank line at 7, it goes in at 7
        // and the blank line stays behind it.
        std::size_t at = span.begin + 1;
        for (std::size_t i = span.begin + 1; i < span.end; ++i) {
            if (m_lines[i].kind == Kind::kKey) at = i + 1;
        }
        EndLine(m_lines[at - 1]);
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at),
                       ClassifyLine(std::move(text), m_newLineEnd));
    } else {
        std::string text = NewLineText(k, value);
        // Three line ends: those of the two new lines and one the present last line may lack.
        if (m_bytes + header.size() + text.size() + 3 * eol > kIniMaxFileBytes) {
            return SetError(error, tooLarge);
        }
        if (m_lines.size() + 2 > kIniMaxLines) return SetError(error, tooMany);
        if (!m_lines.empty()) EndLine(m_lines.back());
        m_lines.push_back(ClassifyLine(std::move(header), m_newLineEnd));
        m_lines.push_back(ClassifyLine(std::move(text), m_newLineEnd));
    }
    m_modified = true;
    // Line numbers in the index may be out of date from the insertion until this call.
    Reindex();
    return true;
}

// Moves the kept lines forward in order and cuts off the rest. `doomed` needs one flag for each
// line, and the caller's Section pointers are dead on return.
void IniFile::EraseLines(const std::vector<bool>& doomed) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!doomed[i]) {
            // The test avoids moving a string onto itself, which could lose its text.
            if (kept != i) m_lines[kept] = std::move(m_lines[i]);
            ++kept;
        }
    }
    m_lines.resize(kept);
    m_modified = true;
    Reindex();
}

// Removes the key's duplicates in all spans of the section as well; deleting just the first would
// bring a later, so far hidden value to light. The header stays even if no key is left.
bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    const Section* entry = SectionOf(section);
    if (!entry || !Queryable(key)) return false;
    std::string folded = Folded(Trim(key));
    std::vector<bool> doomed(m_lines.size());
    bool any = false;
    for (std::size_t s : entry->spans) {
        for (std::size_t i = m_spans[s].begin; i < m_spans[s].end; ++i) {
            if (m_lines[i].kind == Kind::kKey && Folded(m_lines[i].Name()) == folded) doomed[i] = any = true;
        }
    }
    if (any) EraseLines(doomed);
    return any;
}

// Takes out each span of the section from its header to the next one, comments and blank lines
// included. A damaged header in between starts its own span, so it and the lines under it stay.
bool IniFile::DeleteSection(std::string_view section) {
    const Section* entry = SectionOf(section);
    if (!entry) return false;
    std::vector<bool> doomed(m_lines.size());
    for (std::size_t s : entry->spans) {
        std::fill(doomed.begin() + static_cast<std::ptrdiff_t>(m_spans[s].begin),
                  doomed.begin() + static_cast<std::ptrdiff_t>(m_spans[s].end), true);
    }
    EraseLines(doomed);
    return true;
}

// The load result is not needed: a missing or unreadable file leaves the profile empty, and the
// default comes back. The two list functions below give an empty list in that case.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    IniFile ini;
    ini.Load(path, nullptr);
    return ini.GetString(section, key, defaultValue);
}

std::vector<std::string> IniReadSectionNames(const std::string& path) {
    IniFile ini;
    ini.Load(path, nullptr);
    return ini.SectionNames();
}

std::vector<std::string> IniReadKeyNames(const std::string& path, std::string_view section) {
    IniFile ini;
    ini.Load(path, nullptr);
    return ini.KeyNames(section);
}

namespace {

// Loads, applies `change` and saves if something was modified. A missing file is no failure: the
// change starts from an empty profile, and the save creates the file. When `change` returns false
// nothing is written.
template <typename Change>
bool ChangeFile(const std::string& path, std::string* error, Change change) {
    IniFile ini;
    // A file that exists but cannot be read must not be replaced by the little this call knows.
    if (ini.Load(path, error) == IniLoadResult::kFailed) return false;
    if (!change(ini)) return false;
    return !ini.IsModified() || ini.Save(error);
}

}  // namespace

bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error) {
    return ChangeFile(path, error, [&](IniFile& ini) { return ini.SetString(section, key, value, error); });
}

bool IniDeleteKey(const std::string& path, std::string_view section, std::string_view key,
                  std::string* error) {
    return ChangeFile(path, error, [&](IniFile& ini) {
        // The result is dropped on purpose: a key that is not there counts as deleted, and the
        // unmodified profile is not saved.
        ini.DeleteKey(section, key);
        return true;
    });
}

bool IniDeleteSection(const std::string& path, std::string_view section, std::string* error) {
    return ChangeFile(path, error, [&](IniFile& ini) {
        ini.DeleteSection(section);
        return true;
    });
}

}  // namespace platform
