/*
 * Builds LZH archives in memory for tests and looks at how lhasa reads them. MakeLzh turns each
 * member description into a header and its data, writing the numbers low byte first and taking the
 * checksum from LzhCrc16; LzhFolder and LzhLink prepare members that carry no data. The other
 * helpers generate repeatable text, list an archive's methods through liblhasa, run the lhasa
 * command and list an extracted tree in a form tests can compare.
 */
#include "tests/archivers/lzh_fixture.h"

#include <lhasa.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <ctime>

namespace kvtest {
namespace {

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Packs local time, so the result follows the process's time zone. Years count from 1980 and
// seconds are halved, losing odd ones: 2001-02-03 04:05:07 gives date 0x2A43 and time 0x20A3, with
// the date in the high half.
uint32_t DosTime(uint32_t unixTime) {
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    const uint32_t date = static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    const uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return (date << 16) | time;
}

}  // namespace

// Bitwise CRC-16, lowest bit first, starting from 0, so empty data gives 0 and "123456789" gives
// 0xBB3D.
uint16_t LzhCrc16(std::string_view data) {
    uint16_t crc = 0;
    for (unsigned char b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::string MakeLzh(const std::vector<LzhMember>& members, bool endMark) {
    std::string out;
    for (const LzhMember& m : members) {
        uint16_t crc = LzhCrc16(m.data);
        // XOR with a nonzero constant guarantees a value different from the right one.
        if (m.badCrc) crc ^= 0x5A5A;
        // The extensions: the first one's size, then each one (its type and data) followed by the next
        // one's size, 0 after the last; a size counts the type, the data and the size after them.
        std::vector<std::string> exts;
        // A level 2 base header has no name field, so the name must travel as an extension. At
        // level 0 the folder and mode are left out.
        if (m.level == 2) exts.push_back(std::string(1, '\x01') + m.name);
        if (m.level >= 1 && !m.folder.empty()) exts.push_back(std::string(1, '\x02') + m.folder);
        if (m.level >= 1 && m.unixMode) {
            std::string e(1, '\x50');
            Put16(e, *m.unixMode);
            exts.push_back(e);
        }
        std::string tail;
        Put16(tail, exts.empty() ? 0 : static_cast<uint32_t>(exts[0].size() + 2));
        for (std::size_t i = 0; i < exts.size(); ++i) {
            tail += exts[i];
            Put16(tail, i + 1 < exts.size() ? static_cast<uint32_t>(exts[i + 1].size() + 2) : 0);
        }
        if (m.level == 0 || m.level == 1) {
            std::string h = m.method;
            // Level 1 counts the extensions with the data.
            const uint32_t extBytes = m.level == 1 ? static_cast<uint32_t>(tail.size() - 2) : 0;
            // The tail's first two bytes sit inside the base header, so they are not counted here.
            // Folder "d/" alone makes a tail of 2 + 3 + 2 = 7 bytes and adds 5.
            Put32(h, static_cast<uint32_t>(m.data.size()) + extBytes);
            Put32(h, static_cast<uint32_t>(m.data.size()));
            Put32(h, DosTime(m.time));
            h.push_back('\x20');
            h.push_back(static_cast<char>(m.level));
            h.push_back(static_cast<char>(m.name.size()));
            h += m.name;
            Put16(h, crc);
            if (m.level == 1) {
                h.push_back(m.os);
                h += tail.substr(0, 2);  // the first extension's size ends the base header
            }
            // The sum needs the finished header, including the first extension's size at level 1.
            // Neither the size byte nor the sum byte counts itself, and the size must fit in one
            // byte, so h may hold at most 255 bytes.
            unsigned sum = 0;
            for (unsigned char b : h) sum += b;
            out.push_back(static_cast<char>(h.size()));
            out.push_back(static_cast<char>(sum & 0xFF));
            out += h;
            if (m.level == 1) out += tail.substr(2);
        } else {
            std::string h = m.method;
            Put32(h, static_cast<uint32_t>(m.data.size()));
            Put32(h, static_cast<uint32_t>(m.data.size()));
            Put32(h, m.time);
            h.push_back('\x20');
            h.push_back('\x02');
            Put16(h, crc);
            h.push_back(m.os);
            h += tail;
            std::string total;
            // This size includes its own two bytes: with a five-byte method and only the name "a",
            // h is 28 bytes and the total is 30.
            Put16(total, static_cast<uint32_t>(h.size() + 2));
            out += total + h;
        }
        out += m.data;
    }
    // A zero where the next header would begin tells a reader that the archive is over.
    if (endMark) out.push_back('\0');
    return out;
}

LzhMember LzhFolder(std::string folder) {
    LzhMember m;
    m.method = "-lhd-";
    m.folder = std::move(folder);
    m.unixMode = 040755;
    return m;
}

// lhasa takes a "-lhd-" entry as a symbolic link when its mode says so and its name has the form
// "name|target".
LzhMember LzhLink(std::string folder, std::string name, std::string target) {
    LzhMember m;
    m.method = "-lhd-";
    m.folder = std::move(folder);
    m.name = std::move(name) + "|" + std::move(target);
    m.unixMode = 0120777;
    return m;
}

std::string LogText(std::size_t size, unsigned seed, const LogWords& words) {
    // Each would divide by zero below, or put the block before every line.
    if (words.words.empty()) throw std::invalid_argument("LogText: no words to draw from");
    if (words.mostWords < 2) throw std::invalid_argument("LogText: every line has at least two words");
    if (!words.block.empty() && words.blockEvery == 0)
        throw std::invalid_argument("LogText: a block needs the distance it comes again at");
    std::mt19937 random(seed);
    std::string text;
    std::size_t blockDue = 0;
    while (text.size() < size) {
        // The block opens the text, then returns at the first line start at or past each multiple
        // of blockEvery. Advancing from the due position, not the actual one, keeps line lengths
        // from adding up to a drift.
        if (!words.block.empty() && text.size() >= blockDue) {
            text += words.block;
            blockDue += words.blockEvery;
        }
        text += std::to_string(10 + random() % 14) + ":" + std::to_string(10 + random() % 50);
        // Gives 2 to mostWords words: with mostWords 10 the remainder is 0 to 8, so 2 to 10.
        for (unsigned w = 2 + static_cast<unsigned>(random() % (words.mostWords - 1)); w > 0; --w) {
            text += ' ';
            text += words.words[random() % words.words.size()];
        }
        text += words.lineEnd;
    }
    // Cuts the last line wherever the exact size falls.
    text.resize(size);
    return text;
}

// Takes the archive's file path and maps each stored path to its method; a repeated path keeps the
// last one. Strings are copied because a header belongs to the reader and lasts only until the
// next one is read.
std::map<std::string, std::string> LhasaMethods(const std::string& archive) {
    std::map<std::string, std::string> methods;
    LHAInputStream* stream = lha_input_stream_from(const_cast<char*>(archive.c_str()));
    if (stream == nullptr) return methods;
    LHAReader* reader = lha_reader_new(stream);
    while (LHAFileHeader* h = lha_reader_next_file(reader)) {
        methods[std::string(h->path ? h->path : "") + (h->filename ? h->filename : "")] = h->compress_method;
    }
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    return methods;
}

// The arguments pass through the shell, so callers must quote them. The result is pclose's wait
// status, not a plain exit code; 0 still means success, and -1 with `out` untouched means the pipe
// could not be opened.
int Lha(const std::string& args, std::string* out) {
    FILE* p = ::popen(("lhasa " + args + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[512];
    out->clear();
    while (std::fgets(buf, sizeof buf, p)) *out += buf;
    return ::pclose(p);
}

std::vector<std::string> Tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = e.path().lexically_relative(root).string();
        // Links are tested first because is_directory follows them and would report a link to a
        // folder as a folder.
        if (e.is_symlink()) rel += " -> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) rel += "/";
        out.push_back(rel);
    }
    // Directory iteration has no defined order, so comparisons need the sort.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kvtest
