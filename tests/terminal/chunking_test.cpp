// The line delivers bytes in chunks of any size: every recorded stream gives the same screen, ring and
// text whether it comes whole or one byte at a time, in every code it was recorded in.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_script.h"

namespace {

using kvtest::EmulatorTerm;

const std::string kDataDir = std::string(KV_TEST_DATA_DIR) + "/vt/";

struct Recording {
    std::string file;
    int kanji;
};

std::vector<Recording> Recordings() {
    static const char* const names[] = {"sjis",     "newjis",  "oldjis", "necjis", "euc",
                                        "autosjis", "autoeuc", "ascii",  "utf8"};
    std::vector<Recording> out;
    std::ifstream in(kDataDir + "fixtures.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, emulation, kanji;
        std::getline(fields, file, '\t');
        std::getline(fields, emulation, '\t');
        std::getline(fields, kanji, '\t');
        for (int k = 0; k < 9; ++k)
            if (kanji == names[k]) out.push_back({file, k});
    }
    return out;
}

// What the terminal holds after the bytes: every shown cell with its attribute and font class, the
// cursor, the ring, and the text handed back.
std::string Replay(const Recording& r, const std::string& bytes, std::size_t chunk, bool vt52) {
    EmulatorTerm t;
    t.doc.Line().m_line.bTelnet = false;
    t.doc.m_bWideBsOnce = true;
    t.doc.SetKanjiCode(r.kanji);
    if (vt52) {
        EXPECT_TRUE(t.doc.Emulator().SetEmulation(EMU_VT52));
    }
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        t.Push(std::string_view(bytes).substr(at, chunk));
    std::string state = t.output + "|";
    CKvlDoc& d = t.doc;
    for (int row = 0; row < d.Screen().ScreenRows(); ++row) {
        const auto n = static_cast<std::size_t>(d.Screen().ScreenColumns());
        if (d.IsUtf8())
            state.append(reinterpret_cast<const char*>(d.Screen().RowWide(Row(row))), 2 * n);
        else
            state.append(d.Screen().RowChars(Row(row)), n);
        state.append(reinterpret_cast<const char*>(d.Screen().RowAttrs(Row(row))), n);
        state.append(reinterpret_cast<const char*>(d.Screen().RowFontClasses(Row(row))), n);
    }
    state += std::to_string(d.Screen().CursorRow()) + "," + std::to_string(d.Screen().CursorCol()) + "|";
    for (int line = 0; line <= d.Screen().RingLastLine(); ++line)
        state.append(d.Screen().GetLineText(RingLine(line)), kRingLineBytes);
    return state;
}

TEST(Chunking, EveryRecordingGivesOneOutcome) {
    const std::vector<Recording> recordings = Recordings();
    ASSERT_GT(recordings.size(), 40u);
    for (const Recording& r : recordings) {
        std::ifstream in(kDataDir + r.file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        for (bool vt52 : {false, true}) {
            const std::string whole = Replay(r, bytes, 4096, vt52);
            for (std::size_t chunk : {1u, 3u, 7u, 61u})
                EXPECT_TRUE(Replay(r, bytes, chunk, vt52) == whole)
                    << r.file << " in chunks of " << chunk << (vt52 ? " (VT52)" : "");
        }
    }
}

}  // namespace
