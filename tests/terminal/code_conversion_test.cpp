// The emulator's code conversion against two converters nobody here wrote: glibc iconv (in process)
// and nkf (run as a program). The same Japanese text in every code the line may speak must arrive as
// the code page 932 text iconv makes of it, and what the terminal sends in each code must be what the
// converters write (or read back as the same text).
#include <iconv.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/mbcs.h"
#include "emulator_script.h"
#include "run_program.h"

namespace {

using kvtest::EmulatorTerm;
using kvtest::RunProgram;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// glibc iconv; nothing when the text does not convert whole.
std::optional<std::string> Iconv(const char* from, const char* to, std::string_view text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<size_t>(-1)) rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// NEC JIS has no converter: the JIS X 0208 designations of ISO-2022-JP become ESC K, and the returns to
// single bytes ESC H.
std::string ToNecJis(std::string_view jis) {
    std::string out;
    for (std::size_t i = 0; i < jis.size(); ++i) {
        if (jis.compare(i, 3, "\x1b$B") == 0 || jis.compare(i, 3, "\x1b$@") == 0) {
            out += "\x1bK";
            i += 2;
        } else if (jis.compare(i, 3, "\x1b(B") == 0 || jis.compare(i, 3, "\x1b(J") == 0) {
            out += "\x1bH";
            i += 2;
        } else {
            out += jis[i];
        }
    }
    return out;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The story of the replay fixtures, and every kana and kanji of JIS X 0208 (rows 4, 5 and 16 to 84),
// on which all the converters agree.
std::string StoryText() {
    return ReadFile(std::string(KV_TEST_DATA_DIR) + "/vt/jp_prose.utf8.txt");
}

std::string JisTableText() {
    std::string cp932;
    int inLine = 0;
    for (unsigned c1 = 0x24; c1 <= 0x74; ++c1) {
        if (c1 > 0x25 && c1 < 0x30) continue;
        for (unsigned c2 = 0x21; c2 <= 0x7E; ++c2) {
            if (c1 == 0x74 && c2 > 0x26) break;  // the end of row 84
            const uint16_t sjis = JisToShiftJis(static_cast<uint8_t>(c1), static_cast<uint8_t>(c2));
            if (platform::codepage::CharToUtf16(sjis) == 0) continue;
            cp932 += static_cast<char>(sjis >> 8);
            cp932 += static_cast<char>(sjis & 0xFF);
            if (++inLine == 38) {
                cp932 += "\r\n";
                inLine = 0;
            }
        }
    }
    cp932 += "\r\n";
    auto utf8 = Iconv("CP932", "UTF-8", cp932);
    EXPECT_TRUE(utf8.has_value());
    return utf8.value_or("");
}

// The converted text the emulator hands back for `bytes` received in the code, in the 4096-byte chunks
// the line delivers at most.
std::string Receive(int code, std::string_view bytes) {
    EmulatorTerm term;
    term.doc.Line().m_line.bTelnet = false;
    term.doc.SetKanjiCode(code);
    EXPECT_TRUE(term.doc.Emulator().SetEmulation(EMU_TTY));
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) text += term.Push(bytes.substr(at, 4096));
    return text;
}

// What the terminal puts on the line for code page 932 text in the code.
std::string Send(int code, std::string_view cp932) {
    EmulatorTerm term;
    term.doc.Line().m_line.bTelnet = false;
    term.doc.SetKanjiCode(code);
    for (char b : cp932) EXPECT_TRUE(term.doc.Emulator().SendConvertedByte(static_cast<uint8_t>(b)));
    return term.link.sent;
}

struct Text {
    const char* name;
    std::string (*make)();
};

class CodeConversion : public ::testing::TestWithParam<Text> {
  protected:
    void SetUp() override {
        utf8_ = GetParam().make();
        ASSERT_FALSE(utf8_.empty());
        const auto cp932 = Iconv("UTF-8", "CP932", utf8_);
        ASSERT_TRUE(cp932.has_value());
        cp932_ = *cp932;
        haveNkf_ = RunProgram({"nkf", "--version"}, "").has_value();
    }
    std::string Nkf(std::vector<std::string> args) {
        args.insert(args.begin(), "nkf");
        const auto out = RunProgram(std::move(args), utf8_);
        EXPECT_TRUE(out.has_value());
        return out.value_or("");
    }
    static std::string Must(std::optional<std::string> s) {
        EXPECT_TRUE(s.has_value());
        return s.value_or("");
    }

    std::string utf8_;
    std::string cp932_;
    bool haveNkf_ = false;
};

TEST_P(CodeConversion, ReceivedFromIconvArrivesAsCodePage932) {
    const std::string euc = Must(Iconv("UTF-8", "EUC-JP", utf8_));
    const std::string jis = Must(Iconv("UTF-8", "ISO-2022-JP", utf8_));
    const struct {
        int code;
        std::string bytes;
    } kRows[] = {
        {KANJI_SJIS, cp932_}, {KANJI_AUTO_SJIS, cp932_},      {KANJI_AUTO_SJIS, jis},
        {KANJI_EUC, euc},     {KANJI_AUTO_EUC, euc},          {KANJI_AUTO_EUC, jis},
        {KANJI_NEW_JIS, jis}, {KANJI_NEC_JIS, ToNecJis(jis)}, {KANJI_UTF8, utf8_},
    };
    for (const auto& row : kRows)
        EXPECT_TRUE(Receive(row.code, row.bytes) == cp932_) << "kanji code " << row.code;
}

TEST_P(CodeConversion, ReceivedFromNkfArrivesAsCodePage932) {
    if (!haveNkf_) GTEST_SKIP() << "nkf is not installed";
    EXPECT_TRUE(Receive(KANJI_SJIS, Nkf({"-W", "-s"})) == cp932_);
    EXPECT_TRUE(Receive(KANJI_EUC, Nkf({"-W", "-e"})) == cp932_);
    EXPECT_TRUE(Receive(KANJI_NEW_JIS, Nkf({"-W", "-j"})) == cp932_);
    EXPECT_TRUE(Receive(KANJI_OLD_JIS, Nkf({"-W", "-j", "-i@"})) == cp932_);
    EXPECT_TRUE(Receive(KANJI_AUTO_SJIS, Nkf({"-W", "-j", "-i@"})) == cp932_);
    EXPECT_TRUE(Receive(KANJI_NEC_JIS, ToNecJis(Nkf({"-W", "-j"}))) == cp932_);
}

TEST_P(CodeConversion, SentTextIsWhatIconvWrites) {
    EXPECT_TRUE(Send(KANJI_SJIS, cp932_) == cp932_);
    EXPECT_TRUE(Send(KANJI_UTF8, utf8_) == utf8_);
    EXPECT_TRUE(Send(KANJI_EUC, cp932_) == Must(Iconv("UTF-8", "EUC-JP", utf8_)));
    // Our kanji-out is JIS-Roman (ESC ( J) where iconv returns to ASCII (ESC ( B); the text holds
    // nothing on which the two differ, so iconv reads ours back as the same text.
    const std::string jis = Send(KANJI_NEW_JIS, cp932_);
    EXPECT_TRUE(Replace(jis, "\x1b(J", "\x1b(B") == Must(Iconv("UTF-8", "ISO-2022-JP", utf8_)));
    EXPECT_TRUE(Must(Iconv("ISO-2022-JP", "UTF-8", jis)) == utf8_);
    EXPECT_TRUE(Send(KANJI_NEC_JIS, cp932_) == ToNecJis(Must(Iconv("UTF-8", "ISO-2022-JP", utf8_))));
}

TEST_P(CodeConversion, SentTextIsWhatNkfWritesAndReads) {
    if (!haveNkf_) GTEST_SKIP() << "nkf is not installed";
    EXPECT_TRUE(Send(KANJI_EUC, cp932_) == Nkf({"-W", "-e"}));
    EXPECT_TRUE(Replace(Send(KANJI_NEW_JIS, cp932_), "\x1b(J", "\x1b(B") == Nkf({"-W", "-j"}));
    EXPECT_TRUE(Replace(Send(KANJI_OLD_JIS, cp932_), "\x1b(H", "\x1b(B") == Nkf({"-W", "-j", "-i@"}));
    // nkf reads all of them back as the text.
    for (int code : {KANJI_NEW_JIS, KANJI_OLD_JIS, KANJI_EUC, KANJI_SJIS}) {
        const auto back = RunProgram({"nkf", "-w", "--cp932"}, Send(code, cp932_));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == utf8_) << "kanji code " << code;
    }
}

TEST_P(CodeConversion, WhatTheTerminalSendsItReadsBack) {
    for (int code = KANJI_SJIS; code <= KANJI_AUTO_EUC; ++code)
        EXPECT_TRUE(Receive(code, Send(code, cp932_)) == cp932_) << "kanji code " << code;
}

const Text kTexts[] = {
    {"Story", StoryText},
    {"JisX0208KanaAndKanji", JisTableText},
};

INSTANTIATE_TEST_SUITE_P(Texts, CodeConversion, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<Text>& info) {
                             return std::string(info.param.name);
                         });

// English only: bit 7 goes, the rest is the text.
TEST(CodeConversionAscii, SevenBitText) {
    const std::string text = "The quick brown fox\r\njumps over the lazy dog.\r\n";
    EXPECT_EQ(Receive(KANJI_ASCII, text), text);
    std::string high = text;
    for (char& c : high) c = static_cast<char>(c | 0x80);
    EXPECT_EQ(Receive(KANJI_ASCII, high), text);
}

}  // namespace
