// Byte streams a host sends, made up here so that tests and benchmarks share them: plain ASCII lines,
// an escape-heavy screen of colours and cursor moves, and Japanese text in code page 932 and in UTF-8.
// The same seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/codepage.h"

namespace kvtest {

// A small fixed generator, so the streams do not depend on the standard library's.
class StreamRandom {
  public:
    explicit StreamRandom(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

  private:
    uint32_t state_;
};

inline constexpr const char* kStreamWords[] = {
    "terminal", "line",  "host",     "modem",  "carrier", "screen",     "cursor", "region",
    "ring",     "kanji", "transfer", "ZMODEM", "login",   "ready",      "OK",     "CONNECT",
    "9600",     "$",     "ls",       "-l",     "total",   "drwxr-xr-x",
};

inline constexpr const char* kStreamJapanese[] = {
    "港町の通信室では、朝から端末の画面に受信した文字が流れていた。",
    "漢字コードはシフトJISで、回線の速度は九千六百ビット毎秒である。",
    "係員は「接続しました」と言い、ログの記録を始めた。",
    "天気予報、漁協の連絡、役場のお知らせが次々と届く。",
    "半角カナのﾒｯｾｰｼﾞも混じり、全角の記号（①②③）も見える。",
    "夕方になると回線は静かになり、最後の行が画面の下に残った。",
};

// Lines of words, 1 to 79 characters, CR LF between them.
inline std::string AsciiLines(std::size_t bytes, uint32_t seed = 1) {
    StreamRandom r(seed);
    std::string s;
    s.reserve(bytes + 100);
    while (s.size() < bytes) {
        const int width = 1 + r.Below(79);
        std::string line;
        while (static_cast<int>(line.size()) < width) {
            if (!line.empty()) line += ' ';
            line += kStreamWords[r.Below(static_cast<int>(std::size(kStreamWords)))];
        }
        line.resize(static_cast<std::size_t>(width));
        s += line;
        s += "\r\n";
    }
    s.resize(bytes);
    return s;
}

// A full-screen program's output: cursor addresses and moves, colours and renditions, erases, short
// words between them.
inline std::string EscapeHeavy(std::size_t bytes, uint32_t seed = 2) {
    StreamRandom r(seed);
    std::string s;
    s.reserve(bytes + 100);
    char seq[48];
    while (s.size() < bytes) {
        switch (r.Below(8)) {
            case 0:
                std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", 1 + r.Below(24), 1 + r.Below(80));
                break;
            case 1:
                std::snprintf(seq, sizeof seq, "\x1b[%d;3%d;4%dm", r.Below(2), r.Below(8), r.Below(8));
                break;
            case 2:
                std::snprintf(seq, sizeof seq, "\x1b[0m");
                break;
            case 3:
                std::snprintf(seq, sizeof seq, "\x1b[%d%c", 1 + r.Below(5), "ABCD"[r.Below(4)]);
                break;
            case 4:
                std::snprintf(seq, sizeof seq, "\x1b[K");
                break;
            case 5:
                std::snprintf(seq, sizeof seq, "\x1b[1;7m");
                break;
            default:
                seq[0] = '\0';
                break;
        }
        s += seq;
        s += kStreamWords[r.Below(static_cast<int>(std::size(kStreamWords)))];
    }
    s.resize(bytes);
    return s;
}

// Japanese sentences in UTF-8, CR LF after each.
inline std::string JapaneseUtf8(std::size_t bytes, uint32_t seed = 3) {
    StreamRandom r(seed);
    std::string s;
    s.reserve(bytes + 200);
    while (s.size() < bytes) {
        s += kStreamJapanese[r.Below(static_cast<int>(std::size(kStreamJapanese)))];
        s += "\r\n";
    }
    // Cut at a character boundary.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
}

// The same in code page 932.
inline std::string JapaneseShiftJis(std::size_t bytes, uint32_t seed = 3) {
    std::string s = platform::codepage::FromUtf8(JapaneseUtf8(bytes * 3 / 2 + 64, seed));
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = platform::codepage::CharLength(s, i);
        if (i + n > bytes) break;
        i += n;
        end = i;
    }
    s.resize(end);
    return s;
}

}  // namespace kvtest
