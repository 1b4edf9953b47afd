// Profile (INI) files with the Windows profile-file semantics: the modem database, the files macros read
// and write, and WIN.INI.
//
// Reading: section and key names compare case-insensitively (ASCII letters only; the second byte of a
// code page 932 character is never folded), whitespace around names and values is ignored, the first of
// two equal keys wins, and a value enclosed in a pair of double (or single) quotes loses them. Sections
// that appear twice under one name are read as one, in file order.
//
// Writing changes the file in place: an existing key's line gets the new value, a new key goes after the
// last key of its section, a new section goes to the end of the file. Every other line, comment, blank
// line and line end stays byte for byte, and new lines take the line end the file already uses (CR LF
// for a new file). Saving is atomic.
//
// Damage: a line that is neither blank, a comment (';'), a section header nor "key=value" (no '=', an
// unterminated '[', a NUL byte, an empty key) is ignored for reading but written back as it was, and the
// load reports the count once on stderr. Keys after a damaged section header belong to no section, so
// they can neither be read under a wrong name nor be changed. Files over kIniMaxFileBytes or kIniMaxLines
// are refused.
//
// An IniFile is a plain value without locks: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// A profile file is a few kilobytes; this only keeps a stray huge file from being read into memory.
inline constexpr std::size_t kIniMaxFileBytes = std::size_t{16} << 20;
// Each line costs some 60 bytes of bookkeeping besides its text, so a file of nothing but line ends needs
// its own bound; this is some thirty times as many lines as a large profile file has.
inline constexpr std::size_t kIniMaxLines = std::size_t{1} << 19;

enum class IniLoadResult {
    kLoaded,   // the file was read
    kMissing,  // no such file: the profile is empty and a save creates it
    kFailed,   // unreadable, not a regular file or too large: the profile is empty and cannot be saved
};

// Whether a load tells stderr about damaged lines (the fuzz target and some tests keep quiet).
enum class IniDamageReport { kStderr, kQuiet };

class IniFile {
  public:
    IniFile() = default;

    // Paths are code page 932 strings. Load replaces the whole content.
    IniLoadResult Load(const std::string& path, std::string* error,
                       IniDamageReport report = IniDamageReport::kStderr);
    // `name` only labels the damage report. False (and an empty profile) when bytes pass either bound.
    bool LoadFromMemory(std::string_view bytes, std::string_view name = "(memory)",
                        IniDamageReport report = IniDamageReport::kStderr, std::string* error = nullptr);

    // Writes the file it was loaded from (also after kMissing; not after kFailed or LoadFromMemory).
    bool Save(std::string* error);
    // Writes the file to another path, which then becomes this profile's path.
    bool SaveAs(const std::string& path, std::string* error);
    // The file's bytes as they would be saved.
    std::string Serialize() const;

    // The value, or nothing when the section or key is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue = {}) const;
    bool HasSection(std::string_view section) const;
    // Names as first spelled in the file, each once, in file order.
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // False with a message when a name or the value cannot be written as one line (CR, LF or NUL in any
    // of them; '=' or a leading '[' or ';' in a key; ']' in a section, or a lead byte at its end; an empty
    // name), or when the file would pass either bound. Nothing changes then.
    bool SetString(std::string_view section, std::string_view key, std::string_view value,
                   std::string* error);
    // Every occurrence goes, so that no shadowed duplicate comes to light. True when something went.
    bool DeleteKey(std::string_view section, std::string_view key);
    // The header and all lines up to the next header, for every occurrence of the section.
    bool DeleteSection(std::string_view section);

    bool IsModified() const { return m_modified; }
    std::size_t DamagedLineCount() const { return m_damaged; }
    const std::string& Path() const { return m_path; }

  private:
    enum class Kind : uint8_t { kBlank, kComment, kSection, kKey, kDamaged, kDamagedHeader };
    enum class End : uint8_t { kNone, kLf, kCrLf, kCr };

    struct Line {
        std::string text;  // without its line end
        End end = End::kNone;
        Kind kind = Kind::kBlank;
        // kSection: the trimmed name; kKey: the trimmed key.
        uint32_t nameBegin = 0, nameEnd = 0;
        // kKey: the trimmed value, quotes included; and where a new value is written (past '=' and the
        // blanks after it, so that "key = old" becomes "key = new").
        uint32_t valueBegin = 0, valueEnd = 0, valueEdit = 0;

        std::string_view Name() const;
        std::string_view Value() const;
    };
    // Lines [begin, end): a section from its header, or, without a name, the lines before the first
    // header or after a damaged one.
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool named = false;
    };

    static Line ClassifyLine(std::string text, End end);
    static std::string_view EndBytes(End end);
    void Clear();
    void ParseBytes(std::string_view bytes);
    void Reindex();
    static std::string NewLineText(std::string_view key, std::string_view value);
    struct Section {
        std::vector<std::size_t> spans;                     // in file order
        std::unordered_map<std::string, std::size_t> keys;  // folded key -> its first line
    };
    const Section* SectionOf(std::string_view section) const;
    const std::size_t* KeyLineOf(std::string_view section, std::string_view key) const;
    void EraseLines(const std::vector<bool>& doomed);
    // Gives a line a line end before a line is put after it.
    void EndLine(Line& line) const;

    std::vector<Line> m_lines;
    std::vector<Span> m_spans;
    std::unordered_map<std::string, Section> m_index;  // by folded section name
    End m_newLineEnd = End::kCrLf;
    std::size_t m_bytes = 0;
    std::size_t m_damaged = 0;
    std::string m_path;
    bool m_modified = false;
};

// One-shot calls in the manner of the system's private-profile functions: each reads the file, and the
// writers save it again when something changed. A missing or unreadable file reads as empty; writing
// creates a missing file, but never overwrites one that could not be read.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue = {});
std::vector<std::string> IniReadSectionNames(const std::string& path);
std::vector<std::string> IniReadKeyNames(const std::string& path, std::string_view section);
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value, std::string* error);
bool IniDeleteKey(const std::string& path, std::string_view section, std::string_view key,
                  std::string* error);
bool IniDeleteSection(const std::string& path, std::string_view section, std::string* error);

}  // namespace platform
