// Conformance: byte streams recorded from real programs (vttest, ls, vim, dialog, top) and Japanese text
// in every code are replayed through our emulator and compared, cell for cell, with the screens libvterm
// shows for them (tests/terminal/data/vt, made by tools/vtermreplay), and the answers to the host with
// libvterm's.
//
// Our terminal differs from libvterm (a modern xterm) on purpose in these ways; each difference a
// fixture shows is listed below with the rows where it shows, and those rows must show exactly our text:
//  1. ESC # 8 (screen alignment) does nothing; ESC # 3/4/5/6 only set the font class.
//  2. No origin mode (?6): cursor addresses are on the whole screen, CUU/CUD stop at the screen edge.
//  3. ESC H is the NEC kanji-out, not a tab set, and CSI g is ignored: TAB goes to the fixed stops of the
//     tab setting (every 8 columns below column 80) and stays put when none is left.
//  4. Only G0 counts: ESC ( 0 turns DEC graphics on, ESC ( B/H/I/J off, other finals nothing; ESC ), *
//     and . swallow their final; ESC + is no sequence (its final prints); SO and SI do nothing on a
//     UTF-8 line. So ncurses' G1 line drawing shows as the letters l q k x m j t u.
//  5. Our DEC graphics glyphs (0x5F blank, 0x6A-0x6E ╝╗╔╚╬, 0x6F-0x72 ═, 0x78 ║, 0x7E ･ ...).
//  6. CSI 2 J homes the cursor and CSI 2 K moves it to column 0.
//  7. At most four parameters: a fifth and later are dropped (only attributes show it); renditions do
//     not combine (bold and blink share a font class, underline another).
//  8. Only ?47 switches to the alternate screen (copying the planes, no clearing, no cursor save);
//     ?1047 and ?1049 are ignored. An OSC is no sequence here.
//  9. Answers: CSI c (any first parameter reading 0), CSI 5 n and CSI 6 n only; the CSI 6 n column on a
//     UTF-8 screen is our display column, which gives ambiguous-width characters (▽) two columns.
// 10. Double-byte characters in Shift-JIS, EUC and JIS take two cells, also those Unicode calls
//     ambiguous; JIS kanji ends on ESC ( J and ESC ( I, and there is no katakana set.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_script.h"
#include "platform/codepage.h"

namespace {

using kvtest::EmulatorTerm;

const std::string kDataDir = std::string(KV_TEST_DATA_DIR) + "/vt/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Fixture {
    std::string file;
    std::string emulation;
    std::string kanji;
    int rows = 24;
    int cols = 80;
    std::string reference;
    std::string expected;
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.file << " (" << f.emulation << ", " << f.kanji << ", " << f.rows << "x" << f.cols << ")";
}

std::vector<Fixture> ReadFixtures() {
    std::vector<Fixture> fixtures;
    for (const std::string& line : Lines(ReadFile(kDataDir + "fixtures.tsv"))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Fixture f;
        std::string rows, cols;
        std::getline(fields, f.file, '\t');
        std::getline(fields, f.emulation, '\t');
        std::getline(fields, f.kanji, '\t');
        std::getline(fields, rows, '\t');
        std::getline(fields, cols, '\t');
        std::getline(fields, f.reference, '\t');
        std::getline(fields, f.expected, '\t');
        f.rows = std::stoi(rows);
        f.cols = std::stoi(cols);
        if (f.expected != "-") fixtures.push_back(f);
    }
    return fixtures;
}

int KanjiCode(const std::string& name) {
    static const std::map<std::string, int> codes = {
        {"sjis", KANJI_SJIS},        {"newjis", KANJI_NEW_JIS}, {"oldjis", KANJI_OLD_JIS},
        {"necjis", KANJI_NEC_JIS},   {"euc", KANJI_EUC},        {"autosjis", KANJI_AUTO_SJIS},
        {"autoeuc", KANJI_AUTO_EUC}, {"ascii", KANJI_ASCII},    {"utf8", KANJI_UTF8},
    };
    return codes.at(name);
}

// The screen as the replay tools print it: one line per row in UTF-8, trailing blanks removed, a UTF-8
// row only as far as its display width.
std::vector<std::string> Screen(EmulatorTerm& t) {
    std::vector<std::string> rows;
    CKvlDoc& d = t.doc;
    for (int row = 0; row < d.Screen().ScreenRows(); ++row) {
        if (!d.IsUtf8()) {
            rows.push_back(t.RowUtf8(row));
            continue;
        }
        const char16_t* cells = d.Screen().RowWide(Row(row));
        std::u16string shown;
        int width = 0;
        for (int cell = 0; cell < d.Screen().ScreenColumns(); ++cell) {
            width += GetCachedCharColumns(cells[cell]);
            if (width > d.Screen().ScreenColumns()) break;
            shown += cells[cell];
        }
        while (!shown.empty() && shown.back() == u' ') shown.pop_back();
        rows.push_back(platform::codepage::Utf16ToUtf8(shown));
    }
    return rows;
}

// A row where our screen shows other text than libvterm's, on purpose.
struct RowDifference {
    const char* fixture;
    int row;
    std::string ours;
    const char* why;
};

std::string Pad(std::string_view left, int column, std::string_view right) {
    std::string s(left);
    s.resize(static_cast<std::size_t>(column), ' ');
    return s + std::string(right);
}

const std::vector<RowDifference>& RowDifferences() {
    static const std::vector<RowDifference> differences = [] {
        std::vector<RowDifference> d;
        // 1: no frame of E's from the screen alignment.
        const char* const boxText[] = {
            "",
            "",
            "The screen should be cleared,  and have an unbroken bor-",
            "der of *'s and +'s around the edge,   and exactly in the",
            "middle  there should be a frame of E's around this  text",
            "with  one (1) free position around it.    Push <RETURN>",
            "",
            "",
        };
        for (int i = 0; i < 8; ++i)
            d.push_back({"vttest_1_1_box.bin", 8 + i, Pad(Pad("*+", 12, boxText[i]), 78, "+*"),
                         "ESC # 8 does nothing"});
        // 2: the lines land where the cursor addresses name them on the whole screen.
        for (int row = 2; row <= 16; ++row)
            d.push_back({"vttest_1_3_autowrap.bin", row, "", "no origin mode"});
        d.push_back({"vttest_1_3_autowrap.bin", 17, Pad("X", 79, "y"), "no origin mode"});
        d.push_back({"vttest_1_3_autowrap.bin", 18, Pad("Z", 77, "w z"), "no origin mode"});
        d.push_back({"vttest_1_3_autowrap.bin", 19, "", "no origin mode"});
        d.push_back({"vttest_2_07_soft_scroll_region.bin", 0,
                     "Push <RETURN>own region [12..13] size 2 Line 29", "no origin mode"});
        d.push_back({"vttest_2_07_soft_scroll_region.bin", 11, "", "no origin mode"});
        d.push_back({"vttest_2_07_soft_scroll_region.bin", 12, "", "no origin mode"});
        d.push_back({"vttest_2_07_soft_scroll_region.bin", 23,
                     "Soft scroll up region [12..13] size 2 Line 29", "no origin mode"});
        // 3: fixed tab stops every 8 columns, none at or beyond column 80.
        std::string tabs;
        for (int col = 8; col <= 64; col += 8) tabs = Pad(tabs, col, "*");
        // The stars without a stop left stay where the cursor stays: one after the other.
        d.push_back({"vttest_2_02_tabs.bin", 0, Pad(tabs, 72, "*****"),
                     "fixed tab stops; ESC H is the NEC kanji-out"});
        // 4 and 5: G0 only, our glyphs.
        d.push_back({"vttest_2_15_save_restore.bin", 11,
                     "line:      ═════qqqqq  ═════qqqqq  ═════qqqqq  ═════qqqqq  ═════qqqqq",
                     "our DEC glyphs"});
        d.push_back({"vttest_2_15_save_restore.bin", 15,
                     "diamonds:  ``````````  ``````````  ``````````  ``````````  ``````````",
                     "our DEC glyphs"});
        d.push_back({"vttest_3_charsets.bin", 0,
                     "B        Selected as G0 (with SI)              Selected as G1 (with SO)",
                     "ESC + is no sequence: its final prints"});
        d.push_back({"vttest_3_charsets.bin", 7,
                     "          !\"#$%&'()*+,-./0123456789:;<=>?       !\"#$%&'()*+,-./0123456789:;<=>?",
                     "no British set"});
        d.push_back({"vttest_3_charsets.bin", 12,
                     "         @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^       @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
                     "our DEC glyphs: 0x5F is a blank; G1 is not used"});
        d.push_back({"vttest_3_charsets.bin", 13,
                     "         `abcdeﾟghi╝╗╔╚╬════_╠╣╩╦║≤≥π≠£･     `abcdefghijklmnopqrstuvwxyz{|}~",
                     "our DEC glyphs; G1 is not used"});
        return d;
    }();
    return differences;
}

// ncurses draws boxes through G1 and SO, which mean nothing on our UTF-8 screen: the letters stay.
std::string AsLetters(std::string line) {
    static const std::pair<const char*, const char*> kBox[] = {
        {"┌", "l"}, {"─", "q"}, {"┐", "k"}, {"│", "x"}, {"└", "m"}, {"┘", "j"}, {"├", "t"}, {"┤", "u"},
    };
    for (const auto& [glyph, letter] : kBox) {
        for (std::size_t at = 0; (at = line.find(glyph, at)) != std::string::npos; at += 1)
            line.replace(at, std::string(glyph).size(), letter);
    }
    return line;
}
bool DrawsBoxesThroughG1(const std::string& fixture) {
    return fixture == "dialog_msgbox.bin" || fixture == "dialog_menu.bin";
}

// Answers where ours differ on purpose: the ambiguous-width probe of vim takes two columns here.
const std::map<std::string, std::vector<std::string>>& AnswerDifferences() {
    static const std::map<std::string, std::vector<std::string>> answers = {
        {"vim_open.bin", {"\x1b[2;3R", "\x1b[3;1R"}},
        {"vim_edit.bin", {"\x1b[2;3R", "\x1b[3;1R"}},
        {"vim_session.bin", {"\x1b[2;3R", "\x1b[3;1R"}},
    };
    return answers;
}

std::string HexLines(const std::vector<std::string>& answers) {
    std::string out;
    char b[4];
    for (const std::string& a : answers) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::snprintf(b, sizeof b, i ? " %02x" : "%02x", static_cast<unsigned char>(a[i]));
            out += b;
        }
        out += '\n';
    }
    return out;
}

// Records each answer separately.
class AnswerLink : public kvtest::RecordingLink {
  public:
    bool SendLineString(CKvlDoc&, const char* bytes, int count) override {
        answerList.emplace_back(bytes, static_cast<std::size_t>(count));
        return true;
    }
    std::vector<std::string> answerList;
};

class Conformance : public ::testing::TestWithParam<Fixture> {};

TEST_P(Conformance, ScreenAgreesWithLibvterm) {
    const Fixture& f = GetParam();
    EmulatorTerm term;
    AnswerLink link;
    term.doc.Emulator().SetEmulatorLink(&link);
    term.doc.Line().m_line.bTelnet = false;
    term.doc.SetKanjiCode(KanjiCode(f.kanji));
    term.doc.Emulator().SetScreenSize(f.rows, f.cols);
    ASSERT_TRUE(term.doc.Emulator().AllocScreenPlanes());

    const std::string bytes = ReadFile(kDataDir + f.file);
    ASSERT_FALSE(bytes.empty()) << f.file;
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
        term.Push(std::string_view(bytes).substr(at, 4096));

    const std::vector<std::string> ours = Screen(term);
    std::vector<std::string> theirs = Lines(ReadFile(kDataDir + f.expected));
    theirs.resize(static_cast<std::size_t>(f.rows));
    for (int row = 0; row < f.rows; ++row) {
        const RowDifference* difference = nullptr;
        for (const RowDifference& d : RowDifferences())
            if (f.file == d.fixture && d.row == row) difference = &d;
        const std::string& line = theirs[static_cast<std::size_t>(row)];
        if (difference) {
            EXPECT_EQ(ours[static_cast<std::size_t>(row)], difference->ours)
                << f.file << " row " << row << " (" << difference->why << ")";
            EXPECT_NE(line, difference->ours)
                << f.file << " row " << row << ": listed as a difference, but libvterm agrees";
        } else if (DrawsBoxesThroughG1(f.file)) {
            EXPECT_EQ(ours[static_cast<std::size_t>(row)], AsLetters(line)) << f.file << " row " << row;
        } else {
            EXPECT_EQ(ours[static_cast<std::size_t>(row)], line) << f.file << " row " << row;
        }
    }

    const std::string answersFile = kDataDir + f.expected.substr(0, f.expected.rfind('.')) + ".answers";
    const std::string theirAnswers = ReadFile(answersFile);
    const auto listed = AnswerDifferences().find(f.file);
    if (listed != AnswerDifferences().end()) {
        EXPECT_EQ(HexLines(link.answerList), HexLines(listed->second)) << f.file;
        EXPECT_NE(HexLines(link.answerList), theirAnswers)
            << f.file << ": listed as a difference, but libvterm agrees";
    } else {
        EXPECT_EQ(HexLines(link.answerList), theirAnswers) << f.file;
    }
    term.doc.Emulator().SetEmulatorLink(&term.link);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance, ::testing::ValuesIn(ReadFixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.file + "_" + info.param.kanji + "_" +
                                                std::to_string(info.param.rows);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(ConformanceFixtures, EveryListedDifferenceNamesAFixture) {
    const std::vector<Fixture> fixtures = ReadFixtures();
    ASSERT_GT(fixtures.size(), 40u);
    for (const RowDifference& d : RowDifferences()) {
        bool found = false;
        for (const Fixture& f : fixtures) found = found || f.file == d.fixture;
        EXPECT_TRUE(found) << d.fixture;
    }
}

}  // namespace
