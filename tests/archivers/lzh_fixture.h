// LZH archives written for the tests, from the format's description: level 0, 1 and 2 headers with
// stored (-lh0-) data, folder entries (-lhd-), Unix permissions and symbolic links ("name|target" with
// a link mode). lhasa's own lha lists and tests what this writes (ArchiverFixture tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

struct LzhMember {
    // Level 0 and 1: the name field as stored (separators and all). Level 2: the name extension.
    std::string name{};
    // Level 1 and 2: the folder extension (parts ended by 0xFF); none when empty.
    std::string folder{};
    std::string data{};
    int level = 2;
    // The system the archive says it comes from ('U' Unix, 'M' MS-DOS, 'w' Windows); level 1 and 2.
    char os = 'U';
    std::string method = "-lh0-";
    // Seconds since 1970 (kept as an MS-DOS time in level 0 and 1, in local time).
    uint32_t time = 1700000000;
    // A Unix mode extension (0x50): permissions, and 0120000 for a symbolic link.
    std::optional<uint16_t> unixMode{};
    // The CRC stored for the data is made wrong.
    bool badCrc = false;
};

// The CRC-16 of LZH data.
uint16_t LzhCrc16(std::string_view data);

// The members one after the other, then the end mark (a 0 byte) unless `endMark` is false.
std::string MakeLzh(const std::vector<LzhMember>& members, bool endMark = true);

// A folder entry and a symbolic link, as Unix archivers store them.
LzhMember LzhFolder(std::string folder);
LzhMember LzhLink(std::string folder, std::string name, std::string target);

// Lines like a terminal's log: a time, then from two to `mostWords` words drawn from `words`, the same
// words recurring in another order each line, then `lineEnd`; cut to `size` bytes and the same for the
// same seed. How well it compresses depends on the words: each test's size bars were set on its list.
// With a `block`, that block comes again before the first line starting at or after each multiple of
// `blockEvery` bytes (the first line included): a match as far back as the test wants.
// std::invalid_argument for no words, fewer than two at most, or a block without its distance.
struct LogWords {
    std::span<const char* const> words;
    unsigned mostWords = 2;
    std::string_view lineEnd = "\r\n";
    std::string_view block{};
    std::size_t blockEvery = 0;
};
std::string LogText(std::size_t size, unsigned seed, const LogWords& words);

// Each member's compression method ("-lh5-", ...) as liblhasa reads `archive`'s headers, keyed by the
// member's stored path and name. Empty when the archive cannot be opened.
std::map<std::string, std::string> LhasaMethods(const std::string& archive);

// What lhasa prints (standard output and errors) for `args`, and its exit status. Called by its own
// name: the name lha may stand for another archiver.
int Lha(const std::string& args, std::string* out);

// Every entry below `root`, relative and sorted: folders end in "/", symbolic links show their target
// ("name -> target").
std::vector<std::string> Tree(const std::string& root);

}  // namespace kvtest
