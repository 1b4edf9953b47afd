// The printer copy in the program: a host on a pseudo-terminal sends its printer controller's CSI 5 i,
// text and CSI 4 i; the text is printed through the terminal's view (to PDF here) and not shown, the
// text around it is shown; a print job the user cancels is ended by the main window's timer; a print
// dialog the user cancels leaves the text on the screen.
//
// Not among the threaded tests, as tests/terminal/ui/terminal_line_test.cpp says of its own.
#include <gtest/gtest.h>

#include <QPrinter>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "gui/my_view.h"
#include "platform/codepage.h"
#include "tests/terminal/ui/program_on_line.h"

namespace kvtest {
namespace {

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

class PrintCopyTest : public ProgramOnLineTest {
  protected:
    void SetUp() override {
        ProgramOnLineTest::SetUp();
        pdf_ = root_ + "/copy.pdf";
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
        ProgramOnLineTest::TearDown();
    }
    void RunOnLine(const std::function<void(CKvlDoc&)>& during) {
        ProgramOnLineTest::RunOnLine("copy.kvl", {}, [&](Program& program) { during(program.doc); });
    }

    std::string pdf_;
    bool printOk_ = true;
    int prompts_ = 0;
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
