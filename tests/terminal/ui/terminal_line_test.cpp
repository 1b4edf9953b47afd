// A terminal in the program against a scripted far end on a pseudo-terminal: a terminal opened from
// its file and set to a COM port on the pty, the window's on-line command opens it, and what the host sends
// (colour text, Japanese in Shift-JIS and UTF-8, cursor motion, a full screen) is what the view shows;
// back-scroll shows the ring.
//
// Not among the threaded tests: the receive thread has its own there (tests/terminal/line); here the
// only other threads are Qt's image workers, which the race detector cannot see into.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "app/program/text_setup.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/ui/save_question_host.h"
#include "tests/terminal/ui/term_view_support.h"

namespace kvtest {
namespace {

constexpr int kPort = 4;
constexpr unsigned kIdOnline = 32836;
constexpr unsigned kIdBackScroll = 32959;

class TerminalLineTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        TermSettings() = TermViewSettings{};
    }

    // A terminal file of length 0: a new terminal with every default. The test then sets it up as the
    // settings sheet would: a COM terminal on the pty with the given kanji code.
    std::string WriteTerminalFile(const std::string& name, int kanji) {
        const std::string path = root_ + "/home/" + name;
        std::ofstream(path).flush();
        kanji_ = kanji;
        return path;
    }

    // Runs the program on the file; `during` gets the terminal's frame once it is on line.
    void RunOnLine(const std::string& path,
                   const std::function<void(CTermFrame&, CKvlDoc&, CKvlView&)>& during) {
        WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
        QtEventLoop loop;
        ProgramLineHost lines(loop);
        QtAppUi ui(loop, &lines);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpDocumentTemplates(ui);
        QTimer::singleShot(0, [&] {
            CMainFrame* main = ui.MainFrame();
            ASSERT_NE(main, nullptr);
            main->resize(1200, 900);
            QMdiSubWindow* sub = main->MdiArea()->subWindowList().value(0);
            auto* frame = qobject_cast<CTermFrame*>(sub);
            if (frame) {
                frame->showMaximized();
                CKvlDoc& doc = *frame->GetTermDocument();
                doc.Line().m_line.bTelnet = false;
                doc.Line().m_line.nPort = kPort;
                if (doc.m_nKanjiCode != kanji_) {
                    doc.SetKanjiCode(kanji_);
                    doc.SendHint(term_hint::Make(HINT_TERM_REDRAW));
                }
                EXPECT_EQ(doc.m_nEmulation, EMU_VT100);
                EXPECT_TRUE(frame->OnCommand(kIdOnline));
                EXPECT_TRUE(doc.IsLineOpen());
                auto* view = qobject_cast<CKvlView*>(frame->Pane(0));
                ASSERT_NE(view, nullptr);
                view->clearFocus();
                view->setFocusPolicy(Qt::NoFocus);
                during(*frame, doc, *view);
                // Off line without the question a connected line asks first.
                if (doc.IsLineOpen()) doc.Line().ClosePort();
            } else {
                ADD_FAILURE() << "no terminal window";
            }
            main->close();
        });
        const char* argv[] = {"kovlin", path.c_str()};
        app.Run(2, argv);
    }

    // The host sends; the terminal has shown it once `done` holds.
    static bool HostSends(peers::PtyPair& pty, std::string_view bytes, const std::function<bool()>& done) {
        if (!pty.Write(bytes, 5000)) return false;
        return QTest::qWaitFor(done, 10000);
    }
    static std::string RowText(const CKvlDoc& doc, int row, int count) {
        return std::string(doc.Screen().RowChars(Row(row)), static_cast<std::size_t>(count));
    }

    peers::PtyPair pty;
    int kanji_ = KANJI_SJIS;
    // Received text modifies a terminal (its ring is in the file): the exit does not keep it.
    SaveQuestionHost saveQuestions;
};

TEST_F(TerminalLineTest, ColourTextShiftJisAndCursorMotionFromTheHostShowAsThePlanesHoldThem) {
    RunOnLine(WriteTerminalFile("sjis.kvl", KANJI_SJIS), [&](CTermFrame&, CKvlDoc& doc, CKvlView& view) {
        const std::string kanji = platform::codepage::FromUtf8("漢字かな");
        const std::string script =
            "\x1b[2J\x1b[H\x1b[1;31;43mALERT\x1b[0m " + kanji + "\x1b[10;20H\x1b[36mcyan\x1b[H!";
        ASSERT_TRUE(HostSends(
            pty, script, [&] { return doc.Screen().CursorRow() == 0 && doc.Screen().CursorCol() == 1; }));
        EXPECT_EQ(RowText(doc, 0, 6), "!LERT ");
        const QImage image = ShownPictureOf(view);
        EXPECT_EQ(ScreenMismatches(doc, view, image), 0);
        EXPECT_EQ(image.pixel(view.CellsRect(0, 1, 2).topLeft()), Rgb(0x00FFFF));  // yellow background
        EXPECT_TRUE(ScreenInk(doc, view, image, 0, 6, 8).textSeen);                // the first kanji
        EXPECT_TRUE(ScreenInk(doc, view, image, 9, 19, 20).textSeen);              // 'c' of cyan
        EXPECT_EQ(ScreenInk(doc, view, image, 9, 18, 19).inked, 0);
    });
}

TEST_F(TerminalLineTest, AFullScreenAndBackScrollIntoTheRing) {
    RunOnLine(
        WriteTerminalFile("full.kvl", KANJI_SJIS), [&](CTermFrame& frame, CKvlDoc& doc, CKvlView& view) {
            std::string script;
            for (int line = 0; line < 60; ++line) {
                script += "line " + std::to_string(line) + " ";
                for (int i = 0; i < 60; ++i) script += static_cast<char>('a' + (line + i) % 26);
                script += "\r\n";
            }
            script += "END";
            ASSERT_TRUE(
                HostSends(pty, script, [&] { return RowText(doc, doc.Screen().CursorRow(), 3) == "END"; }));
            EXPECT_EQ(ScreenMismatches(doc, view, ShownPictureOf(view)), 0);

            ASSERT_TRUE(frame.OnCommand(kIdBackScroll));
            ASSERT_TRUE(view.IsBackScroll());
            const QImage image = ShownPictureOf(view);
            const QRgb back = Rgb(TermSettings().colors.backScroll);
            const QRgb text = Rgb(TermSettings().colors.textScroll);
            int checked = 0;
            for (int line = view.VertPos();
                 line < view.VertPos() + view.PageLines() && line <= doc.Screen().RingLastLine(); ++line) {
                const char* ring = doc.Screen().GetLineText(RingLine(line));
                const int length = static_cast<int>(std::strlen(ring));
                for (int col = 0; col < length; ++col) {
                    const CellInk ink = InkIn(image, view.CellsRect(line, col, col + 1), back, text);
                    if (ring[col] == ' ') {
                        EXPECT_EQ(ink.inked, 0) << line << "," << col;
                    } else {
                        EXPECT_TRUE(ink.textSeen) << line << "," << col;
                    }
                    ++checked;
                }
            }
            EXPECT_GT(checked, 500);
            ASSERT_TRUE(frame.OnCommand(kIdBackScroll));
            EXPECT_FALSE(view.IsBackScroll());
        });
}

TEST_F(TerminalLineTest, Utf8JapaneseFromTheHostShows) {
    RunOnLine(WriteTerminalFile("utf8.kvl", KANJI_UTF8), [&](CTermFrame&, CKvlDoc& doc, CKvlView& view) {
        ASSERT_TRUE(HostSends(pty, "\x1b[2;3H\x1b[32m日本語のテキスト\x1b[0m ok", [&] {
            return doc.Screen().RowWide(Row(1))[2] == u'日' && doc.Screen().RowWide(Row(1))[12] == u'k';
        }));
        const QImage image = ShownPictureOf(view);
        EXPECT_EQ(ScreenMismatches(doc, view, image), 0);
        // Eight two-column characters from display column 2: "ok" starts at display column 19.
        EXPECT_EQ(view.CellsRect(1, 11, 12).left(), view.TextArea().left() + view.Metrics().cellWidth * 20);
    });
}

}  // namespace
}  // namespace kvtest
