// The monthly log archive dialogs on the offscreen platform, over the application object on stand-ins
// with the real archiver loaded: their boxes and texts, which terminals and months enable OK, a month
// packed and unpacked again on the dialog's worker (with Close refused and the terminal change held
// back while it runs), a log that fails, a hostile archive, and the delete boxes bound to their settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/core/kvl_app.h"
#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/log_archive_dlg.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_menus.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/ui/program_run.h"
#include "tests/app/ui/scripted_terminal_host.h"
#include "platform/codepage.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/term_log.h"
#include "tests/app/core/app_test_env.h"
#include "tests/archivers/lzh_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::codepage::FromUtf8;

// Window texts come out as UTF-8, so they can be compared with the literals of this file directly.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Takes the expected text from the program's string table by number, in the encoding that the
// journal and the status lines use.
std::string Text(unsigned id) {
    return std::string(resources::LoadString(id));
}

// Turns the full path of the archiver library into the folder that holds it, with the closing
// slash, as the libraryFolder option gets it.
std::string FolderOf(const char* file) {
    return fs::path(file).parent_path().string() + "/";
}

// The log folder and the clock of the terminals: 20 December 2026, noon.
class FixedLogHost : public TermLogHost {
  public:
    std::string folder;
    std::string LogFolder() override { return folder; }
    std::string TerminalFolder() override { return folder; }
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026. With tm_isdst
    // at -1 mktime works out summer time itself, and the local date is the 20th in whatever zone
    // the test runs.
    std::time_t Now() override {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 20;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        return std::mktime(&t);
    }
};

class LogArchiveDlgTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        host_.folder = root_ + "/logs/";
        fs::create_directories(host_.folder);
        // The dialogs read today's month and the log folder from this host, so it is in place,
        // with its folder made, before the application is built.
        SetTermLogHost(&host_);
        CKvlApp::Options o = Options();
        o.libraryFolder = FolderOf(KV_UNLHA_LIBRARY);
        CKvlApp& app = MakeApp(std::move(o));
        const char* argv[] = {"kovlin", "/n"};
        ASSERT_TRUE(app.InitInstance(2, argv));
        // After InitInstance one idle call follows before the archiver is checked; a run in which
        // it did not load stops here instead of failing in each test.
        app.OnIdle(2);
        ASSERT_TRUE(app.m_bUnlhaLoaded);
        // The start has written to the journal too. Clearing it leaves the tests with just the
        // lines their own dialogs cause.
        ui_->journal.Clear();
        // Mode 2 is the log that gets a new file each day, the kind these dialogs work on. The log
        // name becomes the start of the file names: HOST gives HOST2612.LZH for December 2026.
        term_.m_nLogMode = 2;
        term_.m_strLogName = "HOST";
        other_.m_nLogMode = 2;
        other_.m_strLogName = "OTHER";
        // The two delete settings are globals, so their values are kept here and put back in
        // TearDown for the tests that follow.
        savedCompress_ = g_bDeleteLogAfterCompressed;
        savedUncompress_ = g_bDeleteLogAfterUncompressed;
    }
    void TearDown() override {
        // The dialogs go first: each holds the application and writes its delete box into the
        // global setting as it is destroyed. Restoring the settings earlier would let that write
        // undo it. A dialog that has already gone left its QPointer null, and deleting null does
        // nothing.
        delete compress_;
        delete uncompress_;
        SetTermLogHost(nullptr);
        g_bDeleteLogAfterCompressed = savedCompress_;
        g_bDeleteLogAfterUncompressed = savedUncompress_;
        AppTestEnv::TearDown();
    }

    // Makes the dialog without a parent and remembers it by kind, so TearDown can delete it. There
    // is one pointer per kind: a dialog of the same kind must be gone before the next is opened,
    // or the earlier one is lost to TearDown.
    CLogArchiveDlg& Open(bool compress, CKvlDoc* doc) {
        CLogArchiveDlg* dlg;
        if (compress) {
            compress_ = new CLogCompressDlg(*app_, doc, nullptr);
            dlg = compress_;
        } else {
            uncompress_ = new CLogUncompressDlg(*app_, doc, nullptr);
            dlg = uncompress_;
        }
        dlg->show();
        QApplication::processEvents();
        return *dlg;
    }
    template <class T>
    static T* Child(QWidget& dlg, int id) {
        return dlg.findChild<T*>(QString::number(id));
    }
    static QPushButton* Ok(QWidget& dlg) { return Child<QPushButton>(dlg, 1); }
    static std::string Path(QWidget& dlg) { return Utf8(Child<QLabel>(dlg, CLogArchiveDlg::IDC_PATH)->text()); }
    // The progress line can carry file names and table texts, so it is turned into the program's
    // code page, where it compares with Text(); Path stays in UTF-8.
    static std::string Progress(QWidget& dlg) {
        return platform::codepage::FromUtf16(Child<QLabel>(dlg, CLogArchiveDlg::IDC_PROGRESS)->text().toStdU16String());
    }
    static void Type(QWidget& dlg, int id, const char* text) { Child<QLineEdit>(dlg, id)->setText(text); }

    std::string Log(const std::string& name, const std::string& bytes) {
        kvtest::WriteFileBytes(host_.folder + name, bytes);
        return host_.folder + name;
    }
    // Each day has its own text and length: day 3 is "day 3", CR LF and 300 letters, 307 bytes.
    // Logs that were swapped, cut short or joined would therefore show in the comparison.
    static std::string Bytes(int day) { return "day " + std::to_string(day) + "\r\n" + std::string(day * 100, 'x'); }
    // Builds the daily name from log name, year, month and two-digit day, so day 3 is
    // HOST261203.LOG.
    static std::string Name(int day) {
        char name[32];
        std::snprintf(name, sizeof name, "HOST2612%02d.LOG", day);
        return name;
    }
    // The days run up to the 20th, which is today on the fixed clock, so the month includes one
    // log that is not finished yet.
    void AMonthOfLogs() {
        for (int day = 1; day <= 20; ++day) Log(Name(day), Bytes(day));
    }
    // The directory is read in no certain order, so the names are sorted to make whole lists
    // comparable.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(host_.folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Gives the journal lines that start with the prefix; an empty prefix gives the whole journal.
    std::vector<std::string> Lines(std::string_view prefix) const { return ui_->journal.With(prefix); }

    FixedLogHost host_;
    CKvlDoc term_;
    CKvlDoc other_;
    // QPointers, because Close destroys the dialog by itself: they turn null then, which the tests
    // check and TearDown relies on.
    QPointer<CLogCompressDlg> compress_;
    QPointer<CLogUncompressDlg> uncompress_;
    bool savedCompress_ = false;
    bool savedUncompress_ = false;
};

TEST_F(LogArchiveDlgTest, BothDialogsShowTheirTextsTodaysMonthAndTheArchivesPath) {
    struct Case {
        bool compress;
        const char* title;
        const char* ok;
        const char* check;
    };
    // The two kinds share one layout and differ in title, OK text and delete box, so the remaining
    // checks are the same for both.
    for (const Case& c : {Case{true, "ログの圧縮", "圧縮(&A)", "圧縮後にログ ファイルを削除する(&D)"},
                          Case{false, "ログの解凍", "解凍(&X)", "解凍後にログの書庫ファイルを削除する(&D)"}}) {
        SCOPED_TRACE(c.title);
        CLogArchiveDlg& dlg = Open(c.compress, &term_);
        EXPECT_EQ(Utf8(dlg.windowTitle()), c.title);
        EXPECT_FALSE(dlg.isModal());
        EXPECT_EQ(Utf8(Ok(dlg)->text()), c.ok);
        EXPECT_EQ(Utf8(Child<QPushButton>(dlg, 2)->text()), "閉じる(&C)");
        EXPECT_EQ(Utf8(Child<QCheckBox>(dlg, CLogArchiveDlg::IDC_DELETE)->text()), c.check);
        EXPECT_EQ(Utf8(Child<QLineEdit>(dlg, CLogArchiveDlg::IDC_YEAR)->text()), "26");
        EXPECT_EQ(Utf8(Child<QLineEdit>(dlg, CLogArchiveDlg::IDC_MONTH)->text()), "12");
        EXPECT_EQ(Path(dlg), host_.folder + "HOST2612.LZH");
        EXPECT_TRUE(Ok(dlg)->isEnabled());
        for (int id : {CLogArchiveDlg::IDC_YEAR_SPIN, CLogArchiveDlg::IDC_MONTH_SPIN, CLogArchiveDlg::IDC_PROGRESS})
            EXPECT_NE(dlg.findChild<QWidget*>(QString::number(id)), nullptr) << id;
    }
}

TEST_F(LogArchiveDlgTest, OkIsEnabledOnlyForADailyLogAndAMonthThatExists) {
    CKvlDoc fixed;
    fixed.m_nLogMode = 1;
    fixed.m_strLogName = "FIXED";
    struct Case {
        const char* what;
        CKvlDoc* doc;
        const char* year;
        const char* month;
        // One field for both outcomes: the archive name expected after the log folder, or empty
        // when OK must be off and the path label blank as well.
        std::string path;  // empty: OK disabled
    };
    // Year 8 and month 3 give HOST0803.LZH, so both parts are padded to two digits. None of these
    // archives exists, and OK is on all the same: it depends on the month and the terminal, not on
    // the files.
    const Case cases[] = {
        {"this month", &term_, "26", "12", "HOST2612.LZH"},
        {"another month", &term_, "8", "3", "HOST0803.LZH"},
        {"month 13", &term_, "26", "13", ""},
        {"month 0", &term_, "26", "0", ""},
        {"no month", &term_, "26", "", ""},
        {"a single log file", &fixed, "26", "12", ""},
        {"no terminal", nullptr, "26", "12", ""},
    };
    for (bool compress : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (compress ? " (compress)" : " (uncompress)"));
            CLogArchiveDlg& dlg = Open(compress, c.doc);
            Type(dlg, CLogArchiveDlg::IDC_YEAR, c.year);
            Type(dlg, CLogArchiveDlg::IDC_MONTH, c.month);
            EXPECT_EQ(Ok(dlg)->isEnabled(), !c.path.empty());
            EXPECT_EQ(Path(dlg), c.path.empty() ? "" : host_.folder + c.path);
            // The window is deleted directly, which empties its QPointer, so the next Open can
            // reuse it and TearDown has nothing left to delete.
            delete &dlg;
        }
    }
}

TEST_F(LogArchiveDlgTest, TheArrowsStepWithinTheirRangesAndTheEditFollows) {
    CLogArchiveDlg& dlg = Open(false, &term_);
    // Each spin control holds two tool buttons, and the test goes by their order: the first steps
    // up, the second down.
    auto arrows = Child<QWidget>(dlg, CLogArchiveDlg::IDC_MONTH_SPIN)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    arrows[0]->click();  // up from 12 stays at 12
    EXPECT_EQ(Utf8(Child<QLineEdit>(dlg, CLogArchiveDlg::IDC_MONTH)->text()), "12");
    arrows[1]->click();
    EXPECT_EQ(Utf8(Child<QLineEdit>(dlg, CLogArchiveDlg::IDC_MONTH)->text()), "11");
    EXPECT_EQ(Path(dlg), host_.folder + "HOST2611.LZH");
    // The edit is not held to the range as the arrows are: 13 can be typed, and it turns OK off
    // until the month is valid again.
    Type(dlg, CLogArchiveDlg::IDC_MONTH, "13");
    EXPECT_FALSE(Ok(dlg)->isEnabled());
    arrows[1]->click();  // from beyond the range the arrows start at its end
    EXPECT_EQ(Utf8(Child<QLineEdit>(dlg, CLogArchiveDlg::IDC_MONTH)->text()), "11");
    auto years = Child<QWidget>(dlg, CLogArchiveDlg::IDC_YEAR_SPIN)->findChildren<QToolButton*>();
    ASSERT_EQ(years.size(), 2);
    // The year goes from 26 to 27 and the month stays at the 11 that the arrows left, so the path
    // must combine both edits.
    years[0]->click();
    EXPECT_EQ(Path(dlg), host_.folder + "HOST2711.LZH");
}

// Follows one month through both dialogs: twenty logs are packed with their originals deleted,
// then the archive is unpacked and deleted, and each log is compared with the bytes it started
// from.
TEST_F(LogArchiveDlgTest, AMonthIsPackedOnTheWorkerAndUnpackedAgainByteForByte) {
    AMonthOfLogs();
    g_bDeleteLogAfterCompressed = true;
    CLogArchiveDlg& dlg = Open(true, &term_);
    ASSERT_TRUE(Child<QCheckBox>(dlg, CLogArchiveDlg::IDC_DELETE)->isChecked());
    Ok(dlg)->click();
    // The operation runs: the controls are disabled, Close is refused, and another terminal waits.
    ASSERT_TRUE(dlg.IsBusy());
    // The ids 1 and 2 are OK and Close. With all of these off, neither the month nor the delete
    // choice can change while the worker is using them.
    for (int id : {1, 2, CLogArchiveDlg::IDC_YEAR, CLogArchiveDlg::IDC_MONTH, CLogArchiveDlg::IDC_DELETE,
                   CLogArchiveDlg::IDC_YEAR_SPIN, CLogArchiveDlg::IDC_MONTH_SPIN})
        EXPECT_FALSE(Child<QWidget>(dlg, id)->isEnabled()) << id;
    // Both calls come while the worker runs. The refused Close shows further down in the pointer
    // that is still set, and the change of terminal shows in the path, which moves to OTHER when
    // the work has ended.
    dlg.reject();
    dlg.OnActiveTerminalChanged(&other_);
    EXPECT_EQ(Path(dlg), host_.folder + "HOST2612.LZH");
    // The worker writes and deletes the files, so nothing in the folder may be looked at before
    // this wait has succeeded.
    ASSERT_TRUE(dlg.WaitUntilIdle(30000));
    EXPECT_FALSE(compress_.isNull()) << "Close while busy closed the window";
    EXPECT_EQ(Progress(dlg), Text(16849));
    EXPECT_TRUE(Ok(dlg)->isEnabled());
    // The pending terminal is the current one now.
    EXPECT_EQ(Path(dlg), host_.folder + "OTHER2612.LZH");

    // Of the twenty logs the nineteen finished ones were packed and deleted. The log of the 20th
    // is today's and stays as it was.
    EXPECT_EQ(Files(), (std::vector<std::string>{"HOST2612.LZH", "HOST261220.LOG"}));
    const std::vector<std::string> status = Lines("status");
    // Nineteen lines, one for each packed log, and one for the end. The first carries sound -1 and
    // the last sound 17.
    ASSERT_EQ(status.size(), 20u);
    EXPECT_EQ(status.front(), "status " + FromUtf8("圧縮中: ") + "HOST261201.LOG sound -1");
    EXPECT_EQ(status.back(), "status " + Text(16849) + " sound 17");
    EXPECT_TRUE(Lines("message").empty());

    // Unpacked by the other dialog, on the same terminal, deleting the archive.
    g_bDeleteLogAfterUncompressed = true;
    ui_->journal.Clear();
    // The packing dialog has moved on to the other terminal, but this one is opened on HOST's, so
    // it finds the archive made above.
    CLogArchiveDlg& back = Open(false, &term_);
    Ok(back)->click();
    ASSERT_TRUE(back.WaitUntilIdle(30000));
    EXPECT_EQ(Progress(back), Text(16848));
    // Days 1 to 19 come out of the archive. Day 20 was never packed and must not have been touched
    // by either run.
    for (int day = 1; day <= 20; ++day) EXPECT_EQ(kvtest::ReadFileBytes(host_.folder + Name(day)), Bytes(day)) << day;
    EXPECT_FALSE(fs::exists(host_.folder + "HOST2612.LZH"));
    // Unpacking reports once for the whole archive and once for the end, not once for each log as
    // packing does.
    EXPECT_EQ(Lines("status"),
              (std::vector<std::string>{"status " + FromUtf8("解凍中: ") + "HOST2612.LZH => " + host_.folder + " sound -1",
                                        "status " + Text(16848) + " sound 16"}));
    EXPECT_TRUE(Lines("message").empty());
}

TEST_F(LogArchiveDlgTest, ALogThatFailsStopsTheMonthWithTheErrorAndKeepsTheRest) {
    Log("HOST261201.LOG", "one");
    // The name starts and ends like a log of this month, so it is picked up, and it sorts between
    // the other two, so the failure falls in the middle of the run.
    Log("HOST261202:x.LOG", "a name no archive can hold safely");
    Log("HOST261203.LOG", "three");
    g_bDeleteLogAfterCompressed = true;
    CLogArchiveDlg& dlg = Open(true, &term_);
    Ok(dlg)->click();
    ASSERT_TRUE(dlg.WaitUntilIdle(30000));
    EXPECT_EQ(Lines("message"), std::vector<std::string>{"message " + Text(18238)});
    // The first log was packed and deleted before the failure. The one that failed and the one
    // after it are still there, even though the delete box was on.
    EXPECT_EQ(Files(), (std::vector<std::string>{"HOST2612.LZH", "HOST261202:x.LOG", "HOST261203.LOG"}));
    EXPECT_EQ(Progress(dlg), Text(16849));
}

TEST_F(LogArchiveDlgTest, AHostileArchiveLeavesNothingOutsideAndIsKept) {
    // The first entry is an ordinary log, and the names of the other two point out of the log
    // folder. The order matters: the good log is unpacked before the run meets a name it must
    // refuse.
    kvtest::WriteFileBytes(host_.folder + "HOST2611.LZH",
                           kvtest::MakeLzh({{.name = "HOST261101.LOG", .data = "one"},
                                            {.name = "../x", .data = "evil", .level = 0},
                                            {.name = "/etc/x", .data = "evil", .level = 0}}));
    g_bDeleteLogAfterUncompressed = true;
    CLogArchiveDlg& dlg = Open(false, &term_);
    Type(dlg, CLogArchiveDlg::IDC_MONTH, "11");
    Ok(dlg)->click();
    ASSERT_TRUE(dlg.WaitUntilIdle(30000));
    // The refusal is reported with one message. The archive stays although its deletion was asked
    // for, because the unpacking did not succeed.
    EXPECT_EQ(Lines("message"), std::vector<std::string>{"message " + Text(18239)});
    EXPECT_EQ(Files(), (std::vector<std::string>{"HOST2611.LZH", "HOST261101.LOG"}));
    // The log folder is directly under root_, so this is where "../x" would have landed.
    EXPECT_FALSE(fs::exists(root_ + "/x"));
    EXPECT_FALSE(fs::exists("/etc/x"));
    // A month without an archive: nothing happens.
    ui_->journal.Clear();
    // OK can still be clicked, since the month itself is valid, but no work starts and the journal
    // stays empty: no status, no message.
    Type(dlg, CLogArchiveDlg::IDC_MONTH, "10");
    Ok(dlg)->click();
    EXPECT_FALSE(dlg.IsBusy());
    EXPECT_TRUE(ui_->journal.With("").empty());
}

TEST_F(LogArchiveDlgTest, TheDeleteBoxesStartFromTheirSettingsAndGoBackIntoThemAtTheEnd) {
    for (bool compress : {true, false}) {
        // A reference, so that one body sets and reads whichever of the two globals belongs to the
        // dialog.
        bool& setting = compress ? g_bDeleteLogAfterCompressed : g_bDeleteLogAfterUncompressed;
        // Starting from both values makes the box flip in each direction, so a setting that is
        // merely set, and not copied from the box, would fail.
        for (bool start : {false, true}) {
            setting = start;
            CLogArchiveDlg& dlg = Open(compress, &term_);
            QCheckBox* box = Child<QCheckBox>(dlg, CLogArchiveDlg::IDC_DELETE);
            EXPECT_EQ(box->isChecked(), start);
            box->setChecked(!start);
            EXPECT_EQ(setting, start) << "stored before the window goes";
            dlg.reject();  // Close: the window goes
            // Closing leaves the deletion to a posted event, and no event loop is running here to
            // deliver it. Sending it by hand destroys the window now, and with that the box goes
            // into the setting.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(compress ? compress_.isNull() : uncompress_.isNull());
            EXPECT_EQ(setting, !start);
        }
    }
}

// The main window's two commands in the program as it is put together, with the archiver beside it.
class LogArchiveMenuTest : public AppTestEnv {
  protected:
    MsgResult saveAnswer = MsgResult::No;

    // Runs the whole program with the archiver's folder set and calls the test inside it. The main
    // window and the application belong to that run, so nothing may keep them after the callback
    // returns.
    void Run(const std::function<void(CMainFrame&, CKvlApp&)>& during) {
        CKvlApp::Options o = Options();
        o.libraryFolder = FolderOf(KV_UNLHA_LIBRARY);
        kvtest::RunAssembledProgram(std::move(o), saveAnswer, [&](QtAppUi& ui, CKvlApp& app) {
            ui.MainFrame()->resize(1200, 900);
            // The libraries are loaded in idle time. If that has not happened yet, one idle call
            // does it, so the tests find the archiver's state settled.
            if (!app.m_bLibrariesLoaded) app.OnIdle(2);
            during(*ui.MainFrame(), app);
        });
    }
    CKvlDoc* OpenTerminal(CKvlApp& app, CMainFrame& main, const std::string& name) {
        // A terminal file that logs one file a day under its name.
        const std::string path = root_ + "/home/" + name + ".kvl";
        {
            // The settings are saved through a document of their own, which is gone again before
            // the program opens the file, so the terminal gets them by the normal way of loading.
            CKvlDoc file;
            if (!file.OnNewDocument()) return nullptr;
            file.m_nLogMode = 2;
            file.m_strLogName = name;
            if (!file.OnSaveDocument(path)) return nullptr;
        }
        if (!app.OpenDocumentFile(path)) return nullptr;
        // The terminal just opened is taken to be the current window. Null comes back when a step
        // failed or that window is no terminal, so callers check before they use it.
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        return frame ? frame->GetTermDocument() : nullptr;
    }
    static std::string Path(QWidget& dlg) {
        return Utf8(dlg.findChild<QLabel*>(QString::number(CLogArchiveDlg::IDC_PATH))->text());
    }
    // This month as the terminals' clock has it, "YYMM".
    static std::string ThisMonth() {
        // This fixture does not install the fixed clock, so the expected month is worked out from
        // the clock the dialogs use. For December 2026 it is 126 % 100 and 11 + 1, which gives
        // "2612".
        const std::time_t now = GetTermLogHost().Now();
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::snprintf(text, sizeof text, "%02d%02d", local.tm_year % 100, local.tm_mon + 1);
        return text;
    }
    static CommandUi State(CMainFrame& main, unsigned id) {
        CommandUi ui;
        main.UpdateCommand(id, ui);
        return ui;
    }
};

TEST_F(LogArchiveMenuTest, EachCommandOpensOneDialogOnTheActiveTerminalAndClosesItAgain) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_TRUE(app.m_bUnlhaLoaded);
        // Without a terminal neither opens.
        for (unsigned id : {ID_LOG_COMPRESS, ID_LOG_UNCOMPRESS}) {
            EXPECT_FALSE(State(main, id).enabled) << id;
            // The command is sent although it is shown as disabled, so the handler itself must
            // refuse when there is no active terminal.
            main.RouteCommand(id);
        }
        EXPECT_TRUE(main.findChildren<CLogArchiveDlg*>().isEmpty());

        CKvlDoc* first = OpenTerminal(app, main, "FIRST");
        ASSERT_NE(first, nullptr);
        const std::string folder = app.MakeLogPath("");
        for (unsigned id : {ID_LOG_COMPRESS, ID_LOG_UNCOMPRESS}) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(State(main, id).enabled);
            EXPECT_FALSE(State(main, id).checked);
            main.RouteCommand(id);
            QApplication::processEvents();
            const auto open = main.findChildren<CLogArchiveDlg*>();
            ASSERT_EQ(open.size(), 1);
            CLogArchiveDlg* dlg = open.front();
            // The template number tells which of the two dialogs came up, since the search above
            // finds either kind.
            EXPECT_EQ(dlg->TemplateId(), id == ID_LOG_COMPRESS ? 20498u : 20501u);
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_TRUE(State(main, id).checked);
            EXPECT_EQ(Path(*dlg), folder + "FIRST" + ThisMonth() + ".LZH");

            // Another terminal becomes active: the dialog follows it.
            CKvlDoc* second = OpenTerminal(app, main, "SECOND");
            ASSERT_NE(second, nullptr);
            QApplication::processEvents();
            EXPECT_EQ(Path(*dlg), folder + "SECOND" + ThisMonth() + ".LZH");

            // The command again closes it.
            QPointer<CLogArchiveDlg> watch(dlg);
            // The same command that opened the dialog now closes it. The window is destroyed from
            // the event loop, hence the wait on the pointer and not a direct check.
            main.RouteCommand(id);
            EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 2000));
            EXPECT_FALSE(State(main, id).checked);
            // Closes SECOND, so FIRST is active again and the next command starts from the same
            // state as this one did.
            main.MdiArea()->currentSubWindow()->close();
            QApplication::processEvents();
        }
    });
}

TEST_F(LogArchiveMenuTest, ALogATerminalIsStillWritingStaysOutOfTheArchive) {
    Run([&](CMainFrame& main, CKvlApp& app) {
        ASSERT_TRUE(app.m_bUnlhaLoaded);
        CKvlDoc* term = OpenTerminal(app, main, "RUN");
        ASSERT_NE(term, nullptr);
        const std::string folder = app.MakeLogPath("");
        fs::create_directories(folder);
        // Two days of this month that are not today: one still written (its connection went past
        // midnight), one done.
        const std::time_t now = GetTermLogHost().Now();
        std::tm local{};
        localtime_r(&now, &local);
        std::vector<std::string> days;
        // Takes the first two days that are not today: 01 and 02 as a rule, 02 and 03 on the 1st,
        // 01 and 03 on the 2nd. It never gets past 03, so the days exist in every month.
        for (int day = 1; days.size() < 2; ++day) {
            char name[32];
            std::snprintf(name, sizeof name, "RUN%s%02d.LOG", ThisMonth().c_str(), day);
            if (day != local.tm_mday) days.push_back(name);
        }
        // Each log holds its own name, so the one that must survive can be checked for content as
        // well as for being there.
        for (const std::string& name : days) kvtest::WriteFileBytes(folder + name, name);
        // No connection is made. The flag and the path together are what marks the first log as
        // being written, and both must be set before the packing starts.
        term->m_bLogging = true;
        term->m_strLogPath = folder + days[0];
        g_bDeleteLogAfterCompressed = true;
        main.RouteCommand(ID_LOG_COMPRESS);
        QApplication::processEvents();
        auto* dlg = main.findChild<CLogCompressDlg*>();
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QPushButton*>("1")->click();
        ASSERT_TRUE(dlg->WaitUntilIdle(30000));
        // The log being written is left out and kept whole; the finished one went into the archive
        // and was deleted, which shows that the run did pack something.
        EXPECT_EQ(kvtest::ReadFileBytes(folder + days[0]), days[0]);
        EXPECT_FALSE(fs::exists(folder + days[1]));
        EXPECT_TRUE(fs::exists(folder + "RUN" + ThisMonth() + ".LZH"));
        // Takes back the logging state that was set by hand, so the program does not end with a
        // terminal that seems to be logging. The delete setting is a global and is put back too.
        term->m_bLogging = false;
        term->m_strLogPath.clear();
        g_bDeleteLogAfterCompressed = false;
    });
}

}  // namespace
