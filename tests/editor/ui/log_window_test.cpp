// Log windows: a terminal's log opened from the menu in a log window that takes in the whole file once
// it is read, the menus and tool bar an active log window brings, the find dialog and find next and
// previous with the shared search, the mouse selection and its copies, the copy-only drag, the scroll
// keys, the colours, the context menu and the search.
#include "editor/ui/log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/core/app_commands.h"
#include "app/core/tool_bar_table.h"
#include "app/program/log_setup.h"
#include "app/program/terminal_setup.h"
#include "app/routing/program_line_host.h"
#include "app/ui/app_command_target.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_menus.h"
#include "app/ui/main_tool_bar.h"
#include "app/ui/qt_app_ui.h"
#include "base/find_state.h"
#include "editor/com_line.h"
#include "gui/find_dialog.h"
#include "gui/qt_event_loop.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/term_frame.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/scripted_terminal_host.h"
#include "tests/support/temp_folder.h"

namespace {

// The same id goes to UpdateCommand, to ask whether the command is offered, and to RouteCommand,
// to carry it out.
constexpr unsigned kOpenTodayLog = 32815;

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

class LogProgramTest : public AppTestEnv {
  protected:
    // Runs the whole program around one test body. The body is queued before app.Run and is called
    // from the event loop once that is turning, so it finds a main frame to work on. The locals go
    // in reverse order, so the terminal host and the log windows are gone before the app and the
    // ui they were built on.
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during) {
        QtEventLoop loop;
        ProgramLineHost lines(loop);
        QtAppUi ui(loop, &lines);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpTerminalTemplate(ui);
        kvtest::ScriptedProgramTerminalHost terminalHost(app, ui, lines, MsgResult::No);
        ProgramLogWindows logWindows(app, ui);
        QTimer::singleShot(0, [&] {
            CMainFrame* main = ui.MainFrame();
            ASSERT_NE(main, nullptr);
            main->resize(1200, 900);
            // A failed ASSERT in the body returns from the body alone, so the close below is still
            // reached.
            during(*main, app);
            // The main frame is asked for again instead of using main, since the body may have
            // closed it.
            if (ui.MainFrame()) ui.MainFrame()->close();
        });
        const char* argv[] = {"kovlin", "/n"};
        app.Run(2, argv);
    }
    // The log at `path` in a log window, read whole; nullptr when it does not open.
    static CLogView* OpenLog(CMainFrame& main, CKvlApp& app, const std::string& path) {
        if (!app.OpenDocumentFile(path)) return nullptr;
        // With no current sub window, or one of another kind, the cast gives nullptr, and the
        // checks below turn that into a nullptr result instead of a crash.
        auto* frame = qobject_cast<CLogFrame*>(main.MdiArea()->currentSubWindow());
        auto* doc = frame ? dynamic_cast<CLogDocument*>(frame->GetDocument()) : nullptr;
        if (!doc || !doc->Doc().WaitLoaded(10000)) return nullptr;
        // The loaded notice reaches the view as a posted call, so the queue is emptied here;
        // otherwise the caller could get a view still measured for a part of the log.
        QApplication::processEvents();
        return frame->ActiveLogView();
    }
};

TEST_F(LogProgramTest, TodaysLogOfTheTerminalOpensInALogWindowThatTakesInTheWholeFile) {
    // Creates an empty terminal file, which is enough for the document to open.
    std::ofstream(root_ + "/home/a.kvl").flush();
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(root_ + "/home/a.kvl"), nullptr);
        auto* termFrame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        ASSERT_NE(termFrame, nullptr);
        CKvlDoc* term = termFrame->GetTermDocument();
        CommandUi ui;
        term->m_nLogMode = 0;
        // The return value and ui.enabled are separate answers: the command is handled even with
        // log mode 0, but it is greyed.
        ASSERT_TRUE(main.UpdateCommand(kOpenTodayLog, ui));
        EXPECT_FALSE(ui.enabled);
        term->m_nLogMode = 2;
        term->m_strLogName = "host";
        // A fresh CommandUi, so that the disabled state of the first query cannot pass for the
        // answer to the second.
        ui = CommandUi{};
        main.UpdateCommand(kOpenTodayLog, ui);
        EXPECT_TRUE(ui.enabled);
        const std::string path = term->GetLogFileName(0);
        ASSERT_FALSE(path.empty());

        // Not written yet: the message names the file, and no window opens.
        std::string said;
        // The message box is modal and RouteCommand returns only after it is closed, so the code
        // that reads and accepts it has to be queued first; it then runs inside the box's own
        // event loop. If no box comes up, said stays empty and the comparison below fails.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said = platform::codepage::FromUtf16(box->text().toStdU16String());
                box->accept();
            }
        });
        main.RouteCommand(kOpenTodayLog);
        // The box text was converted to the program's code page, so the two literals are converted
        // from UTF-8 as well. The path goes in as it is, being in that code page already.
        EXPECT_EQ(said, platform::codepage::FromUtf8("今日のログ ファイル\n") + path +
                            platform::codepage::FromUtf8("\nはまだ存在しません。"));
        EXPECT_TRUE(app.Templates()[DOCKIND_LOG]->GetDocuments().empty());

        // Written: a log window over it, which ends up with every row once the reader is done.
        const int lines = 5000;
        // The path is turned into UTF-8 for the stream, and binary mode keeps each CR LF as
        // written, so the row count below holds on every platform. The temporary stream closes at
        // the end of the statement, before the command opens the file.
        std::ofstream(platform::codepage::ToUtf8(path), std::ios::binary) << NumberedLines(lines);
        main.RouteCommand(kOpenTodayLog);
        auto* frame = qobject_cast<CLogFrame*>(main.MdiArea()->currentSubWindow());
        ASSERT_NE(frame, nullptr);
        auto* doc = dynamic_cast<CLogDocument*>(frame->GetDocument());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetPathName(), path);
        CLogView* view = frame->ActiveLogView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(doc->Doc().WaitLoaded(10000));
        const int32_t rows = lines + 1;  // the final CR LF makes an empty last row
        EXPECT_EQ(doc->Doc().GetRowCount(), rows);
        // The loaded notice arrives as a posted call and the view measures the whole log again.
        QTRY_COMPARE(view->Sizes().vertRange, rows - view->Sizes().visibleRows);
        // Opening it again brings the same window.
        EXPECT_EQ(app.OpenDocumentFile(path), doc);
        // Still one document: the second open was answered with the existing one, not with a
        // second reader on the same file.
        EXPECT_EQ(app.Templates()[DOCKIND_LOG]->GetDocuments().size(), 1u);
    });
}

TEST_F(LogProgramTest, FileNewDoesNotOfferAnEmptyLog) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        int asked = 0;
        // The hook counts how often the user would be asked for a kind of document. It must stay
        // at zero: with logs left out there is nothing to choose, and File New goes straight to a
        // terminal.
        main.AppCommands().chooseNewKind = [&](const std::vector<std::string>&) {
            ++asked;
            return 0;
        };
        main.RouteCommand(app_cmd::ID_FILE_NEW);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(app.Templates()[DOCKIND_TERMINAL]->GetDocuments().size(), 1u);
        EXPECT_TRUE(app.Templates()[DOCKIND_LOG]->GetDocuments().empty());
    });
}

TEST_F(LogProgramTest, AnActiveLogWindowBringsItsMenusAndBarAndFindsWithTheSharedSearch) {
    const std::string path = root_ + "/home/find.log";
    {
        std::ofstream out(path, std::ios::binary);
        // Only rows 40 and 250 hold the word, so a search forward from row 40 has one place to go
        // and a search back from row 250 returns to the first.
        for (int i = 0; i < 300; ++i)
            out << (i == 40 || i == 250 ? "a needle here" : "hay " + std::to_string(i)) << "\r\n";
    }
    // The search text is a global that outlives a test, so it is emptied to make sure that
    // "needle" below comes from the dialog.
    g_strFindText.clear();
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_NE(app.OpenDocumentFile(path), nullptr);
        auto* frame = qobject_cast<CLogFrame*>(main.MdiArea()->currentSubWindow());
        ASSERT_NE(frame, nullptr);
        auto* doc = dynamic_cast<CLogDocument*>(frame->GetDocument());
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->Doc().WaitLoaded(10000));
        CLogView* view = frame->ActiveLogView();
        ASSERT_NE(view, nullptr);
        QApplication::processEvents();

        EXPECT_EQ(main.CurrentMenuKind(), MenuKind::kLog);
        std::vector<std::string> titles;
        // The texts keep their & mnemonics and come out as UTF-8, the same form as the literals
        // they are compared with.
        for (QAction* a : main.menuBar()->actions()) titles.push_back(a->text().toStdString());
        EXPECT_EQ(titles, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "マクロ(&M)", "ツール(&T)",
                                                    "オプション(&O)", "ウィンドウ(&W)", "ヘルプ(&H)"}));
        // When shown is false, MenuItemOf must give nullptr and enabled is not looked at; when
        // text is nullptr, the caption is not compared.
        struct Item {
            unsigned id;
            bool shown, enabled;
            const char* text;
        };
        const Item items[] = {
            {57602, true, true, "閉じる(&C)"},
            {32971, true, true, "読み直し(&R)"},
            {57607, true, true, "印刷(&P)..."},
            // Nothing selected yet.
            {57634, true, false, "コピー(&C)"},
            {32824, true, false, "引用付きコピー(&Q)"},
            {33000, true, false, "Base64/uudecode(&B)..."},
            {57642, true, true, "すべて選択(&A)"},
            {57636, true, true, "検索(&F)..."},
            {57640, true, true, "次を検索(&N)\tF3"},
            {32982, true, true, "前を検索(&V)\tShift+F3"},
            // A log is only read, and has no line.
            {57603, false, false, nullptr},
            {57643, false, false, nullptr},
            {32770, false, false, nullptr},
            {33001, false, false, nullptr},
        };
        for (const Item& item : items) {
            // Adds the command id to a failure message, which would otherwise not tell which entry
            // of the table was wrong.
            SCOPED_TRACE(item.id);
            QAction* action = main.MenuItemOf(item.id);
            ASSERT_EQ(action != nullptr, item.shown);
            // An entry that is rightly absent ends here, as there is no action to read a state or
            // caption from.
            if (!action) continue;
            EXPECT_EQ(action->isEnabled(), item.enabled);
            if (item.text) {
                EXPECT_EQ(action->text().toStdString(), item.text);
            }
        }
        // The log's own tool bar beside the standard one; none of the terminal's.
        EXPECT_EQ(main.ToolBarKind(), 4);
        EXPECT_TRUE(main.ToolBar(BAR_STANDARD)->isVisible());
        EXPECT_TRUE(main.ToolBar(BAR_LOG)->isVisible());
        EXPECT_FALSE(main.ToolBar(BAR_TERMINAL)->isVisible());
        EXPECT_FALSE(main.ToolBar(BAR_TEXT)->isVisible());

        // The find dialog's search becomes the one every view shares.
        ASSERT_TRUE(main.RouteCommand(57636));
        CMyFindReplaceDialog* find = OpenFindDialogNow();
        ASSERT_NE(find, nullptr);
        EXPECT_TRUE(find->IsFindOnly());
        // The field and the button are looked up by their object names, so renaming either in the
        // dialog breaks this test.
        find->findChild<QLineEdit*>(QStringLiteral("find"))->setText(QStringLiteral("needle"));
        QTest::mouseClick(find->findChild<QPushButton*>(QStringLiteral("findNext")), Qt::LeftButton);
        // Gives the row of the current hit and checks on the way that exactly the word is
        // selected, so each search below is tested for both its place and its extent.
        auto hitRow = [&] {
            LogPos start, end;
            view->CLogViewState::GetSelection(start, end);
            EXPECT_EQ(view->BuildSelectionText({}), "needle");
            return start.row;
        };
        ASSERT_TRUE(view->HasSelection());
        EXPECT_EQ(hitRow(), 40);
        EXPECT_EQ(g_strFindText, "needle");
        find->close();
        QApplication::processEvents();
        // Find next and previous go on from the hit with that text.
        ASSERT_TRUE(main.RouteCommand(57640));
        EXPECT_EQ(hitRow(), 250);
        // The search starts from the hit at row 250, so going back lands on row 40 again.
        ASSERT_TRUE(main.RouteCommand(32982));
        EXPECT_EQ(hitRow(), 40);
        // With a selection the copies are offered.
        EXPECT_TRUE(main.MenuItemOf(57634)->isEnabled());
        EXPECT_TRUE(main.MenuItemOf(33000)->isEnabled());
    });
}

TEST_F(LogProgramTest, FindNextTakesTheSearchBoxsTextIntoItsHistoryAndTheSharedSearch) {
    const std::string path = root_ + "/home/box.log";
    std::ofstream(path, std::ios::binary) << "hay\r\nsome straw\r\nhay\r\n";
    // The shared search starts as "hay", a word that is also in the log. A hit on "straw" can then
    // only mean that the box's text took its place.
    g_strFindText = "hay";
    Run([&](CMainFrame& main, CKvlApp& app) {
        CLogView* view = OpenLog(main, app, path);
        ASSERT_NE(view, nullptr);
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        box->setEditText(QStringLiteral("straw"));
        ASSERT_TRUE(main.RouteCommand(57640));
        ASSERT_TRUE(view->HasSelection());
        EXPECT_EQ(view->BuildSelectionText({}), "straw");
        // The newest search sits at index 0 of the history.
        EXPECT_EQ(box->itemText(0), QStringLiteral("straw"));
        EXPECT_EQ(g_strFindText, "straw");
        // An empty box leaves the shared search as it is.
        box->setEditText(QString());
        // With the old hit cleared, a selection after the next command can only come from a new
        // search, made with the shared text because the box is empty.
        view->ClearSelection();
        ASSERT_TRUE(main.RouteCommand(57640));
        EXPECT_EQ(view->BuildSelectionText({}), "straw");
        EXPECT_EQ(g_strFindText, "straw");
    });
}

TEST_F(LogProgramTest, CtrlFGivesTheSearchBoxTheSelectionsFirstRowAndTheFocus) {
    const std::string path = root_ + "/home/keys.log";
    std::ofstream(path, std::ios::binary) << "first row\r\nsecond row\r\n";
    Run([&](CMainFrame& main, CKvlApp& app) {
        CLogView* view = OpenLog(main, app, path);
        ASSERT_NE(view, nullptr);
        CSearchComboBox* box = main.GetSearchBox();
        ASSERT_NE(box, nullptr);
        // Qt reports a focus widget only while one of the program's windows is active, so the
        // window has to be active before the focus is checked.
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        // The selection takes "row" from the first row (columns 6 to 9) and "second" from the
        // next. The box gets "row" alone, since a search text is a single row.
        view->SetSelection({0, 6}, {1, 6});
        ASSERT_TRUE(main.RouteCommand(32856));
        EXPECT_EQ(box->itemText(0), QStringLiteral("row"));
        EXPECT_TRUE(box->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QWidget* focus = QApplication::focusWidget();
            // The combo box may hand the focus to its inner line edit, so a child with the focus
            // counts too.
            return focus && (focus == box || box->isAncestorOf(focus));
        }, 1000));
    });
}

// A log view of its own over a log read whole.
class QuietLogDoc : public CLogDoc {
  public:
    // The contents are released while this class is still whole. Once the base destructor runs, a
    // virtual call to ShowMessage would reach the base version and not the silent one below.
    ~QuietLogDoc() override { DeleteContents(); }

  protected:
    // Swallows messages, so that none can hold up a test waiting for an answer.
    void ShowMessage(unsigned) override {}
};

class DragRecordingView : public CLogView {
  public:
    using CLogView::CLogView;
    int drags = 0;
    bool dropped = false;
    std::string offered;

  protected:
    // Takes the place of a real drag, which would wait for the mouse. It notes the text on offer
    // at that moment and returns dropped, which the view takes as the outcome of the drag.
    bool StartDrag() override {
        ++drags;
        offered = BuildSelectionText({});
        return dropped;
    }
};

// Tests a view directly over a document, without the program around it. Open leaves the log fully
// read and the view shown and measured, so a test can use Cell and Sizes at once.
class LogViewTest : public ::testing::Test {
  protected:
    void Open(const std::string& text, QSize size = QSize(900, 600)) {
        kvtest::WriteFileBytes(folder_ / "v.log", text);
        doc_ = std::make_unique<QuietLogDoc>();
        ASSERT_TRUE(doc_->OnOpenDocument(folder_ / "v.log"));
        ASSERT_TRUE(doc_->WaitLoaded(10000));
        view_ = std::make_unique<DragRecordingView>(*doc_);
        view_->resize(size);
        view_->show();
        // Measured after the resize and the full read, because the visible rows and the scroll
        // range depend on both.
        view_->UpdateScrollSizes();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The view was built on the document, so it goes first.
        view_.reset();
        doc_.reset();
        // The colours and the quote mark are globals that some tests change; they are set back
        // here so that the next test does not inherit them.
        g_clrLogText = 0x000000;
        g_clrLogBack = 0xFFFFFF;
        g_strQuotePrefix = ">";
    }
    // The middle of the left edge of a cell.
    QPoint Cell(int32_t row, int column) const {
        // The added 1 steps over the margin, which is one cell wide. With cells 8 pixels wide and
        // no scrolling, column 6 starts at x = 56, while x from 0 to 7 is margin.
        return QPoint((column - view_->LeftColumn() + 1) * view_->CellWidth(),
                      (row - view_->TopRow()) * view_->LineHeight() + view_->LineHeight() / 2);
    }
    static std::string Clipboard() {
        // Converted to the code page of the log, so a test can compare the clipboard with the
        // bytes it wrote to the file.
        return platform::codepage::FromUtf16(QApplication::clipboard()->text().toStdU16String());
    }

    kvtest::TempFolder folder_{"logwindow"};
    std::unique_ptr<QuietLogDoc> doc_;
    std::unique_ptr<DragRecordingView> view_;
};

TEST_F(LogViewTest, ADraggedSelectionCopiesPlainAndQuotedAndIsDroppedAfterwards) {
    Open("first row\r\nsecond row\r\nthird row\r\n");
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, Cell(0, 6));
    QTest::mouseMove(view_.get(), Cell(2, 5));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, Cell(2, 5));
    ASSERT_TRUE(view_->HasSelection());
    CommandUi ui;
    view_->OnUpdateCommand(CLogView::ID_EDIT_DECODE, ui);
    EXPECT_TRUE(ui.enabled);
    ASSERT_TRUE(view_->OnCommand(CLogView::ID_EDIT_COPY));
    // From column 6 of row 0 to column 5 of row 2: the tail of the first row, the whole second row
    // and the first five characters of the third, with no line end after the last part.
    EXPECT_EQ(Clipboard(), "row\r\nsecond row\r\nthird");
    EXPECT_FALSE(view_->HasSelection());

    g_strQuotePrefix = "> ";
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, Cell(0, 6));
    // There is no move in between: the release alone carries the selection to its end.
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, Cell(1, 6));
    ASSERT_TRUE(view_->OnCommand(CLogView::ID_EDIT_QUOTED_COPY));
    EXPECT_EQ(Clipboard(), "> row\r\n> second");
    // No quote mark: the quoted copy is not offered.
    g_strQuotePrefix.clear();
    // Everything is selected, so the empty quote mark is the only thing left that can disable the
    // command.
    view_->SelectAll();
    ui = CommandUi{};
    view_->OnUpdateCommand(CLogView::ID_EDIT_QUOTED_COPY, ui);
    EXPECT_FALSE(ui.enabled);
}

TEST_F(LogViewTest, TheMarginSelectsRowsAndADoubleClickAKanjiRun) {
    // Row 1: "ab " then three kanji.
    Open("zero\r\nab \x93\xFA\x96\x7B\x8C\xEA\r\ntwo\r\n");
    // x = 1 lies in the margin, so the drag takes whole rows. The line end of the last row belongs
    // to them, which is why the copied text ends in CR LF.
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(1, Cell(1, 0).y()));
    QTest::mouseMove(view_.get(), QPoint(1, Cell(2, 0).y()));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(1, Cell(2, 0).y()));
    view_->OnCommand(CLogView::ID_EDIT_COPY);
    EXPECT_EQ(Clipboard(), "ab \x93\xFA\x96\x7B\x8C\xEA\r\ntwo\r\n");

    // With two columns to a kanji, the run fills columns 3 to 8 and column 6 is the second half of
    // the middle one. The word must still grow both ways and stop at the space. The copy above
    // dropped the row selection, so the click does not land on one and start a drag.
    QTest::mouseDClick(view_.get(), Qt::LeftButton, {}, Cell(1, 6) + QPoint(2, 0));
    view_->OnCommand(CLogView::ID_EDIT_COPY);
    EXPECT_EQ(Clipboard(), "\x93\xFA\x96\x7B\x8C\xEA");
}

TEST_F(LogViewTest, APressOnTheSelectionOnlyEverCopiesItOut) {
    Open("keep this text\r\n");
    // The end column is exclusive: columns 5 to 8 hold "this".
    view_->SetSelection({0, 5}, {0, 9});
    view_->dropped = true;
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, Cell(0, 6) + QPoint(2, 0));
    // The drag starts from the press itself; no move or release has been sent yet.
    EXPECT_EQ(view_->drags, 1);
    EXPECT_EQ(view_->offered, "this");
    // Dropped somewhere: the selection and the log stay.
    EXPECT_TRUE(view_->HasSelection());
    // The row still has its text: even a completed drop is a copy and never takes anything out of
    // the log.
    EXPECT_EQ(view_->RowText(0), "keep this text");
    // Dropped nowhere: the press was a click.
    view_->dropped = false;
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, Cell(0, 6) + QPoint(2, 0));
    EXPECT_EQ(view_->drags, 2);
    EXPECT_FALSE(view_->HasSelection());
}

TEST_F(LogViewTest, CursorKeysScrollOnlyWhileTheirBarShows) {
    Open(NumberedLines(20), QSize(900, 600));
    ASSERT_FALSE(view_->Sizes().vertBar);
    QTest::keyClick(view_.get(), Qt::Key_Down);
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    // The 21 rows fit the window, so there is no vertical bar and neither key moves the view.
    EXPECT_EQ(view_->TopRow(), 0);

    Open(NumberedLines(300), QSize(900, 600));
    ASSERT_TRUE(view_->Sizes().vertBar);
    const int32_t page = view_->Sizes().visibleRows;
    QTest::keyClick(view_.get(), Qt::Key_Down);
    EXPECT_EQ(view_->TopRow(), 1);
    QTest::keyClick(view_.get(), Qt::Key_PageDown, Qt::ShiftModifier);
    // A page is the full count of visible rows, with no row kept over from the previous page.
    EXPECT_EQ(view_->TopRow(), 1 + page);
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    // vertRange is the highest top row, the rows less the visible ones: 301 rows with 40 visible
    // would give 261, which puts the last row at the bottom.
    EXPECT_EQ(view_->TopRow(), view_->Sizes().vertRange);
    QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view_->TopRow(), 0);
}

TEST_F(LogViewTest, RowsPaintInTheLogColoursAndTheSelectionSwapsThem) {
    g_clrLogText = 0x00FF0000;  // blue (0x00BBGGRR)
    g_clrLogBack = 0x000000FF;  // red
    Open("a\r\n\r\nb\r\n");
    // The selection runs from "a" through the empty row 1 to just after "b", so the empty row lies
    // wholly inside it.
    view_->SetSelection({0, 0}, {2, 1});
    const QImage image = view_->grab().toImage();
    // Behind the text: the background; in the empty middle row of the selection: the text colour.
    const QPoint outside = Cell(2, 20);
    // An empty row has no characters to paint swapped, yet it must show as selected. The point
    // lies a quarter of a cell into column 0, within the strip painted for it.
    const QPoint selectedEmpty = Cell(1, 0) + QPoint(view_->CellWidth() / 4, 0);
    EXPECT_EQ(image.pixelColor(outside), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(selectedEmpty), QColor(0, 0, 255));
}

TEST_F(LogViewTest, TheContextMenuListsItsCommandsEnabledAsTheSelectionAllows) {
    Open("text\r\n");
    QStringList texts;
    QList<bool> enabled;
    // The menu runs its own event loop and OnCommand returns only when it is closed, so the reader
    // is queued beforehand and closes the menu itself.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) {
            // Separators are left out, so the indexes below count commands only.
            if (action->isSeparator()) continue;
            texts << action->text();
            enabled << action->isEnabled();
        }
        menu->close();
    });
    view_->OnCommand(CLogView::ID_CONTEXT_MENU);
    // This has to stop the test when it fails: if no menu came up, the lists are empty and the
    // indexing below would run past their end.
    ASSERT_EQ(texts.size(), 11);
    EXPECT_EQ(texts[0], QStringLiteral("コピー(&C)"));
    EXPECT_EQ(texts[4], QStringLiteral("Base64/uudecode(&D)..."));
    EXPECT_EQ(texts[9], QStringLiteral("ログを開く(&L)..."));
    EXPECT_FALSE(enabled[0]);  // no selection: no copy
    EXPECT_TRUE(enabled[2]);   // select all
    EXPECT_FALSE(enabled[4]);  // no selection: nothing to decode
}

TEST_F(LogViewTest, AHitOffTheScreenIsSelectedAndScrolledToTheMiddle) {
    // The 150 numbered lines fill rows 0 to 149, so the needle is in row 150. The rows after it
    // leave room to scroll it to the middle without meeting the end of the range.
    std::string text = NumberedLines(150) + "the needle\r\n" + NumberedLines(100);
    Open(text, QSize(900, 400));
    // The upper-case text finds the lower-case word, so this search ignores case.
    ASSERT_TRUE(view_->FindNext("NEEDLE", true, false));
    ASSERT_TRUE(view_->HasSelection());
    EXPECT_EQ(view_->BuildSelectionText({}), "needle");
    // Half a window of rows stays above the hit: with 24 visible rows the top row is 150 - 12 =
    // 138.
    EXPECT_EQ(view_->TopRow(), 150 - view_->Sizes().visibleRows / 2);
    // Found again from the selection: no second one, and no wrap to the first.
    EXPECT_FALSE(view_->FindNext("needle", true, true));
    // A search that finds nothing leaves the earlier hit selected.
    EXPECT_EQ(view_->BuildSelectionText({}), "needle");
}

}  // namespace
