// Terminal files written field by field as the format describes them, without the program's writer, so
// that the reader is held to the format and not to a writer that might share its mistakes: the current
// format (every count, version and field settable) and the older, WORD-based one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "terminal/terminal_file_format.h"

namespace kvtest {

// The current format. The integers are given by position (ints[0] is position 1); the defaults make a
// valid file: an EUC VT52 terminal of 24 x 80 with three ring lines.
struct CurrentFile {
    // Bytes() starts with these two 16-bit words and the 32-bit version, eight bytes in all, ahead
    // of the password block.
    uint16_t marker = term_file::kMarker;
    uint16_t second = 0;
    // Bytes() follows this number: host strings are written from version 2, the column count from
    // 3 and font classes from 4. It does not widen the ring lines, so a test that wants 160-byte
    // lines must replace `ring` itself.
    uint32_t version = term_file::kVersion;
    std::string password;
    // Values for the slots of the password block that carry no piece of a character. Bytes()
    // writes them as given and does not derive them from the password.
    std::array<uint32_t, term_file::kPasswordFillers> fillers{};
    // A piece value forced at one piece index (-1: none), for damaged blocks.
    int badPiece = -1;
    uint32_t badPieceValue = 0;
    // Shows in the file only through the ninth check value; there is no separate flag for it.
    bool protect = false;
    std::string userId = "guest";
    std::vector<uint32_t> ints;
    // The count written, when it should differ from ints.size().
    int intCount = -1;
    std::vector<std::string> strings = {"termlog", ">>", "after.mac", "2323", "dialup"};
    struct AccessPoint {
        uint32_t compression = 1, errorCorrection = 2, loginCommand = 3, dialOrder = 0;
        std::string name, number, areaCode, country, host;
    };
    std::array<AccessPoint, 8> aps;
    std::array<std::string, 4> login = {"A-cmd", "B-cmd", "C-cmd", "D-cmd"};
    struct Key {
        uint32_t kind = 1, command = 0;
        std::string text, label;
    };
    std::array<Key, 30> keys;
    std::array<std::string, 3> triggers = {"NO CARRIER", "rz\r", "rb\r"};
    // Written apart from `ring`, whose size Bytes() does not compare with it. A test that changes
    // the number of lines has to change both, and the last-line integer at position 15 as well.
    uint32_t ringCount = 3;
    // Line bytes as stored (80 bytes, or 160 for a UTF-8 file of version 5).
    std::vector<std::string> ring;
    uint32_t separator = term_file::kSeparator;
    // Changing these does not resize `chars`, `attrs` or `fontClasses`, which the constructor has
    // already filled for 24 x 80. A test that wants a consistent file of another size must rebuild
    // those rows too.
    uint32_t rows = 24, columns = 80, cursorRow = 5, cursorCol = 9;
    // Per row `columns` bytes of characters, attributes and font classes (screen emulations only).
    std::vector<std::string> chars, attrs, fontClasses;
    uint32_t tapiId = 0;
    std::string tapiConfig;
    // A size written for the configuration other than its length (-1: its length).
    int64_t tapiSize = -1;
    std::string after;

    // Position of each integer, 1-based, as the format lists them.
    static constexpr int kEmulation = 7, kRingLast = 15, kRingColumn = 16, kUseTapi = 23, kKanjiCode = 28,
                         kTelnet = 46, kConnectRingLine = 65, kRingWideColumn = 80;

    // Fills what the member initializers leave empty. The loops read ringCount, rows and columns
    // at their defaults, so values that a test sets later do not reach the generated lines.
    CurrentFile() {
        // Twenty positions a row: 1 to 20, 21 to 40, 41 to 60, 61 to 80.
        ints = {0,  0, 0, 1, 0, 0, 2,  1, 1,          19200, 0, 2, 1,  2,  2, 5,          0,  1,  0, 77,
                2,  3, 1, 0, 1, 0, 66, 4, 0xFFFFFFFE, 2,     3, 7, 10, 1,  1, 0,          1,  1,  1, 1,
                0,  1, 1, 1, 1, 0, 1,  1, 1,          3600,  2, 1, 1,  33, 4, 0x5A5A5A5A, 11, 12, 4, 0,
                72, 3, 9, 0, 1, 1, 1,  1, 1,          0,     2, 1, 1,  1,  0, 0,          0,  1,  0, 7};
        for (int i = 0; i < 8; ++i) {
            AccessPoint& ap = aps[static_cast<std::size_t>(i)];
            // Runs from 7 down to 0, so each access point has its own number and none equals its
            // own index.
            ap.dialOrder = static_cast<uint32_t>(7 - i);
            ap.name = "ap" + std::to_string(i);
            ap.number = "03-1234-000" + std::to_string(i);
            ap.areaCode = "0" + std::to_string(i);
            ap.country = "country" + std::to_string(i);
            ap.host = "host" + std::to_string(i) + ".example";
            ap.loginCommand = static_cast<uint32_t>(i % 5);
        }
        for (int i = 0; i < 30; ++i) {
            Key& key = keys[static_cast<std::size_t>(i)];
            // Kinds run 0, 1, 2, 3 and start again, which covers the four values the reader
            // accepts; the damaged-file test has 4 refused.
            key.kind = static_cast<uint32_t>(i % 4);
            // These commands lie above 32767, so a reader that took them for signed 16-bit numbers
            // would return negative ones.
            key.command = static_cast<uint32_t>(32768 + i);
            key.text = "key" + std::to_string(i);
            // The labels go round twice: key 14 is F15 and key 15 is F1 again, the first key of
            // the second group of fifteen.
            key.label = "F" + std::to_string(i % 15 + 1);
        }
        for (uint32_t i = 0; i < ringCount; ++i) ring.push_back(Line("ring line " + std::to_string(i), 80));
        for (uint32_t r = 0; r < rows; ++r) {
            chars.push_back(Line("row " + std::to_string(r), columns, ' '));
            attrs.push_back(std::string(columns, static_cast<char>(0x8F)));  // 0x8F & 0x77 = 0x07
            fontClasses.push_back(std::string(columns, static_cast<char>(r % 2)));
        }
    }

    // Gives exactly `width` bytes: longer text is cut, shorter text is filled up. Stored lines
    // carry no length of their own, so one of another width would shift everything written after
    // it.
    static std::string Line(const std::string& text, std::size_t width, char fill = '\0') {
        std::string line = text.substr(0, width);
        line.resize(width, fill);
        return line;
    }
    // Takes the 1-based position used by the constants above, so Int(7) is ints[6]. The position
    // must lie within `ints`, and the reference does not outlive a resize of the vector.
    uint32_t& Int(int position) { return ints[static_cast<std::size_t>(position - 1)]; }

    // Writes the members in file order without checking them, so a test can make one value wrong
    // and leave the rest as it was. The members stay unchanged, and a second call gives the same
    // bytes.
    std::string Bytes() const {
        using namespace term_file;
        platform::ArchiveWriter w;
        w.WriteU16(marker);
        w.WriteU16(second);
        w.WriteU32(version);
        // Starts at zero, so the places of characters past the end of a short password hold 0.
        // Each byte gives four pieces of two bits, lowest first: 's' is 0x73 and becomes 3, 0, 3,
        // 1.
        std::array<uint32_t, kPasswordPieces> pieces{};
        for (std::size_t c = 0; c < password.size() && c < kPasswordChars; ++c)
            for (int k = 0; k < 4; ++k)
                pieces[c * 4 + static_cast<std::size_t>(k)] =
                    (static_cast<uint8_t>(password[c]) >> (2 * k)) & 3;
        // Comes after the password has been split, so the forced value replaces a real piece.
        // Anything above 3 cannot come from two bits.
        if (badPiece >= 0) pieces[static_cast<std::size_t>(badPiece)] = badPieceValue;
        // The layout table gives the order in the file. A slot below kPasswordPieces names a
        // piece, and a higher one names a filler counted from there.
        for (const uint8_t slot : kPasswordLayout)
            w.WriteU32(slot < kPasswordPieces ? pieces[slot] : fillers[slot - kPasswordPieces]);
        // Eight values and a ninth that makes the sum's lowest byte the check value, or not.
        uint32_t sum = 0;
        // The eight values run from 11 to 270 and add up to 1124, whose lowest byte is 100; the
        // ninth makes up the difference to the check value.
        for (uint32_t i = 0; i < 8; ++i) {
            w.WriteU32(i * 37 + 11);
            sum += i * 37 + 11;
        }
        // The subtraction is unsigned and may wrap; the mask keeps the lowest byte, which is right
        // either way.
        const uint32_t ninth = (kUnprotectedCheck - sum) & 0xFF;
        // One more than the matching value moves the sum by one modulo 256, so it misses the check
        // value even when 255 wraps to 0.
        w.WriteU32(protect ? (ninth + 1) & 0xFF : ninth);
        w.WriteString(userId);
        // A forced count changes only this number. All of `ints` still follows, which is how a
        // file can claim 12 integers and hold 70.
        w.WriteU32(intCount >= 0 ? static_cast<uint32_t>(intCount) : static_cast<uint32_t>(ints.size()));
        for (const uint32_t v : ints) w.WriteU32(v);
        w.WriteU32(static_cast<uint32_t>(strings.size()));
        for (const std::string& s : strings) w.WriteString(s);
        for (const AccessPoint& ap : aps) {
            w.WriteU32(ap.compression);
            w.WriteU32(ap.errorCorrection);
            w.WriteU32(ap.loginCommand);
            w.WriteU32(ap.dialOrder);
            w.WriteString(ap.name);
            w.WriteString(ap.number);
            w.WriteString(ap.areaCode);
            w.WriteString(ap.country);
            if (version >= 2) w.WriteString(ap.host);
        }
        for (const std::string& s : login) w.WriteString(s);
        for (const Key& key : keys) {
            w.WriteU32(key.kind);
            w.WriteU32(key.command);
            w.WriteString(key.text);
            w.WriteString(key.label);
        }
        for (const std::string& s : triggers) w.WriteString(s);
        w.WriteU32(ringCount);
        // Raw bytes without a length: the reader has to know the line width from the version and
        // the kanji code.
        for (const std::string& line : ring) w.WriteBytes(line);
        w.WriteU32(separator);
        // The screen part depends on the emulation stored at position 7, not on whether rows are
        // present. The size check comes first because a test may have shortened `ints`.
        if (ints.size() >= kEmulation && ints[kEmulation - 1] != 0) {
            w.WriteU32(rows);
            if (version >= 3) w.WriteU32(columns);
            w.WriteU32(cursorRow);
            w.WriteU32(cursorCol);
            // The cells are stored plane by plane: all character rows, then all attribute rows,
            // then the font classes.
            for (const std::string& row : chars) w.WriteBytes(row);
            for (const std::string& row : attrs) w.WriteBytes(row);
            if (version >= 4)
                for (const std::string& row : fontClasses) w.WriteBytes(row);
        }
        w.WriteU32(tapiId);
        w.WriteU32(tapiSize >= 0 ? static_cast<uint32_t>(tapiSize)
                                 : static_cast<uint32_t>(tapiConfig.size()));
        w.WriteBytes(tapiConfig);
        w.WriteBytes(after);
        return w.Bytes();
    }
};

// The older format, field by field in its order. The defaults make a valid VT100 Shift-JIS file with a
// screen part and no extension.
struct OldFile {
    // Small values are indexes into a speed table, while a value such as 2400 stands for itself.
    // This is also the first word of the file, since the older format has no marker in front.
    uint16_t speed = 5;  // 9600
    uint16_t dataBits = 0, stopBits = 1, parity = 2, flow = 0;
    std::array<uint16_t, 4> loginCommandLow = {1, 2, 3, 4};
    uint16_t ringLast = 599, ringColumn = 12, ringTop = 77;
    uint16_t flags1 = 0;
    uint16_t maxWait = 30, logMode = 1;
    uint16_t modem = 0;
    uint16_t lineWidth = 64;
    uint16_t wait = 0;
    uint16_t waitChar = 0x3E;
    uint16_t actions = 0x0302;  // same-name 3, archive 2
    uint16_t correction = 0;
    uint16_t download = 5, upload = 130;
    uint16_t flags2 = 0;
    uint16_t localEcho = 1;
    std::array<uint16_t, 4> dialLow = {3, 2, 1, 0};
    uint32_t connectSeconds = 4321;
    // Serves both key lists of the format. The 24 basic keys are written with 16-bit numbers, the
    // extension's keys with 32-bit ones.
    struct Key {
        uint16_t kind = 1, command = 0;
        std::string text, label;
    };
    std::array<Key, 24> keys;
    std::array<std::string, 4> numbersLow = {"111", "222", "telnet.example", "444"};
    std::array<std::string, 3> loginAbc = {"A", "B", "C"};
    std::string userId = "olduser";
    std::string password = "oldpass";
    std::string logName = "oldlog";
    uint16_t deleteAfterSend = 2, receiveCrLf = 1, sendCrLf = 1;
    uint16_t intervals = 0x0300;  // redial 0 (becomes 1), skip 3
    std::array<uint16_t, 4> loginCommandHigh = {0, 1, 2, 3};
    std::array<uint16_t, 4> dialHigh = {0, 0, 6, 0};
    uint32_t lastDisconnect = 0x12345678;
    uint16_t recvWindow = 0, sendWindow = 30;
    uint16_t tabSpaces = 4, noCtrlKeySend = 0, quoteWidth = 10;
    // Two delays in one word: the low byte 7 is for characters, the high byte 9 for lines.
    uint16_t delays = 0x0907;
    std::string quoteMark = "|";
    std::array<std::string, 4> namesLow = {"n0", "n1", "n2", "n3"};
    std::array<std::string, 4> numbersHigh = {"555", "a.b", "777", ""};
    std::array<std::string, 4> namesHigh = {"n4", "n5", "n6", "n7"};
    // In file order: the fourth login command, the first trigger, the login macro, the two other
    // triggers and the telnet service.
    std::array<std::string, 6> tail = {"D", "BYE", "old.mac", "rz", "sz", ""};
    // One string with sixteen parts split by line feeds: eight area codes, then eight countries.
    // Empty parts keep their place, so France belongs to the last access point.
    std::string places = "03\n06\n\n045\n011\n092\n098\n0120\nJapan (81)\nUSA (1)\n\n\n\n\n\nFrance (33)";
    std::vector<std::string> ring;  // 600 lines of 80 bytes
    uint16_t rows = 24, cursorRow = 3, cursorCol = 7;
    std::vector<std::string> chars, attrs;  // rows x 80
    // The extension (written when `extension` is set), and bytes after everything.
    bool extension = false;
    // Read by position: open folder, connection line, then five option flags. The reader drops
    // whatever follows the seventh.
    std::vector<uint32_t> extInts;
    std::vector<std::string> extStrings;
    std::vector<std::string> extOlderLines;  // newest first
    uint32_t extKeyCount = 0;
    std::vector<Key> extKeys;  // group 0 then group 1, extKeyCount each
    bool extTapi = false;
    uint32_t extTapiId = 0;
    std::string extTapiConfig;
    std::string after;

    OldFile() {
        // Makes 0x9295. Bits 12 and 13 together hold the emulation, here 1, and the other bits set
        // are single options.
        flags1 = (1 << 0) | (1 << 2) | (1 << 4) | (1 << 7) | (1 << 9) | (1 << 12) | (1 << 15);  // VT100
        wait = 1 | (4 << 1) | (0xA5 << 8);  // wait on, EUC, compression of points 0, 2, 5, 7
        // Two bits for each point, lowest first: 0xE4 is 11 10 01 00 in binary.
        correction = 0xE4;                  // points 0..3: 0, 1, 2, 3
        for (int i = 0; i < 24; ++i) {
            Key& key = keys[static_cast<std::size_t>(i)];
            key.kind = static_cast<uint16_t>((i + 1) % 4);
            key.command = static_cast<uint16_t>(40000 + i);
            key.text = "old" + std::to_string(i);
            key.label = "L" + std::to_string(i);
        }
        for (int i = 0; i < 600; ++i) ring.push_back(CurrentFile::Line("old ring " + std::to_string(i), 80));
        for (int r = 0; r < rows; ++r) {
            chars.push_back(CurrentFile::Line("old row " + std::to_string(r), 80, ' '));
            attrs.push_back(std::string(80, static_cast<char>(0xF3)));  // masked to 0x73
        }
    }

    // Unlike the current format, this one has neither a version nor counts in its basic part. A
    // ring or screen vector of the wrong size therefore gives a damaged file.
    std::string Bytes() const {
        platform::ArchiveWriter w;
        w.WriteU16(speed);
        for (uint16_t v : {dataBits, stopBits, parity, flow}) w.WriteU16(v);
        for (uint16_t v : loginCommandLow) w.WriteU16(v);
        for (uint16_t v : {ringLast, ringColumn, ringTop}) w.WriteU16(v);
        w.WriteU16(flags1);
        w.WriteU16(maxWait);
        w.WriteU16(logMode);
        w.WriteU16(modem);
        w.WriteU16(lineWidth);
        w.WriteU16(wait);
        w.WriteU16(waitChar);
        w.WriteU16(actions);
        w.WriteU16(correction);
        w.WriteU16(download);
        w.WriteU16(upload);
        w.WriteU16(flags2);
        w.WriteU16(localEcho);
        for (uint16_t v : dialLow) w.WriteU16(v);
        w.WriteU32(connectSeconds);
        for (const Key& key : keys) {
            w.WriteU16(key.kind);
            w.WriteU16(key.command);
            w.WriteString(key.text);
            w.WriteString(key.label);
        }
        for (const std::string& s : numbersLow) w.WriteString(s);
        for (const std::string& s : loginAbc) w.WriteString(s);
        w.WriteString(userId);
        w.WriteString(password);
        w.WriteString(logName);
        for (uint16_t v : {deleteAfterSend, receiveCrLf, sendCrLf, intervals}) w.WriteU16(v);
        for (uint16_t v : loginCommandHigh) w.WriteU16(v);
        for (uint16_t v : dialHigh) w.WriteU16(v);
        w.WriteU32(lastDisconnect);
        for (uint16_t v : {recvWindow, sendWindow, tabSpaces, noCtrlKeySend, quoteWidth, delays})
            w.WriteU16(v);
        w.WriteString(quoteMark);
        for (const std::string& s : namesLow) w.WriteString(s);
        for (const std::string& s : numbersHigh) w.WriteString(s);
        for (const std::string& s : namesHigh) w.WriteString(s);
        for (const std::string& s : tail) w.WriteString(s);
        w.WriteString(places);
        w.WriteU16(0xBEEF);
        w.WriteU16(0xCAFE);
        for (const std::string& line : ring) w.WriteBytes(line);
        // Tests the same two bits that hold the emulation; 0 is a TTY terminal, whose file has no
        // screen part.
        if (((flags1 >> 12) & 3) != 0) {
            w.WriteU16(rows);
            w.WriteU16(cursorRow);
            w.WriteU16(cursorCol);
            // Sixteen bytes between the cursor and the cells that belong to no setting checked by
            // the tests.
            for (int i = 0; i < 8; ++i) w.WriteU16(0x7777);
            for (const std::string& row : chars) w.WriteBytes(row);
            for (const std::string& row : attrs) w.WriteBytes(row);
        }
        if (extension) {
            w.WriteU32(term_file::kOldExtensionMarker);
            w.WriteU32(static_cast<uint32_t>(extInts.size()));
            w.WriteU32(static_cast<uint32_t>(extStrings.size()));
            w.WriteU32(static_cast<uint32_t>(extOlderLines.size()));
            // Counts the keys of one group, so `extKeys` must hold twice as many; with any other
            // number the reader looks for the telephony block in the wrong place.
            w.WriteU32(extKeyCount);
            for (uint32_t v : extInts) w.WriteU32(v);
            for (const std::string& s : extStrings) w.WriteString(s);
            for (const std::string& line : extOlderLines) w.WriteBytes(line);
            for (const Key& key : extKeys) {
                w.WriteU32(key.kind);
                w.WriteU32(key.command);
                w.WriteString(key.text);
                w.WriteString(key.label);
            }
            // The telephony block has its own marker after the extension, so a file may end before
            // it and still hold a complete extension.
            if (extTapi) {
                w.WriteU32(term_file::kOldTapiMarker);
                w.WriteU32(extTapiId);
                w.WriteU32(static_cast<uint32_t>(extTapiConfig.size()));
                w.WriteBytes(extTapiConfig);
            }
        }
        w.WriteBytes(after);
        return w.Bytes();
    }
};

}  // namespace kvtest
