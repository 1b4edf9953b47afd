// Files carried as text through a terminal: finding a uuencoded, xxencoded or Base64 block in selected
// text, decoding it, MIME encoded words in a part's name, ISO-2022-JP to Shift-JIS, and uuencoding a
// file for sending. Text is code page 932 with CR LF line ends, as a terminal or log view selects it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What DecodeBlockToFile is given.
enum DecodeKind : int {
    kDecodeUuOrXx = 1,  // lines of uuencode or xxencode, up to the "end" line
    kDecodeBase64 = 2,  // a Base64 body
};

// The values of one line alphabet: value[c] for every valid character c below 0x80.
struct CodedAlphabet {
    uint8_t value[128];
    bool valid[128];
};

// How the lines of a block end after their data; found on the first line that decodes and kept.
enum class CheckMode { kUndecided, kNone, kCheckChar, kLowercase };
enum class CodedFormat { kUndecided, kUuencode, kXxencode };

// The decoder state, one per decoded block.
struct CodedLineState {
    CodedFormat format = CodedFormat::kUndecided;
    CheckMode mode = CheckMode::kUndecided;
};

// The two alphabets, built once.
void InitDecodeTables();
const CodedAlphabet& UuencodeAlphabet();
const CodedAlphabet& XxencodeAlphabet();

// One line (without its line end) of `alphabet`: its byte count n, the n bytes appended to `out`; -1
// when the line is no data of that alphabet, `out` and `mode` then unchanged.
int DecodeCodedLine(std::string_view line, const CodedAlphabet& alphabet, CheckMode& mode, std::string& out);
// One line of a block whose format may still be open: uuencode first, then xxencode; the first that
// gives bytes fixes the format. 0 for a line of no bytes, -1 for a line that is no data.
int DecodeUuOrXxLine(std::string_view line, CodedLineState& state, std::string& out);

// The value of a Base64 character ('=' counts as 0), -1 for any other.
int Base64Value(unsigned char c);
// A Base64 body into bytes: blanks skipped, a '-' ends it (a MIME boundary), an incomplete last group
// dropped, '=' ends the data. Empty (as for no data) when a character of no Base64 meaning comes first.
std::string DecodeBase64(std::string_view text);

// The next line of `text` from `pos`: up to its CR (or the end); pos moves past the CR and an LF
// after it.
std::string_view TakeLine(std::string_view text, std::size_t& pos);

// A begin line ("begin <octal mode> <name>" at the text's start or after a CR LF) followed by an end
// line: the name as it stands and the offset of the first data line. False (name empty) otherwise.
bool FindUuencodeBlock(std::string_view text, std::string& fileName, std::size_t& dataStart);
// A Base64 body: the name of a name="..." parameter (through MimeNameToFileName; the body then
// searched after the next empty line), and the offset of its first line, a line of more than 16 Base64
// characters ending with CR.
bool FindBase64Block(std::string_view text, std::string& fileName, std::size_t& dataStart);

// The decoded bytes of a block, or nullopt when it does not decode (a line that is no data, no "end"
// line, or a Base64 body of no bytes).
std::optional<std::string> DecodeBlock(std::string_view data, DecodeKind kind);

// How DecodeBlockToFile ended.
enum class DecodeWriteResult {
    kWritten,     // the file holds the decoded bytes
    kNotDecoded,  // the block does not decode; nothing was touched
    kExists,      // a file has that name and replacing was not allowed; nothing was touched
    kFileError,   // the file could not be written; an old file of that name is untouched
};
// Decodes `data` and writes the bytes to `path` (code page 932): into a temporary file beside it that
// takes the name only when whole. An existing file is replaced only with `replaceExisting` (the user
// answered the file-exists question), and only the one that was there when the write began.
DecodeWriteResult DecodeBlockToFile(std::string_view path, std::string_view data, DecodeKind kind,
                                    bool replaceExisting, std::string* error = nullptr);

// The path a decoded file is written to: the last part of `name` (after '\', '/' or ':' that are no
// trail bytes) in `folder`. Empty when no usable name is left ("", "." or "..").
std::string DecodeTargetPath(std::string_view name, std::string_view folder);

// Every "=?ISO-2022-JP?B?...?=" word of `text` decoded to Shift-JIS; any other "=?" loses those two
// characters.
std::string DecodeMimeWords(std::string_view text);
// ISO-2022-JP (JIS) text to Shift-JIS.
std::string JisToShiftJis(std::string_view jis);
// A name with every byte that has no place in a file name made a space; double-byte characters kept.
std::string CleanFileName(std::string_view name);
// A MIME parameter value made a file name: blanks out, encoded words decoded, trimmed, its last part
// only, cleaned.
std::string MimeNameToFileName(std::string_view name);

// One line of uuencode for up to 45 bytes: the length character and the groups, no line end.
std::string UuencodeLine(std::string_view bytes);
// The file as uuencode text with CR LF line ends ("begin 600 <name>" ... "end"); nullopt when it
// cannot be read.
std::optional<std::string> UuencodeFile(std::string_view path);
