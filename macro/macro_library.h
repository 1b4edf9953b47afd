// What the statement and function families of the macro library share with the interpreter: their
// keyword look-up, the conversions the tests reach directly, and the per-run state of the file and
// DDE channels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "macro/macro_token.h"
#include "platform/dde.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace macro {

// A family's answer for a keyword that is none of its own.
inline constexpr int kMacroNotMine = -1;

// The token of a keyword the table must hold: a misspelt name fails the build, not the run.
consteval uint32_t LibraryKeyword(std::string_view word) {
    const uint32_t t = KeywordToken(word);
    if (t == MT_UNKNOWN) throw "not a macro keyword";
    return t;
}

// FORMAT(date, name): the named layout in local time, empty for a name it does not know.
std::string MacroFormatDate(int64_t date, std::string_view name);
// VAL: decimal, or hexadecimal after the first "&H", as a signed 32-bit value that saturates.
int64_t MacroVal(std::string_view text);
// DATESERIAL, TIMESERIAL (on the day of `today`) and DATEVALUE: 0 or IDS_ARG_OUT_OF_RANGE.
int MacroDateSerial(int64_t year, int64_t month, int64_t day, int64_t& out);
int MacroTimeSerial(int64_t hour, int64_t minute, int64_t second, int64_t today, int64_t& out);
int MacroDateValue(std::string_view text, int64_t now, int64_t& out);

// The requests of the file and system families, with the numbers the program serves them by (the
// boxes' are among the context's requests).
enum MacroLibraryRequest : int {
    MRQ_FILE_SAVE = 31,
    MRQ_FILE_CLOSE = 32,
    MRQ_FILE_OPEN = 33,
    MRQ_FILE_NEW = 34,
    MRQ_GET_KVLPATH = 64,
    MRQ_GET_TEXTPATH = 65,
    MRQ_GET_UPPATH = 66,
    MRQ_GET_DOWNPATH = 67,
    MRQ_GET_EXTRACTPATH = 68,
    MRQ_GET_LOGPATH = 72,
    MRQ_GET_MACROPATH = 73,
    MRQ_GET_APPPATH = 74,
    MRQ_FILE_SAVEALL = 119,
};

// The button a message box reports when it was closed without a choice (a box of the given type that
// the program could not show answers so): OK for a box with only OK, Abort, No, else Cancel.
int MacroCancelledBoxAnswer(int64_t type);
// A command line cut into its words: blanks separate them, double quotes group blanks into one and
// are dropped. Nothing else is special: the words become an argument vector, never a shell's input.
std::vector<std::string> MacroCommandWords(std::string_view command);

inline constexpr int kMacroChannelCount = 10;

// One numbered file channel. Bytes go in and out unchanged; reading goes through a small read-ahead
// that any write or move drops, so that INPUT # may look at one byte before it takes it.
class MacroChannel {
  public:
    bool IsOpen() const { return file_.IsOpen(); }
    // `flags` as platform::File takes them; `hold` keeps other openers out while the channel is open.
    bool Open(const std::string& path, unsigned flags, platform::File::Hold hold, bool at_end);
    void Close();
    // The next byte, or -1 at the end of the file (or on an error).
    int Peek();
    int Get();
    bool Write(std::string_view bytes);
    int64_t Position() const { return pos_; }
    void SetPosition(int64_t pos) { pos_ = pos; }
    // -1 on an error.
    int64_t Length();
    // The open file itself, for a look at what it holds.
    platform::File& Handle() { return file_; }

  private:
    platform::File file_;
    int64_t pos_ = 0;
    std::string ahead_;
    int64_t ahead_at_ = 0;
};

// The DIR search between calls: the entries of the folder that matched the pattern, and the next one.
struct MacroDirSearch {
    bool open = false;
    std::string folder;
    std::vector<platform::fs::FolderEntry> entries;
    std::size_t next = 0;
};

// GETATTR's bits.
inline constexpr int kMacroAttrReadOnly = 1;
inline constexpr int kMacroAttrHidden = 2;
inline constexpr int kMacroAttrSystem = 4;
inline constexpr int kMacroAttrVolume = 8;
inline constexpr int kMacroAttrFolder = 16;
inline constexpr int kMacroAttrArchive = 32;

}  // namespace macro
