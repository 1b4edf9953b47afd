// The printer copy in the program: a host on a pseudo-terminal sends its printer controller's CSI 5 i,
// text and CSI 4 i; the text is printed through the terminal's view (to PDF here) and not shown, the
// text around it is shown; a print job the user cancels is ended by the main window's timer; a print
// dialog the user cancels leaves the text on the screen.
//
// Not among the threaded tests, as tests/terminal/ui/terminal_line_test.cpp says of its own.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/program/terminal_setup.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/my_view.h"
#include "gui/qt_event_loop.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/peers/pty_pair.h"
#include "tests/terminal/ui/term_view_support.h"

namespace kvtest {
namespace {

constexpr int kPort = 6;
constexpr unsigned kIdOnline = 32836;

// The text of a PDF, lines as on paper; empty when there is none.
std::string PdfText(const std::string& pdf) {
    std::string out;
    if (!std::filesystem::exists(pdf)) return out;
    FILE* pipe = ::popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class PrintCopyTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        pdf_ = root_ + "/copy.pdf";
        saved_ = CTerminalDocument::AskToSave();
        CTerminalDocument::AskToSave() = [](const std::string&) { return 1; };
        // The print dialog, answered as the user would: to a PDF file, or cancelled.
        CMyView::SetPrintPrompt([this](CPrintInfo& info) {
            ++prompts_;
            if (!printOk_) return false;
            info.m_pPrinter->setOutputFormat(QPrinter::PdfFormat);
            info.m_pPrinter->setOutputFileName(QString::fromStdString(pdf_));
            return true;
        });
        g_bPrintUserAbort = false;
    }
    void TearDown() override {
        g_bPrintUserAbort = false;
        CMyView::SetPrintPrompt(nullptr);
        CTerminalDocument::AskToSave() = saved_;
        AppTestEnv::TearDown();
    }

    // Runs the program on a new terminal file; `during` gets the terminal once it is on line on the pty.
    void RunOnLine(const std::function<void(CKvlDoc&)>& during) {
        const std::string path = root_ + "/home/copy.kvl";
        std::ofstream(path).flush();
        WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
        QtEventLoop loop;
        ProgramLineHost lines(loop);
        QtAppUi ui(loop, &lines);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpTerminalTemplate(ui);
        QTimer::singleShot(0, [&] {
            CMainFrame* main = ui.MainFrame();
            ASSERT_NE(main, nullptr);
            auto* frame = qobject_cast<CTermFrame*>(main->MdiArea()->subWindowList().value(0));
            if (frame) {
                CKvlDoc& doc = *frame->GetTermDocument();
                doc.m_line.bTelnet = false;
                doc.m_line.nPort = kPort;
                EXPECT_TRUE(frame->OnCommand(kIdOnline));
                EXPECT_TRUE(doc.IsLineOpen());
                during(doc);
                if (doc.IsLineOpen()) doc.ClosePort();
            } else {
                ADD_FAILURE() << "no terminal window";
            }
            main->close();
        });
        const char* argv[] = {"kovlin", path.c_str()};
        app.Run(2, argv);
    }

    bool HostSends(std::string_view bytes, const std::function<bool()>& done) {
        return pty.Write(bytes, 5000) && QTest::qWaitFor(done, 10000);
    }
    static std::string RowText(const CKvlDoc& doc, int row, int count) {
        return std::string(doc.Screen().RowChars(Row(row)), static_cast<std::size_t>(count));
    }
    // Everything the screen shows, row after row.
    static std::string ScreenText(const CKvlDoc& doc) {
        std::string text;
        for (int row = 0; row < doc.Screen().ScreenRows(); ++row)
            text += RowText(doc, row, doc.Screen().ScreenColumns());
        return text;
    }

    peers::PtyPair pty;
    std::string pdf_;
    bool printOk_ = true;
    int prompts_ = 0;
    std::function<int(const std::string&)> saved_;
};

TEST_F(PrintCopyTest, TheHostsPrinterControllerTextIsPrintedThroughTheViewAndNotShown) {
    RunOnLine([&](CKvlDoc& doc) {
        const std::string kanji = platform::codepage::FromUtf8("漢字のページ");
        const std::string script = "before \x1b[5iPRINTED LINE ONE\r\n" + kanji + " two\r\n\x1b[4iafter";
        // The copy's line ends still move the cursor (only its text stays off the screen).
        ASSERT_TRUE(HostSends(script, [&] { return ScreenText(doc).find("after") != std::string::npos; }));
        EXPECT_EQ(RowText(doc, 0, 7), "before ");
        EXPECT_FALSE(doc.Emulator().m_bPrinting);
        EXPECT_EQ(prompts_, 1);
        const std::string screen = ScreenText(doc);
        EXPECT_EQ(screen.find("PRINTED"), std::string::npos);
        EXPECT_EQ(screen.find(kanji), std::string::npos);
        const std::string printed = PdfText(pdf_);
        EXPECT_NE(printed.find("PRINTED LINE ONE"), std::string::npos) << printed;
        // Every character of the copy is on paper, the last ones too.
        EXPECT_NE(printed.find("漢字のページ two"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("before"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("after"), std::string::npos) << printed;
    });
}

TEST_F(PrintCopyTest, ACancelledPrintJobIsEndedByTheMainWindowsTimerAndTheScreenGetsTheTextAgain) {
    RunOnLine([&](CKvlDoc& doc) {
        // The cursor's move comes after the text: once it is made, the emulator has taken everything.
        ASSERT_TRUE(HostSends("\x1b[5ipartial copy\x1b[3;4H", [&] {
            return doc.Screen().CursorRow() == 2 && doc.Screen().CursorCol() == 3;
        }));
        ASSERT_TRUE(doc.Emulator().m_bPrinting);
        EXPECT_EQ(prompts_, 1);
        // The user cancels the job: within a tick of the clock the copy ends and prints what it has.
        g_bPrintUserAbort = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.Emulator().m_bPrinting; }, 5000));
        EXPECT_NE(PdfText(pdf_).find("partial copy"), std::string::npos) << PdfText(pdf_);
        ASSERT_TRUE(HostSends("\x1b[Hshown", [&] { return RowText(doc, 0, 5) == "shown"; }));
        EXPECT_EQ(ScreenText(doc).find("partial"), std::string::npos);
    });
}

TEST_F(PrintCopyTest, ACancelledPrintDialogLeavesTheTextOnTheScreen) {
    printOk_ = false;
    RunOnLine([&](CKvlDoc& doc) {
        ASSERT_TRUE(HostSends("ab\x1b[5icd\x1b[4ief", [&] { return RowText(doc, 0, 6) == "abcdef"; }));
        EXPECT_EQ(prompts_, 1);
        EXPECT_FALSE(doc.Emulator().m_bPrinting);
        EXPECT_FALSE(std::filesystem::exists(pdf_));
    });
}

}  // namespace
}  // namespace kvtest
