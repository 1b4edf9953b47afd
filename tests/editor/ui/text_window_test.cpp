// Text windows in the program: a ".txt" opened as the File menu opens it becomes a text window whose
// view edits it; what is typed (Japanese through the input method too) is saved as code page 932 bytes
// with CR LF line ends; and the marks of line ends, the end of the text and tabs are painted.
#include "editor/ui/text_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/program/terminal_setup.h"
#include "app/program/text_setup.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/kvl_doc.h"
#include "tests/app/core/app_test_env.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TextWindowTest : public AppTestEnv {
  protected:
    int RunProgram(const std::function<void(QtAppUi&, CKvlApp&)>& during) {
        g_nLayoutState = -1;
        g_nLayoutSlot = 0;
        g_RestorePlacement = {};
        QtEventLoop loop;
        QtAppUi ui(loop);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        ui.SetTemplateSetup([&ui](CMyDocTemplate& tmpl) {
            auto area = [&ui]() -> QMdiArea* { return ui.MainFrame() ? ui.MainFrame()->MdiArea() : nullptr; };
            if (tmpl.GetDocKind() == DOCKIND_TEXT) InstallTextTemplate(tmpl, area);
            if (tmpl.GetDocKind() == DOCKIND_TERMINAL) InstallTerminalTemplate(tmpl, area);
        });
        QTimer::singleShot(0, [&] {
            during(ui, app);
            if (ui.MainFrame()) ui.MainFrame()->close();
        });
        const char* argv[] = {"kovlin"};
        return app.Run(1, argv);
    }
    static CTextFrame* FirstTextFrame(QtAppUi& ui) {
        for (QMdiSubWindow* sub : ui.MainFrame()->MdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* f = qobject_cast<CTextFrame*>(sub)) return f;
        return nullptr;
    }
};

TEST_F(TextWindowTest, AnOpenedTextFileIsEditedAndSavedAsItsBytes) {
    const std::string path = root_ + "/home/notes.txt";
    std::ofstream(path, std::ios::binary) << "first\r\nsecond";
    RunProgram([&](QtAppUi& ui, CKvlApp& app) {
        AppDocument* doc = app.OpenDocumentFile(path);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetDocKind(), DOCKIND_TEXT);
        CTextFrame* frame = FirstTextFrame(ui);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetDocument(), doc);
        CTextView* view = frame->ActiveTextView();
        ASSERT_NE(view, nullptr);
        // Opening it again gives the same document.
        EXPECT_EQ(app.OpenDocumentFile(path), doc);
        // End of the first line, a Japanese word through the input method, a new line, ASCII.
        QTest::keyClick(view, Qt::Key_End);
        QInputMethodEvent ime;
        ime.setCommitString(QString::fromUtf8("日本語"));
        QApplication::sendEvent(view, &ime);
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClicks(view, "ok");
        EXPECT_TRUE(doc->IsModified());
        auto* target = dynamic_cast<CommandTarget*>(doc);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->OnCommand(ID_FILE_SAVE));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(ReadBytes(path), "first" + platform::codepage::FromUtf8("日本語") + "\r\nok\r\nsecond");
        // Undo brings the text back; saving again writes the bytes it was opened with.
        for (int i = 0; i < 5; ++i) QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        target->OnCommand(ID_FILE_SAVE);
        EXPECT_EQ(ReadBytes(path), "first\r\nsecond");
    });
}

TEST_F(TextWindowTest, ANewTextIsSavedUnderTheChosenName) {
    const std::string path = root_ + "/home/new.txt";
    RunProgram([&](QtAppUi&, CKvlApp& app) {
        AppDocument* doc = app.Templates()[DOCKIND_TEXT]->OpenDocumentFile({});
        ASSERT_NE(doc, nullptr);
        auto* text = dynamic_cast<CTextDocument*>(doc);
        ASSERT_NE(text, nullptr);
        CTextView* view = text->Frames().at(0)->ActiveTextView();
        QTest::keyClicks(view, "abc");
        CTextDocument::SetSaveNamePrompt([&](std::string_view) { return std::optional<std::string>(); });
        EXPECT_FALSE(text->DoSave(false));  // cancelled: nothing written
        EXPECT_FALSE(std::ifstream(path).good());
        CTextDocument::SetSaveNamePrompt([&](std::string_view) { return std::optional<std::string>(path); });
        EXPECT_TRUE(text->DoSave(false));
        CTextDocument::SetSaveNamePrompt({});
        EXPECT_EQ(ReadBytes(path), "abc");
        EXPECT_EQ(doc->GetPathName(), path);
    });
}

// The marks, on a view of its own.
class TextMarksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = g_nMarginQuote = 70;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = false;
        doc.OnNewDocument();
        doc.InsertText({0, 0}, "ab\r\n\tc\r\nend");
        view = std::make_unique<CTextView>(doc);
        view->resize(400, 200);
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        g_bShowCR = g_bShowEOF = true;
        g_bShowTab = false;
    }
    // Whether any pixel of the cell has the mark colour.
    bool MarkIn(int32_t row, int32_t column) {
        const QImage image = view->grab().toImage();
        const QRect cell = view->CellsRect(row, column, column + 1);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (image.pixelColor(x, y) == g_editColors.returnText) return true;
        return false;
    }
    // A pixel on the shaft of the line-end arrow, which the end-of-text arrow leaves blank.
    bool DownArrowIn(int32_t row, int32_t column) {
        const QImage image = view->grab().toImage();
        const QRect cell = view->CellsRect(row, column, column + 1);
        return image.pixelColor(cell.left() + cell.width() / 2, cell.top() + cell.height() / 4 + 2) ==
               g_editColors.returnText;
    }

    CTextDoc doc;
    std::unique_ptr<CTextView> view;
};

TEST_F(TextMarksTest, LineEndsTheEndOfTheTextAndTabsShowTheirMarks) {
    struct Case {
        bool cr, eof, tab;
        bool row0, row1, row2, row2Down, tabMark;
    };
    for (const Case& c : std::vector<Case>{
             {true, true, false, true, true, true, false, false},
             {true, false, false, true, true, true, true, false},  // the last line gets the down arrow
             {false, true, false, false, false, true, false, false},
             {false, false, true, false, false, false, false, true},
         }) {
        g_bShowCR = c.cr;
        g_bShowEOF = c.eof;
        g_bShowTab = c.tab;
        view->update();
        QApplication::processEvents();
        EXPECT_EQ(MarkIn(0, 2), c.row0) << c.cr << c.eof << c.tab;
        EXPECT_EQ(MarkIn(1, 9), c.row1) << c.cr << c.eof << c.tab;
        EXPECT_EQ(MarkIn(2, 3), c.row2) << c.cr << c.eof << c.tab;
        EXPECT_EQ(DownArrowIn(2, 3), c.row2Down) << c.cr << c.eof << c.tab;
        EXPECT_EQ(MarkIn(1, 0), c.tabMark) << c.cr << c.eof << c.tab;
        EXPECT_FALSE(MarkIn(1, 3));  // the rest of the tab is blank
    }
}

}  // namespace
