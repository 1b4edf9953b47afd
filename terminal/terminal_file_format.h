// The fixed values of the terminal file format that its writer and its reader must share: the header,
// the password block's position table, the protection marker's check value, the separator, the older
// format's block markers, and the tagged trailer that follows the last field of a UTF-8 terminal.
//
// Nothing here may change once files are written with it: a file keeps these values for good.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace term_file {

// Header: WORD marker, WORD 0, DWORD version. A first word below the marker is the older format.
inline constexpr uint16_t kMarker = 0xFF30;
inline constexpr uint32_t kVersion = 5;
inline constexpr std::size_t kHeaderBytes = 8;

// The password: at most 24 characters, each split into four 2-bit pieces, lowest bits first.
inline constexpr int kPasswordChars = 24;
inline constexpr int kPasswordPieces = kPasswordChars * 4;  // 96
inline constexpr int kPasswordFillers = 16;
inline constexpr int kPasswordDwords = kPasswordPieces + kPasswordFillers;  // 112

// For each DWORD of the password block, in store order: the piece it holds (0 to 95), or 96 + the
// filler it holds (96 to 111).
// clang-format off
inline constexpr std::array<uint8_t, kPasswordDwords> kPasswordLayout = {
     29,  74,   7,  52,  97,  30,  75,   8,  53,  98,  31,  76,   9,  54,  99,  32,
     77,  10,  55, 100,  33,  78,  11,  56, 101,  34,  79,  12,  57, 102,  35,  80,
     13,  58, 103,  36,  81,  14,  59, 104,  37,  82,  15,  60, 105,  38,  83,  16,
     61, 106,  39,  84,  17,  62, 107,  40,  85,  18,  63, 108,  41,  86,  19,  64,
    109,  42,  87,  20,  65, 110,  43,  88,  21,  66, 111,  44,  89,  22,  67,   0,
     45,  90,  23,  68,   1,  46,  91,  24,  69,   2,  47,  92,  25,  70,   3,  48,
     93,  26,  71,   4,  49,  94,  27,  72,   5,  50,  95,  28,  73,   6,  51,  96,
};
// clang-format on

constexpr bool IsPermutation(const std::array<uint8_t, kPasswordDwords>& layout) {
    std::array<bool, kPasswordDwords> seen{};
    for (const uint8_t slot : layout) {
        if (slot >= kPasswordDwords || seen[slot]) return false;
        seen[slot] = true;
    }
    return true;
}
static_assert(IsPermutation(kPasswordLayout), "every piece and every filler has exactly one DWORD");

// Protection marker: nine DWORDs whose sum has this lowest byte exactly when the file is not protected.
inline constexpr int kMarkerDwords = 9;
inline constexpr uint8_t kUnprotectedCheck = 0xA5;
// Where the marker stands, for readers that compare two files of the same terminal: its values are
// drawn afresh at every save.
inline constexpr std::size_t kMarkerOffset = kHeaderBytes + kPasswordDwords * 4;
inline constexpr std::size_t kMarkerBytes = kMarkerDwords * 4;

// Counts written by this version; a reader takes larger ones and drops what it does not know.
inline constexpr uint32_t kIntegerCount = 80;
inline constexpr uint32_t kStringCount = 5;

// Between the back-scroll ring and the screen; read without a check.
inline constexpr uint32_t kSeparator = 0xAAAAAAAA;

// The older format's optional blocks after its screen part.
inline constexpr uint32_t kOldExtensionMarker = 0x11111111;
inline constexpr uint32_t kOldTapiMarker = 0x22222222;
// Lines of its back-scroll part, and the most lines its extension may add before the ring is full.
inline constexpr int kOldRingLines = 600;

// The largest telephony device configuration a file may carry (real ones are a few hundred bytes).
inline constexpr uint32_t kMaxTapiConfigBytes = 64 * 1024;

// The trailer after the last field, written for UTF-8 terminals only. The plain fields keep a UTF-8
// terminal's wide ring and only the first half of each wide screen row; the trailer carries the rest:
//   DWORD kTrailerMarker, DWORD length of the body, the body, DWORD CRC-32 of the body;
//   the body is a run of sections, each DWORD tag, DWORD length, that many bytes.
// Sections of a tag a reader does not know are stepped over. A trailer that does not hold together
// (short, a length that runs past its body, a wrong CRC, a section that does not fit the plain fields)
// is ignored whole: the plain fields load as they stand.
inline constexpr uint32_t kTrailerMarker = 0x4C52544B;  // "KTRL"
// DWORD line count (the plain fields' ring count), then that many lines of 80 code page 932 bytes.
inline constexpr uint32_t kTrailerNarrowRing = 1;
// DWORD rows, DWORD columns (the plain fields' screen size), then for each row the bytes of the wide
// row after the ones the plain fields hold: bytes `columns` to 2 * `columns` - 1 of the row's cells
// (UTF-16, little-endian).
inline constexpr uint32_t kTrailerWideScreenRest = 2;

}  // namespace term_file
