// The open and save boxes of the documents: their filters, filter index, default extension and first
// folder, the jump to a kind's folder, the external-program box, and the old style's sorted list.
#include "app/ui/prompt_file_name.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/ui/qt_app_ui.h"
#include "gui/file_dialog.h"
#include "platform/codepage.h"
#include "tests/app/core/app_test_env.h"

namespace {

// The dialog holds its folder masks in the program's own byte encoding, so an expected path
// written as UTF-8 goes through the same conversion before the bytes are compared.
std::string Cp932(const std::string& utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// Gives each test a folder per document kind, an application object pointing at them, and helpers
// that act on the box while the blocking call under test is still running.
class FileDialogTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        // The folder "other" belongs to no kind. Tests move the box there to tell a kind's own
        // folder from wherever the box happens to stand.
        for (const char* d : {"term", "text", "macro", "log", "other"})
            std::filesystem::create_directories(root_ + "/home/" + d);
        Start();
    }
    // The application object, with the settings on disk now.
    void Start() {
        // Has to come first, as the assignments below go to the object app_ then points at. A test
        // that writes settings calls Start again afterwards, so that they are in place when the
        // application object is made.
        MakeApp();
        // Set 0 is the one whose folders are filled in below, at index 0 of each array.
        app_->m_nDirSet = 0;
        app_->m_strTermDir[0] = root_ + "/home/term/";
        app_->m_strTextDir[0] = root_ + "/home/text/";
        app_->m_strMacroDir[0] = root_ + "/home/macro/";
        app_->m_strLogDir[0] = root_ + "/home/log/";
        app_->m_bUseCustomTemplate = false;
    }
    // Runs the box with `drive` acting on it once it is up.
    bool Prompt(std::string& name, unsigned flags, bool open, const CMyDocTemplate* tmpl,
                std::function<void(CMySortFileDialog&)> drive) {
        // DoPromptFileName does not return until the box is closed, so the box can only be reached
        // from a timer that fires inside its modal loop.
        bool driven = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Null until a modal widget is up, and also when the active one is of another type;
            // the timer then simply tries again 5 ms later.
            auto* dialog = qobject_cast<CMySortFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || driven) return;
            // Set before the call, not after: drive may itself run the event loop, as the list
            // test does while waiting for rows, and the timer would then enter it a second time.
            driven = true;
            // drive has to end by accepting or rejecting the box, or the prompt never returns.
            drive(*dialog);
        });
        timer.start();
        const bool ok = DoPromptFileName(*app_, name, 17280, flags, open, tmpl);
        // The expectations inside drive count only if it ran; a prompt that came back without
        // showing its box fails here.
        EXPECT_TRUE(driven);
        return ok;
    }
    // QFileDialog declares accept as protected, so it is invoked by name through the meta-object,
    // which runs it as the box's own button would.
    static void Accept(CMySortFileDialog& d, const QString& name) {
        d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        QMetaObject::invokeMethod(&d, "accept");
    }
    static void ChooseFilter(CMySortFileDialog& d, int index) {
        auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // What a user's choice in the box emits.
        combo->setCurrentIndex(index);
        // setCurrentIndex called from code does not emit the activated signals, which Qt keeps for
        // a user's choice, so they are emitted by hand.
        emit combo->activated(index);
        emit combo->textActivated(combo->itemText(index));
    }
    // Without a trailing slash, to match what absolutePath returns; the application's folder
    // members do end in one.
    std::string Dir(const char* kind) { return root_ + "/home/" + kind; }
};

TEST_F(FileDialogTest, AnOpenBoxOfEveryKindStartsAtTheRememberedKindAndRemembersTheChoice) {
    // The stored index counts from 1 and the filter list from 0, so 3 selects filters[2], the
    // macro files.
    WriteUser("Settings", "OpenFileIndex", Dword(3));
    WriteUser("Settings", "OpenFileControlDir", Dword(0));
    Start();
    std::string name;
    QStringList filters;
    QString selected, folder;
    EXPECT_TRUE(Prompt(name, 0, true, nullptr, [&](CMySortFileDialog& d) {
        filters = d.nameFilters();
        selected = d.selectedNameFilter();
        folder = d.directory().absolutePath();
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("メッセージ"));
        EXPECT_EQ(d.m_nDialogMode, 2);
        EXPECT_FALSE(d.ControlBox(548)->isChecked());
        EXPECT_TRUE(d.ControlBox(548)->isEnabled());
        EXPECT_EQ(d.ControlBox(102), nullptr);  // the newer style has no sort box
        // The masks are numbered like the filters, from 0: entry 1 is the text folder plus "*",
        // while entry 4, all files, has no folder and stays empty.
        EXPECT_EQ(d.m_aTypeFolderMask[1], Cp932(root_ + "/home/text/*"));
        EXPECT_EQ(d.m_aTypeFolderMask[4], "");
        Accept(d, QStringLiteral("login"));
    }));
    EXPECT_EQ(filters, (QStringList{QString::fromUtf8("ターミナル ファイル (*.kvl)"),
                                    QString::fromUtf8("テキスト ファイル (*.txt)"),
                                    QString::fromUtf8("マクロ ファイル (*.mac)"),
                                    QString::fromUtf8("ログ ファイル (*.log)"),
                                    QString::fromUtf8("すべてのファイル (*)")}));
    EXPECT_EQ(selected, filters[2]);
    EXPECT_EQ(folder, QString::fromStdString(Dir("macro")));
    // A bare name that names no file gets the chosen kind's extension.
    EXPECT_EQ(name, Dir("macro") + "/login.mac");
    EXPECT_EQ(OnDisk("Settings", "OpenFileIndex"), Dword(3));

    // An existing bare name is taken as it is; the all-files filter adds nothing.
    std::ofstream(Dir("other") + "/README") << "x";
    EXPECT_TRUE(Prompt(name, 0, true, nullptr, [&](CMySortFileDialog& d) {
        ChooseFilter(d, 4);
        d.setDirectory(QString::fromStdString(Dir("other")));
        Accept(d, QStringLiteral("README"));
    }));
    EXPECT_EQ(name, Dir("other") + "/README");
    // Filter 4 in the combo box is stored as 5.
    EXPECT_EQ(OnDisk("Settings", "OpenFileIndex"), Dword(5));
    // Cancel: nothing chosen, nothing written.
    EXPECT_FALSE(Prompt(name, 0, true, nullptr, [](CMySortFileDialog& d) { d.reject(); }));
    EXPECT_EQ(OnDisk("Settings", "OpenFileIndex"), Dword(5));
}

TEST_F(FileDialogTest, ChoosingAKindWithFolderControlJumpsToItsFolder) {
    std::string name;
    QString before, after, nameBox;
    // Both flags start as the opposite of what is expected below, so the checks pass only if the
    // callback really set them.
    bool toolEnabledForText = false, toolEnabledForTerminal = true;
    CMyDocTemplate term(DOCKIND_TERMINAL);
    EXPECT_TRUE(Prompt(name, 0, true, &term, [&](CMySortFileDialog& d) {
        EXPECT_TRUE(d.ControlBox(548)->isChecked());  // OpenFileControlDir defaults to on
        before = d.directory().absolutePath();
        toolEnabledForTerminal = d.ControlBox(569)->isEnabled();
        ChooseFilter(d, 1);
        after = d.directory().absolutePath();
        nameBox = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        toolEnabledForText = d.ControlBox(569)->isEnabled();
        // Switched off and on again: back to the kind's folder.
        d.setDirectory(QString::fromStdString(Dir("other")));
        // The first click unticks the box and the second ticks it again. The text filter is still
        // chosen, so the box returns from "other" to the text folder.
        d.ControlBox(548)->click();
        d.ControlBox(548)->click();
        EXPECT_EQ(d.directory().absolutePath(), QString::fromStdString(Dir("text")));
        Accept(d, QStringLiteral("notes"));
    }));
    EXPECT_EQ(before, QString::fromStdString(Dir("term")));
    EXPECT_EQ(after, QString::fromStdString(Dir("text")));
    EXPECT_TRUE(nameBox.isEmpty());  // the name box is not left holding the mask
    EXPECT_FALSE(toolEnabledForTerminal);
    EXPECT_TRUE(toolEnabledForText);
    // A template's open box: its kind's extension for a missing bare name, and no index remembered.
    EXPECT_EQ(name, Dir("text") + "/notes.kvl");
    // The absent value shows that a box opened for one template leaves the index of the general
    // open box alone.
    EXPECT_FALSE(OnDisk("Settings", "OpenFileIndex"));
    EXPECT_EQ(OnDisk("Settings", "OpenFileControlDir"), Dword(1));
}

TEST_F(FileDialogTest, TheExternalProgramBoxSwitchesTheChosenKindsProgram) {
    // Three starting points: the macro kind has a command but is switched off, the log kind has no
    // command, and the text kind is switched on.
    app_->m_strToolCommand[TOOL_MACRO] = "editor %FILE";
    app_->m_strToolCommand[TOOL_LOG] = "";
    app_->m_bToolEnable[TOOL_TEXT] = true;
    std::string name;
    bool textBoxChecked = false;
    EXPECT_TRUE(Prompt(name, 0, true, nullptr, [&](CMySortFileDialog& d) {
        ChooseFilter(d, 1);
        textBoxChecked = d.ControlBox(569)->isChecked();  // the text program is on
        // Changing the kind reloads the box from that kind's program. Only the state at
        // acceptance, for the kind then chosen, is carried back to the application.
        ChooseFilter(d, 2);
        EXPECT_FALSE(d.ControlBox(569)->isChecked());
        d.ControlBox(569)->setChecked(true);
        Accept(d, QStringLiteral("a.mac"));
    }));
    EXPECT_TRUE(textBoxChecked);
    EXPECT_TRUE(app_->m_bToolEnable[TOOL_MACRO]);
    EXPECT_TRUE(app_->m_bToolEnable[TOOL_TEXT]);  // another kind's program stays as it was

    // The log kind with the box ticked but no command: stays off. The text kind unticked: off.
    EXPECT_TRUE(Prompt(name, 0, true, nullptr, [&](CMySortFileDialog& d) {
        ChooseFilter(d, 3);
        d.ControlBox(569)->setChecked(true);
        Accept(d, QStringLiteral("a.log"));
    }));
    // With an empty command there is nothing to run, so the tick is not carried over.
    EXPECT_FALSE(app_->m_bToolEnable[TOOL_LOG]);
    EXPECT_TRUE(Prompt(name, 0, true, nullptr, [&](CMySortFileDialog& d) {
        ChooseFilter(d, 1);
        d.ControlBox(569)->setChecked(false);
        Accept(d, QStringLiteral("a.txt"));
    }));
    EXPECT_FALSE(app_->m_bToolEnable[TOOL_TEXT]);
}

TEST_F(FileDialogTest, ASaveBoxOffersItsKindInItsFolderWithItsExtension) {
    std::string name;
    QStringList filters;
    QString folder;
    bool toolEnabled = true, folderControlEnabled = true;
    CMyDocTemplate term(DOCKIND_TERMINAL);
    EXPECT_TRUE(Prompt(name, 0, false, &term, [&](CMySortFileDialog& d) {
        // A save box lists just the template's own kind and all files, not every kind as the
        // general open box does.
        filters = d.nameFilters();
        folder = d.directory().absolutePath();
        toolEnabled = d.ControlBox(569)->isEnabled();
        folderControlEnabled = d.ControlBox(548)->isEnabled();
        EXPECT_EQ(d.defaultSuffix(), QStringLiteral("kvl"));
        Accept(d, QStringLiteral("host"));
    }));
    EXPECT_EQ(filters, (QStringList{QString::fromUtf8("ターミナル ファイル (*.kvl)"),
                                    QString::fromUtf8("すべてのファイル (*)")}));
    EXPECT_EQ(folder, QString::fromStdString(Dir("term")));
    EXPECT_FALSE(toolEnabled);
    EXPECT_FALSE(folderControlEnabled);
    EXPECT_EQ(name, Dir("term") + "/host.kvl");
}

TEST_F(FileDialogTest, TheOldStyleListsNewestFirstOrByName) {
    WriteUser("Settings", "OpenFileSort", Dword(1));
    WriteUser("Settings", "OpenFileControlDir", Dword(1));
    Start();
    // Must follow Start, which sets the flag to false.
    app_->m_bUseCustomTemplate = true;
    // The times and names are picked so that the orders differ: by date D, A, c, b; by name
    // without regard to case A, b, c, D. A case-sensitive sort would give A, D, b, c and fail.
    const std::pair<const char*, time_t> files[] = {
        {"b.txt", 1000000}, {"A.txt", 3000000}, {"c.txt", 2000000}, {"D.TXT", 4000000}};
    for (const auto& [file, time] : files) {
        const std::string path = Dir("text") + "/" + file;
        std::ofstream(path) << "x";
        // The times are set once the temporary stream has closed the file, since a later write
        // would renew the modification time.
        utimbuf t{time, time};
        ::utime(path.c_str(), &t);
    }
    // The file model fills in the background, so the rows are awaited for up to five seconds. On a
    // timeout the list stays empty and the comparison with the expected names fails.
    auto listed = [](CMySortFileDialog& d) {
        auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
        QStringList names;
        const QModelIndex root = view->rootIndex();
        if (!QTest::qWaitFor([&] { return view->model()->rowCount(root) == 4; }, 5000)) return names;
        for (int r = 0; r < view->model()->rowCount(root); ++r)
            names << view->model()->index(r, 0, root).data().toString();
        return names;
    };
    std::string name;
    QStringList byDate, byName;
    CMyDocTemplate text(DOCKIND_TEXT);
    EXPECT_TRUE(Prompt(name, 0, true, &text, [&](CMySortFileDialog& d) {
        ASSERT_NE(d.ControlBox(102), nullptr);
        EXPECT_TRUE(d.ControlBox(102)->isChecked());
        byDate = listed(d);  // the text folder, by folder control
        // The sort box starts ticked from the stored 1, so one click changes the list to name
        // order.
        d.ControlBox(102)->click();
        byName = listed(d);
        Accept(d, QStringLiteral("A.txt"));
    }));
    // The filter *.txt takes names of either case, as the files' own system would.
    EXPECT_EQ(byDate, (QStringList{"D.TXT", "A.txt", "c.txt", "b.txt"}));
    EXPECT_EQ(byName, (QStringList{"A.txt", "b.txt", "c.txt", "D.TXT"}));
    EXPECT_EQ(name, Dir("text") + "/A.txt");
    // The last state of the sort box is kept both in the global flag and, as 0, in the settings.
    EXPECT_FALSE(g_bSortByDate);
    EXPECT_EQ(OnDisk("Settings", "OpenFileSort"), Dword(0));
}

}  // namespace
