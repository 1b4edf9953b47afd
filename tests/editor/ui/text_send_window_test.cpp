// Text pasted into a terminal on line goes out through the text sender's window, line by line, with
// one CR per line; in wait mode each next line waits for the host's LF, and the window goes at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include "app/program/text_send_setup.h"
#include "editor/ui/text_send_dlg.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"
#include "tests/terminal/ui/program_on_line.h"

namespace kvtest {
namespace {

constexpr unsigned kIdPaste = 57637;

class TextSendWindowTest : public ProgramOnLineTest {
  protected:
    // What the host reads while the program's loop runs, until it holds `needle`.
    bool HostReads(std::string& got, std::string_view needle, int timeoutMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                char buffer[256];
                const std::ptrdiff_t n = pty.Read(buffer, sizeof buffer, 0);
                if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
                return got.find(needle) != std::string::npos;
            },
            timeoutMs);
    }
    static CTextSendDlg* SenderWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CTextSendDlg*>(w); dlg && dlg->isVisible()) return dlg;
        return nullptr;
    }
};

TEST_F(TextSendWindowTest, PastedTextGoesOutLineByLineAndWaitsForTheHostsLf) {
    RunOnLine(
        "paste.kvl",
        [](Program& p) {
            p.doc.m_bWaitForChar = true;
            p.doc.m_chWaitChar = '\n';
            p.doc.m_wLineDelay = 0;
            p.doc.m_wCharDelay = 0;
            p.doc.m_bLocalEcho = false;
        },
        [&](Program& p) {
            ProgramTextSend textSend(p.app, p.ui);
            CKvlView* view = p.frame.ActiveTermView();
            ASSERT_NE(view, nullptr);
            // This system's clipboard ends its lines with LF alone.
            QApplication::clipboard()->setText(QStringLiteral("first\nsecond\nthird"));
            ASSERT_TRUE(view->OnCommand(kIdPaste));
            EXPECT_TRUE(p.doc.m_bBusy);
            std::string got;
            ASSERT_TRUE(HostReads(got, "first\r")) << got;
            CTextSendDlg* window = SenderWindow();
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->windowTitle(), QStringLiteral("貼り付け"));
            // Nothing more until the host's LF.
            got.clear();
            EXPECT_FALSE(HostReads(got, "s", 300)) << got;
            ASSERT_TRUE(pty.Write("first\r\n", 2000));
            got.clear();
            ASSERT_TRUE(HostReads(got, "second\r")) << got;
            EXPECT_EQ(got, "second\r");
            // Skip sends the last line without waiting; then the window goes and the terminal is free.
            QTest::mouseClick(window->findChild<QPushButton*>(QString::number(CTextSendDlg::IDC_SKIP)),
                              Qt::LeftButton);
            got.clear();
            ASSERT_TRUE(HostReads(got, "third")) << got;
            EXPECT_EQ(got, "third");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !p.doc.m_bBusy && SenderWindow() == nullptr; }, 5000));
        });
}

}  // namespace
}  // namespace kvtest
