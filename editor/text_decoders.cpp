/*
 * Turns uuencode, xxencode and Base64 text into bytes or a file, and a file into uuencode text.
 * FindUuencodeBlock and FindBase64Block give the name and the offset where the data starts;
 * DecodeBlock takes the text from that offset, and DecodeBlockToFile writes its result. For coded
 * lines DecodeBlock feeds TakeLine's lines to DecodeUuOrXxLine, with one CodedLineState carrying
 * the format and line ending found early on to the later lines. Names from MIME headers pass
 * through MimeNameToFileName, which joins word decoding, ISO-2022-JP conversion and cleaning.
 */
#include "editor/text_decoders.h"

#include <array>
#include <cstring>
#include <mutex>

#include "base/mbcs.h"
#include "base/strings.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "terminal/term_transfer.h"
#include "transfer/receive_file.h"

namespace {

// A character's value is its code less 0x20, in six bits: 'M' (0x4D) is 45. The mask makes '`'
// (0x60) a second zero beside the space, so both spellings of zero decode.
constexpr CodedAlphabet MakeUuAlphabet() {
    CodedAlphabet a{};
    for (int c = 0x20; c <= 0x60; ++c) {
        a.value[c] = static_cast<uint8_t>((c - 0x20) & 0x3F);
        a.valid[c] = true;
    }
    // Some encoders wrote 'f' for 6; old mail gateways let it through.
    a.value[static_cast<unsigned char>('f')] = 6;
    a.valid[static_cast<unsigned char>('f')] = true;
    return a;
}

// The value is the position in kChars: '+' is 0, '0' is 2, 'A' is 12, 'a' is 38 and 'z' is 63.
// Lowercase letters are data here, which matters to the check modes in DecodeCodedLine.
constexpr CodedAlphabet MakeXxAlphabet() {
    CodedAlphabet a{};
    constexpr char kChars[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int v = 0; v < 64; ++v) {
        a.value[static_cast<unsigned char>(kChars[v])] = static_cast<uint8_t>(v);
        a.valid[static_cast<unsigned char>(kChars[v])] = true;
    }
    return a;
}

constexpr CodedAlphabet kUuAlphabet = MakeUuAlphabet();
constexpr CodedAlphabet kXxAlphabet = MakeXxAlphabet();

// Indexed by the six-bit value, the reverse of MakeUuAlphabet. Zero is written as '`', so encoded
// lines hold no spaces.
constexpr char kUuChars[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

// The tables have 128 entries, so the bound must be tested first: a byte of a double-byte
// character would index past them.
bool ValidIn(const CodedAlphabet& alphabet, char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && alphabet.valid[u];
}

// Case-insensitive ASCII prefix test.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

// Half- and full-width blanks off both ends.
std::string TrimBoth(std::string_view text) {
    return TrimLeftBlanks(TrimRightBlanks(text));
}

}  // namespace

void InitDecodeTables() {
    // The tables are built at compile time; kept so callers need not know that.
}

const CodedAlphabet& UuencodeAlphabet() {
    return kUuAlphabet;
}

const CodedAlphabet& XxencodeAlphabet() {
    return kXxAlphabet;
}

// The first character gives the byte count n, then groups of four characters carry three bytes
// each, then a check character may follow. In uuencode "#0V%T" has n = 3 and the values 16, 54, 5,
// 52, which pack into 0x43 0x61 0x74, "Cat".
int DecodeCodedLine(std::string_view line, const CodedAlphabet& alphabet, CheckMode& mode, std::string& out) {
    if (line.empty() || !ValidIn(alphabet, line[0])) return -1;
    const int n = alphabet.value[static_cast<unsigned char>(line[0])];
    const std::size_t groups = (static_cast<std::size_t>(n) + 2) / 3;
    // Rounding up gives n = 45 fifteen groups and n = 1 one whole group. Testing the length here
    // lets the loop index the line freely; a line with n = 0 needs nothing but its count
    // character.
    if (line.size() < 1 + groups * 4) return -1;
    // Bytes are appended while the line is still being checked, so each later refusal cuts `out`
    // back to this size.
    const std::size_t start = out.size();
    unsigned byteSum = 0, codeSum = 0;
    std::size_t p = 1;
    int produced = 0;
    for (std::size_t g = 0; g < groups; ++g, p += 4) {
        unsigned v[4];
        unsigned codes = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = line[p + k];
            if (!ValidIn(alphabet, c)) {
                out.resize(start);
                return -1;
            }
            v[k] = alphabet.value[static_cast<unsigned char>(c)];
            codes += static_cast<unsigned char>(c);
        }
        const unsigned char bytes[3] = {
            static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
            static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
            static_cast<unsigned char>((v[2] << 6) | v[3]),
        };
        for (unsigned char b : bytes) {
            // The last group may hold padding: with n = 1 the second and third bytes are dropped
            // and stay out of byteSum. Their characters still count in codeSum.
            if (produced < n) {
                out.push_back(static_cast<char>(b));
                byteSum = (byteSum + b) % 64;
                ++produced;
            }
        }
        codeSum = (codeSum + codes % 64) % 64;
    }
    CheckMode found = mode;
    // Two kinds of check character are accepted: the sum of the decoded bytes or the sum of the
    // character codes, both modulo 64. For "#0V%T" these are 280 % 64 = 24 and 255 % 64 = 63, so
    // '8' or '_' fits.
    const auto matches = [&](char c) {
        if (!ValidIn(alphabet, c)) return false;
        const unsigned value = alphabet.value[static_cast<unsigned char>(c)];
        return value == byteSum || value == codeSum;
    };
    const bool more = p < line.size() && line[p] != '\r' && line[p] != '\n';
    switch (found) {
        case CheckMode::kUndecided:
            if (!more) {
                found = CheckMode::kNone;
            } else if (matches(line[p])) {
                found = CheckMode::kCheckChar;
                ++p;
            } else if (IsLower(line[p])) {
                // Tested before ValidIn because lowercase letters are valid xxencode characters;
                // in the other order such a trailing letter would count as a wrong check
                // character.
                found = CheckMode::kLowercase;
                ++p;
            } else if (ValidIn(alphabet, line[p])) {
                // A check character that fits neither sum: the line is damaged.
                out.resize(start);
                return -1;
            } else {
                // p stays on this character, so the loop below refuses the line and the mode is
                // not stored.
                found = CheckMode::kNone;
            }
            break;
        case CheckMode::kCheckChar:
            // Once the mode is fixed, a line without a fitting check character is refused. This
            // includes a line of no bytes, where both sums are 0 and the character must have the
            // value 0.
            if (!more || !matches(line[p])) {
                out.resize(start);
                return -1;
            }
            ++p;
            break;
        case CheckMode::kLowercase:
            if (!more || !IsLower(line[p])) {
                out.resize(start);
                return -1;
            }
            ++p;
            break;
        case CheckMode::kNone:
            break;
    }
    for (; p < line.size(); ++p) {
        if (line[p] != '\r' && line[p] != '\n') {
            out.resize(start);
            return -1;
        }
    }
    // Stored after the last test, so a refused line cannot fix the mode for those that follow.
    mode = found;
    return n;
}

int DecodeUuOrXxLine(std::string_view line, CodedLineState& state, std::string& out) {
    // An empty line counts as no bytes, so DecodeBlock passes over it.
    if (line.empty()) return 0;
    switch (state.format) {
        case CodedFormat::kUuencode:
            return DecodeCodedLine(line, kUuAlphabet, state.mode, out);
        case CodedFormat::kXxencode:
            return DecodeCodedLine(line, kXxAlphabet, state.mode, out);
        case CodedFormat::kUndecided:
            break;
    }
    // Each attempt works on its own copy of the mode. A uuencode line of no bytes succeeds and
    // sets the copy, yet must leave the block's state open.
    CheckMode uuMode = state.mode;
    const int uu = DecodeCodedLine(line, kUuAlphabet, uuMode, out);
    if (uu > 0) {
        state.format = CodedFormat::kUuencode;
        state.mode = uuMode;
        return uu;
    }
    if (uu == 0) return 0;  // a line of no bytes, as both alphabets may write it, fixes nothing
    CheckMode xxMode = state.mode;
    // Reached when uuencode refused the line. A lone "+" asks for 11 bytes in uuencode and fails,
    // but is a count of 0 in xxencode; that 0 is returned and the format stays open.
    const int xx = DecodeCodedLine(line, kXxAlphabet, xxMode, out);
    if (xx > 0) {
        state.format = CodedFormat::kXxencode;
        state.mode = xxMode;
    }
    return xx;
}

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Zero lets a padded group go through the same shifts, but 'A' is zero as well, so a caller
    // that must know the padding has to compare the character itself.
    if (c == '=') return 0;
    return -1;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned char quad[4];
    int filled = 0;
    for (char ch : text) {
        if (IsBlank(ch)) continue;
        // Must come before the value test: '-' has no Base64 value, and the body decoded so far
        // would be thrown away.
        if (ch == '-') break;
        const int value = Base64Value(static_cast<unsigned char>(ch));
        if (value < 0) return {};
        // The characters are kept rather than their values, because the test for '=' below could
        // not tell it from 'A' by value.
        quad[filled++] = static_cast<unsigned char>(ch);
        if (filled < 4) continue;
        filled = 0;
        unsigned v[4];
        for (int k = 0; k < 4; ++k) v[k] = static_cast<unsigned>(Base64Value(quad[k]));
        out.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
        // Padding shortens the last group and ends the decoding, whatever follows: "QUI=" gives
        // the two bytes "AB" and "QQ==" gives "A".
        if (quad[3] == '=') {
            if (quad[2] != '=') out.push_back(static_cast<char>((v[1] << 4) | (v[2] >> 2)));
            break;
        }
        out.push_back(static_cast<char>((v[1] << 4) | (v[2] >> 2)));
        out.push_back(static_cast<char>((v[2] << 6) | v[3]));
    }
    return out;
}

// An empty result stands for an empty line as well as for the end of the text, so a caller loops
// on pos and not on the result.
std::string_view TakeLine(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) {
        pos = text.size();
        return {};
    }
    // CR is the line end looked for; an LF without a CR before it stays inside the line.
    const std::size_t cr = text.find('\r', pos);
    const std::size_t end = cr == std::string_view::npos ? text.size() : cr;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    return line;
}

bool FindUuencodeBlock(std::string_view text, std::string& fileName, std::size_t& dataStart) {
    fileName.clear();
    std::size_t p;
    if (text.starts_with("begin ")) {
        p = 6;
    } else {
        const std::size_t at = text.find("\r\nbegin ");
        if (at == std::string_view::npos) return false;
        // Past the CR LF and the six characters of "begin ", the same place the other branch
        // reaches with 6.
        p = at + 8;
    }
    const auto blank = [&](std::size_t i) { return i < text.size() && (text[i] == ' ' || text[i] == '\t'); };
    const auto octal = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '7'; };
    while (blank(p)) ++p;
    if (!octal(p)) return false;
    while (octal(p)) ++p;
    if (!blank(p)) return false;
    while (blank(p)) ++p;
    const std::size_t cr = text.find('\r', p);
    // The name runs to the CR and may hold blanks; an empty name or an unfinished begin line is
    // refused.
    if (cr == std::string_view::npos || cr == p) return false;
    // The search starts at the begin line's own CR, so an end line directly below it is found. It
    // is a prefix test, while DecodeBlock wants a line that is exactly "end".
    if (text.find("\r\nend", cr) == std::string_view::npos) return false;
    fileName.assign(text.substr(p, cr - p));
    dataStart = std::min(cr + 2, text.size());
    return true;
}

bool FindBase64Block(std::string_view text, std::string& fileName, std::size_t& dataStart) {
    fileName.clear();
    std::size_t p = 0;
    const std::size_t param = text.find("name=\"");
    if (param != std::string_view::npos) {
        const std::size_t open = param + 6;
        const std::size_t close = text.find('"', open);
        if (close == std::string_view::npos) return false;
        // With a name parameter the search starts below the empty line that closes the part's
        // headers, so a long header word is not taken for data.
        const std::size_t body = text.find("\r\n\r\n", close);
        if (body == std::string_view::npos) return false;
        fileName = MimeNameToFileName(text.substr(open, close - open));
        p = body + 4;
    }
    while (p < text.size()) {
        while (p < text.size() && (text[p] == '\r' || text[p] == '\n')) ++p;
        const std::size_t lineStart = p;
        while (p < text.size() && Base64Value(static_cast<unsigned char>(text[p])) >= 0) ++p;
        if (p >= text.size()) break;
        if (text[p] == '\r') {
            // A short word alone on its line is made of Base64 characters too, so a run of 16 or
            // fewer is passed over.
            if (p - lineStart > 16) {
                dataStart = lineStart;
                return true;
            }
            continue;
        }
        const std::size_t cr = text.find('\r', p);
        if (cr == std::string_view::npos) break;
        // The line holds some other character, such as a header's colon. Going to its CR keeps the
        // rest of that line from being read as the start of a new one.
        p = cr;
    }
    fileName.clear();
    return false;
}

std::optional<std::string> DecodeBlock(std::string_view data, DecodeKind kind) {
    if (kind == kDecodeBase64) {
        std::string bytes = DecodeBase64(data);
        if (bytes.empty()) return std::nullopt;
        return bytes;
    }
    InitDecodeTables();
    CodedLineState state;
    std::string out;
    out.reserve(data.size() / 4 * 3 + 256);
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::string_view line = TakeLine(data, pos);
        // Compared before decoding: to xxencode the 'e' is a count of 42, and the line would be
        // refused as too short.
        if (line == "end") return out;
        if (DecodeUuOrXxLine(line, state, out) < 0) return std::nullopt;
    }
    // The text ran out before the "end" line, so the block is incomplete even though its lines
    // decoded.
    return std::nullopt;
}

DecodeWriteResult DecodeBlockToFile(std::string_view path, std::string_view data, DecodeKind kind,
                                    bool replaceExisting, std::string* error) {
    // The whole block is decoded in memory first, so damaged data is found before anything is
    // created on disk.
    const std::optional<std::string> bytes = DecodeBlock(data, kind);
    if (!bytes) return DecodeWriteResult::kNotDecoded;
    if (!replaceExisting && platform::fs::Exists(path)) return DecodeWriteResult::kExists;
    ReceiveFile file;
    if (!file.Create(path) || !file.Write(bytes->data(), bytes->size())) {
        if (error) *error = file.ErrorText();
        return DecodeWriteResult::kFileError;
    }
    // Create noted what had the name; Commit replaces only that, so a file that took the name since
    // (or any file at all when replacing was not allowed) survives.
    if (!file.Commit()) {
        // A name taken since the first check is reported as kExists, like that check, and not as a
        // write error.
        const bool taken = file.NameTaken();
        if (error) *error = file.ErrorText();
        file.Abandon();
        return taken ? DecodeWriteResult::kExists : DecodeWriteResult::kFileError;
    }
    return DecodeWriteResult::kWritten;
}

std::string DecodeTargetPath(std::string_view name, std::string_view folder) {
    std::string last = TrimRightBlanks(ReduceReceivedName(TrimRightBlanks(name)));
    if (last.empty() || last == "." || last == "..") return {};
    // CombineFolderFile would take a trail byte 0x5C of the name for a folder and drop the folder, so
    // only the folder goes through it (for its %NAME% expansion and its separator).
    std::string path = CombineFolderFile("_", folder);
    // Removes the "_" that stood in for the file name, leaving the folder with its separator for
    // the real name.
    path.pop_back();
    path += last;
    return path;
}

// Walks the bytes with two modes: escape sequences switch kanji on and off, and the shift codes
// 0x0E and 0x0F do the same for kana, which is tested first. In kanji mode two bytes make one
// character.
std::string JisToShiftJis(std::string_view jis) {
    std::string out;
    out.reserve(jis.size());
    bool kanji = false, kana = false;
    for (std::size_t i = 0; i < jis.size(); ++i) {
        const auto c = static_cast<unsigned char>(jis[i]);
        if (c == 0x1B) {
            if (i + 2 < jis.size() && jis[i + 1] == '$' && (jis[i + 2] == 'B' || jis[i + 2] == '@')) {
                kanji = true;
                i += 2;
            } else if (i + 2 < jis.size() && jis[i + 1] == '(') {
                kanji = false;
                i += 2;
            } else if (i + 1 < jis.size()) {
                // Another escape sequence: its final byte is the first in 0x40-0x7E.
                std::size_t k = i + 1;
                // ESC $ ( D, for example, is skipped up to its 'D' and leaves the kanji mode as it
                // was. Without a final byte the rest of the text is consumed.
                while (k < jis.size() && (static_cast<unsigned char>(jis[k]) < 0x40 ||
                                          static_cast<unsigned char>(jis[k]) > 0x7E))
                    ++k;
                i = k < jis.size() ? k : jis.size() - 1;
            }
            continue;
        }
        if (c == 0x0E) {
            kana = true;
            continue;
        }
        if (c == 0x0F) {
            kana = false;
            continue;
        }
        if (kana) {
            // Setting the high bit turns a seven-bit kana code into its Shift-JIS byte: 0x31
            // becomes 0xB1.
            out.push_back(static_cast<char>(c | 0x80));
        } else if (kanji && c >= 0x21) {
            // A first byte with no partner at the end is dropped. A pair that converts to 0 is
            // dropped too, but both its bytes are consumed, so the next pair stays aligned.
            if (i + 1 >= jis.size()) break;
            const uint16_t sj = ::JisToShiftJis(c, static_cast<unsigned char>(jis[++i]));
            if (sj != 0) {
                out.push_back(static_cast<char>(sj >> 8));
                out.push_back(static_cast<char>(sj & 0xFF));
            }
        } else {
            // Controls (a line end) pass through even in the kanji mode rather than eat a byte of text.
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string DecodeMimeWords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t open = text.find("=?", p);
        if (open == std::string_view::npos) break;
        out.append(text.substr(p, open - p));
        // Moving past "=?" before looking at the word guarantees progress. If the word is in
        // another charset or has no "?=", the text after the marker is copied as it stands: "a=?b"
        // becomes "ab".
        p = open + 2;
        constexpr std::string_view kCharset = "ISO-2022-JP?B?";
        if (StartsWithNoCase(text.substr(p), kCharset)) {
            const std::size_t body = p + kCharset.size();
            const std::size_t close = text.find("?=", body);
            if (close != std::string_view::npos) {
                out += JisToShiftJis(DecodeBase64(text.substr(body, close - body)));
                p = close + 2;
            }
        }
    }
    if (p < text.size()) out.append(text.substr(p));
    return out;
}

std::string CleanFileName(std::string_view name) {
    static constexpr std::string_view kKept = " .$%'-_@~`!(){}^#&+,;=[]";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = platform::codepage::CharLength(name, i);
        if (length == 2) {
            // Copied unexamined, since the second byte may equal an ASCII character such as 0x5C
            // and must not be replaced.
            out.append(name.substr(i, 2));
        } else {
            const auto c = static_cast<unsigned char>(name[i]);
            // Bytes above 0x80 that stand alone, such as half-width kana, are kept. Separators and
            // wildcards like '\', ':' and '*' are not in kKept and become spaces, so the length
            // does not change.
            const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c > 0x80 || kKept.find(static_cast<char>(c)) != std::string_view::npos;
            out.push_back(keep ? static_cast<char>(c) : ' ');
        }
        i += length;
    }
    return out;
}

std::string MimeNameToFileName(std::string_view name) {
    std::string packed;
    for (char c : name) {
        // Blanks go before decoding, so an encoded word folded over several lines becomes whole
        // again; a plain "my file.txt" becomes "myfile.txt".
        if (IsBlank(c)) continue;
        if (packed.size() >= kMaxPathBuffer - 1) break;
        packed.push_back(c);
    }
    std::string decoded = TrimBoth(DecodeMimeWords(packed));
    // The last part without expanding %NAME%: the name comes from the other side.
    return TrimBoth(CleanFileName(ReduceReceivedName(decoded)));
}

std::string UuencodeLine(std::string_view bytes) {
    // Bytes beyond 45 are ignored, so a caller splits its data first, as UuencodeFile does.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 45);
    std::string line;
    line.reserve(1 + (n + 2) / 3 * 4);
    line.push_back(kUuChars[n]);
    for (std::size_t i = 0; i < n; i += 3) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        // Missing bytes of the last group count as 0, and the count character tells the decoder to
        // drop them: "A" becomes "!00``".
        const unsigned b = i + 1 < n ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned c = i + 2 < n ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        line.push_back(kUuChars[a >> 2]);
        line.push_back(kUuChars[((a << 4) | (b >> 4)) & 0x3F]);
        line.push_back(kUuChars[((b << 2) | (c >> 6)) & 0x3F]);
        line.push_back(kUuChars[c & 0x3F]);
    }
    return line;
}

std::optional<std::string> UuencodeFile(std::string_view path) {
    platform::File file;
    if (!file.Open(path, platform::File::kRead)) return std::nullopt;
    const int64_t size = file.Size();
    std::string text;
    text.reserve(static_cast<std::size_t>(std::max<int64_t>(size, 0)) * 2 + 512);
    // The name as it stands in the path, never expanded: %NAME% in a file name is just text.
    text += "begin 600 ";
    text += platform::fs::ReduceToLastComponent(path);
    text += "\r\n";
    char block[45];
    for (;;) {
        std::size_t got = 0;
        // Read may return fewer bytes than asked for, so the block is filled in a loop. A short
        // block then means the end of the file and not a short read.
        while (got < sizeof block) {
            const std::ptrdiff_t n = file.Read(block + got, sizeof block - got);
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        text += UuencodeLine(std::string_view(block, got));
        text += "\r\n";
        // A file whose size is a multiple of 45, or 0, ends here: the empty block has just written
        // the "`" line. 100 bytes instead give lines of 45, 45 and 10, and the short block adds
        // the "`" itself.
        if (got == 0) break;  // that was the line of length 0
        if (got < sizeof block) {
            text += "`\r\n";
            break;
        }
    }
    text += "end\r\n";
    return text;
}
