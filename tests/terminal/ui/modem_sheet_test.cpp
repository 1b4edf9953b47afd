// The modem settings sheet on Qt's offscreen platform: what it shows for a profile, OK saving the profile
// and handing back the serial and location values, Cancel changing nothing but the remembered page, the
// command dialog and its limits, and a database that cannot be read.
#include "terminal/ui/modem_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "base/profile.h"
#include "base/program_services.h"
#include "platform/codepage.h"
#include "tests/support/profile_fixture.h"

namespace {

// The build supplies the path. The sheet's model list for this database has five entries, among
// them own commands at 0, "Model Two" at 2 and "Model Three" at 3, and the indexes used in the
// tests rest on that order.
const std::string kLayoutFixture = KV_MODEM_DATA_FIXTURE;

// Qt gives the text as UTF-8, the encoding of the literals it is compared with.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// Controls carry their number as object name, in decimal, and are looked up at any depth below the
// window. One that is absent or of another class fails the test and gives null.
template <class W>
W* Control(QWidget* window, int id) {
    W* widget = window->findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

// Clicks after the current event, so that a window the click opens runs its loop outside the step.
void ClickLater(QAbstractButton* button) {
    // The button is also the context of the call: if it is destroyed before the timer fires, the
    // click is dropped.
    QTimer::singleShot(0, button, [button] { button->click(); });
}

// The click is put off because it ends the sheet's loop; the step that asks for it can return
// first and be counted as done.
void PressSheetButton(QWidget* sheet, QDialogButtonBox::StandardButton which) {
    ClickLater(sheet->findChild<QDialogButtonBox*>()->button(which));
}

// Steps over the modal windows as they come up; each step takes the window it expects and answers
// whether it has done its part.
class ModalSteps {
  public:
    using Step = std::function<bool(QWidget* modal)>;
    // The driver has to exist before the modal call it serves. That call blocks in its own event
    // loop, and the timer, which fires in that loop too, is what lets the steps run.
    explicit ModalSteps(std::vector<Step> steps) : m_steps(std::move(steps)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Nothing happens while there is no modal window, while it is not yet visible, or once
            // the steps are used up.
            if (modal == nullptr || m_done >= m_steps.size() || !modal->isVisible()) return;
            // A step that answers false is asked again at each tick, so it can wait for its
            // window. Steps run strictly in order, and one tick finishes at most one of them.
            if (m_steps[m_done](modal)) {
                ++m_done;
                m_idle = 0;
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // A message box the current step did not take is reported and closed at once,
                // without the patience given to other windows, because it would hold up the window
                // under it.
                ADD_FAILURE() << "unexpected message: " << box->text().toStdString();
                ClickLater(box->button(QMessageBox::Ok));
            } else if (++m_idle > kPatience) {
                // A window no step expects: it goes, so that the test fails rather than hangs.
                ADD_FAILURE() << "no step took " << modal->metaObject()->className();
                // After rejecting the window the count starts again, so a further window left over
                // below it gets the same treatment.
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
                m_idle = 0;
            }
        });
        m_timer.start();
    }
    // Callers check this after the modal call, since a window that closed too early would
    // otherwise leave steps unused without a failure.
    bool AllDone() const { return m_done == m_steps.size(); }

  private:
    static constexpr int kPatience = 1000;  // ticks, some five seconds
    std::vector<Step> m_steps;
    // Both the number of finished steps and the index of the next one.
    std::size_t m_done = 0;
    // Ticks on which a visible window was refused by the current step, counted since the last step
    // was done.
    int m_idle = 0;
    // Declared last and so destroyed first: no tick can reach the steps or counters after they are
    // gone.
    QTimer m_timer;
};

// Turns an action on one class of window into a step. A window of another class answers false and
// leaves the step waiting, and the action runs just once.
template <class W>
ModalSteps::Step On(std::function<void(W*)> act) {
    return [act](QWidget* modal) {
        W* window = qobject_cast<W*>(modal);
        if (window == nullptr) return false;
        act(window);
        return true;
    };
}

// The message box that comes up: its text is recorded and it is closed.
ModalSteps::Step Message(std::vector<std::string>& seen) {
    // The list is held by reference, so it has to outlive the driver that owns this step.
    return On<QMessageBox>([&seen](QMessageBox* box) {
        seen.push_back(Utf8(box->text()));
        ClickLater(box->button(QMessageBox::Ok));
    });
}

// The cast gives null for a null pointer as well, so that counts as no sheet.
bool IsSheet(QWidget* w) {
    return qobject_cast<CMyPropertySheet*>(w) != nullptr;
}

// The sheet, once a command dialog it opened is gone with all that its closing did.
ModalSteps::Step OnSheet(std::function<void(QWidget*)> act) {
    return [act](QWidget* modal) {
        // A closed command dialog may still exist as a child of the sheet while the code that
        // opened it deals with the result. Acting before it is destroyed could read the model list
        // too early.
        if (!IsSheet(modal) || modal->findChild<CModemCommandDlg*>() != nullptr) return false;
        act(modal);
        return true;
    };
}

class ModemSheetTest : public kvtest::ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        // Slot 1 is used, not 0, so that a save into the wrong slot shows up in the defaults of
        // slot 0.
        values.nProfile = 1;
        // These start values differ from the ones the OK test selects. Index 6 is shown as 9600bps
        // and flow control 1 as hardware.
        values.nSpeedIndex = 6;
        values.nDataBits = 1;
        values.nStopBits = 0;
        values.nParity = 0;
        values.nFlowControl = 1;
        values.strPlaceAreaCode = "03";
        values.strPrefixCode = "0";
    }
    // Reads slot 1 back from the profile; what was never stored comes back as in the default
    // profile.
    ModemProfile StoredB() { return LoadModemProfile(*app_, 1, DefaultModemProfile()); }
    bool Run(std::vector<ModalSteps::Step> steps, const std::string& path = kLayoutFixture) {
        // Built before the call below, which returns only when the sheet has closed. The result is
        // true for OK and false for Cancel.
        ModalSteps driver(std::move(steps));
        const bool ok = RunModemSettingsSheet(nullptr, values, path);
        EXPECT_TRUE(driver.AllDone());
        return ok;
    }

    ModemSheetValues values;
};

// Compares field by field, with the line state included, to show that Cancel left the caller's
// struct as it was.
bool SameSheetValues(const ModemSheetValues& a, const ModemSheetValues& b) {
    return a.nProfile == b.nProfile && a.bLineOpen == b.bLineOpen && a.nSpeedIndex == b.nSpeedIndex &&
           a.nDataBits == b.nDataBits && a.nStopBits == b.nStopBits && a.nParity == b.nParity &&
           a.nFlowControl == b.nFlowControl && a.strPlaceAreaCode == b.strPlaceAreaCode &&
           a.strPrefixCode == b.strPrefixCode;
}

TEST_F(ModemSheetTest, AnEmptyProfileShowsNoPortToneDiallingAndOwnCommands) {
    // The texts are copied out inside the step, because the controls no longer exist when the
    // sheet has returned.
    std::vector<std::string> shown;
    EXPECT_FALSE(Run({OnSheet([&](QWidget* sheet) {
        EXPECT_EQ(Utf8(sheet->windowTitle()), "モデムの直接制御の設定");
        auto* tabs = sheet->findChild<QTabWidget*>();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(Utf8(tabs->tabText(0)), "モデム");
        EXPECT_EQ(Utf8(tabs->tabText(1)), "シリアル");
        EXPECT_EQ(Utf8(tabs->tabText(2)), "所在地");
        auto* port = Control<QComboBox>(sheet, 294);
        // Entry 0 stands for no port and entries 1 to 9 for COM1 to COM9, so the index is the port
        // number.
        EXPECT_EQ(port->count(), 10);
        EXPECT_EQ(Utf8(port->itemText(9)), "COM9");
        EXPECT_TRUE(port->isEnabled());
        shown = {Utf8(port->currentText()), Utf8(Control<QComboBox>(sheet, 293)->currentText()),
                 Utf8(Control<QComboBox>(sheet, 259)->currentText()),
                 Utf8(Control<QComboBox>(sheet, 259)->itemText(1)),
                 Utf8(Control<QComboBox>(sheet, 259)->itemText(2)),
                 Utf8(Control<QComboBox>(sheet, 109)->currentText()),
                 Utf8(Control<QComboBox>(sheet, 107)->currentText()),
                 Utf8(Control<QLineEdit>(sheet, 603)->text())};
        PressSheetButton(sheet, QDialogButtonBox::Cancel);
    })}));
    EXPECT_EQ(shown, (std::vector<std::string>{"未使用", "ﾄｰﾝ(ﾌﾟｯｼｭ)式", "自分で設定", "一覧にない機種", "Model Two",
                                               "9600bps", "ﾊｰﾄﾞｳｪｱ", "03"}));
}

TEST_F(ModemSheetTest, OkSavesTheProfileAndHandsBackTheSerialAndLocationValues) {
    EXPECT_TRUE(Run({OnSheet([&](QWidget* sheet) {
        Control<QComboBox>(sheet, 294)->setCurrentIndex(4);
        Control<QComboBox>(sheet, 293)->setCurrentIndex(1);
        // Choosing a model fills in all its commands. The expected strings further down are those
        // of "Model Two" in the database, none of which the test types in.
        Control<QComboBox>(sheet, 259)->setCurrentIndex(2);
        Control<QCheckBox>(sheet, 295)->setChecked(true);
        Control<QCheckBox>(sheet, 513)->setChecked(true);
        Control<QComboBox>(sheet, 109)->setCurrentIndex(16);
        Control<QComboBox>(sheet, 103)->setCurrentIndex(0);
        Control<QComboBox>(sheet, 104)->setCurrentIndex(1);
        Control<QComboBox>(sheet, 102)->setCurrentIndex(2);
        Control<QComboBox>(sheet, 107)->setCurrentIndex(2);
        Control<QLineEdit>(sheet, 603)->setText(QStringLiteral("045"));
        // A double-byte character in the prefix shows the conversion: it is typed as Unicode and
        // handed back in the code page.
        Control<QLineEdit>(sheet, 604)->setText(QStringLiteral("外0"));
        PressSheetButton(sheet, QDialogButtonBox::Ok);
    })}));
    // Starts from a default profile, so the comparison also covers fields the sheet should leave
    // alone.
    ModemProfile expected;
    expected.nDialType = 1;
    expected.strInit1 = "ATZ";
    expected.strInit2 = "ATE1Q0V1&C1&D2S0=0";
    expected.strInit3 = "ATX4";
    expected.strAuto = "AT\\N3";
    expected.strV42 = "AT\\N4";
    expected.strMnp = "AT\\N2";
    expected.strNormal = "AT\\N0";
    expected.strCompress = "AT%C3";
    expected.strNoCompress = "AT%C0";
    expected.strModemName = "Model Two";
    expected.bCdAlwaysOn = true;
    expected.nPort = 4;
    expected.bSlowCommand = true;
    EXPECT_EQ(StoredB(), expected);
    // The neighbouring slot still reads as the defaults, so the save went to slot 1 alone.
    EXPECT_EQ(LoadModemProfile(*app_, 0, DefaultModemProfile()), DefaultModemProfile());
    // Serial and location values are not part of the modem profile. They come back in the struct
    // the caller passed in, as the indexes chosen in the lists.
    EXPECT_EQ(values.nSpeedIndex, 16);
    EXPECT_EQ(values.nDataBits, 0);
    EXPECT_EQ(values.nStopBits, 1);
    EXPECT_EQ(values.nParity, 2);
    EXPECT_EQ(values.nFlowControl, 2);
    EXPECT_EQ(values.strPlaceAreaCode, "045");
    EXPECT_EQ(values.strPrefixCode, platform::codepage::FromUtf8("外0"));
}

TEST_F(ModemSheetTest, CancelChangesNothingButTheRememberedPage) {
    ModemProfile stored = DefaultModemProfile();
    stored.strInit1 = "AT&F";
    stored.strModemName = "Model Three";
    stored.nPort = 2;
    // The commands stored here are not those of "Model Three" in the database, so a sheet that
    // reloaded them from the model would be caught.
    ASSERT_TRUE(SaveModemProfile(*app_, 1, stored));
    const ModemSheetValues before = values;
    EXPECT_FALSE(Run({OnSheet([&](QWidget* sheet) {
        // The stored name selects its model; the stored commands are not replaced by the model's.
        EXPECT_EQ(Control<QComboBox>(sheet, 259)->currentIndex(), 3);
        // From here on the step changes something on each of the three pages, including a model
        // choice that replaces the commands, so that Cancel has all of it to discard.
        EXPECT_EQ(Control<QComboBox>(sheet, 294)->currentIndex(), 2);
        Control<QComboBox>(sheet, 294)->setCurrentIndex(7);
        Control<QComboBox>(sheet, 259)->setCurrentIndex(2);
        Control<QComboBox>(sheet, 109)->setCurrentIndex(0);
        Control<QLineEdit>(sheet, 603)->setText(QStringLiteral("06"));
        // OnSheet has already checked the class, so the static cast is enough.
        ASSERT_TRUE(static_cast<CMyPropertySheet*>(sheet)->SetActivePage(2));
        PressSheetButton(sheet, QDialogButtonBox::Cancel);
    })}));
    EXPECT_EQ(StoredB(), stored);
    EXPECT_TRUE(SameSheetValues(values, before));
    // The page is stored on Cancel too. The default of -1 would show that nothing had been
    // written.
    EXPECT_EQ(app_->GetProfileInt("Settings", "ModemSettingsPage", -1), 2);
}

TEST_F(ModemSheetTest, TheSheetOpensOnTheRememberedPageAndRemembersTheLastAfterOk) {
    // Each pair is the stored page and the one that opens. There are pages 0 to 2, so 3 and -1 are
    // out of range and fall back to the first.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 0}, {-1, 0}};
    for (const auto& [stored, opened] : cases) {
        app_->WriteProfileInt("Settings", "ModemSettingsPage", stored);
        // No page has this index, so a step that never ran is not mistaken for a page.
        int shown = -2;
        // The name is captured with an initialiser because a structured binding cannot be captured
        // directly in C++17.
        EXPECT_TRUE(Run({OnSheet([&, opened = opened](QWidget* sheet) {
            auto* s = static_cast<CMyPropertySheet*>(sheet);
            shown = s->GetActiveIndex();
            // The sheet always ends on another page than it opened on: 1 goes to 2, 2 to 0 and 0
            // to 1. A value that was simply left in place would fail.
            s->SetActivePage((opened + 1) % 3);
            PressSheetButton(sheet, QDialogButtonBox::Ok);
        })}));
        EXPECT_EQ(shown, opened) << stored;
        EXPECT_EQ(app_->GetProfileInt("Settings", "ModemSettingsPage", -1), (opened + 1) % 3) << stored;
    }
}

TEST_F(ModemSheetTest, ThePortCannotChangeWhileTheLineIsOpen) {
    values.bLineOpen = true;
    EXPECT_TRUE(Run({OnSheet([&](QWidget* sheet) {
        EXPECT_FALSE(Control<QComboBox>(sheet, 294)->isEnabled());
        // Only the port is locked. The model, and with it the commands, can still be changed while
        // the line is open.
        EXPECT_TRUE(Control<QComboBox>(sheet, 259)->isEnabled());
        PressSheetButton(sheet, QDialogButtonBox::Ok);
    })}));
}

TEST_F(ModemSheetTest, EditingTheCommandsOfAListedModelMakesThemOwnCommands) {
    EXPECT_TRUE(Run({
        OnSheet([&](QWidget* sheet) {
            Control<QComboBox>(sheet, 259)->setCurrentIndex(3);
            // The click opens a second modal window. Put off like this, the step is finished by
            // then, and the next one can take the dialog.
            ClickLater(Control<QPushButton>(sheet, 490));
        }),
        On<CModemCommandDlg>([&](CModemCommandDlg* dlg) {
            EXPECT_EQ(Utf8(dlg->windowTitle()), "モデム コマンドの設定");
            // The model's commands, as choosing it put them.
            EXPECT_EQ(Utf8(Control<QLineEdit>(dlg, 105)->text()), "AT&F1");
            EXPECT_EQ(Utf8(Control<QLineEdit>(dlg, 483)->text()), "AT&M4");
            // One command out of nine is changed, which is enough for the set to no longer be the
            // model's.
            Control<QLineEdit>(dlg, 484)->setText(QStringLiteral("AT&M6"));
            ClickLater(Control<QPushButton>(dlg, CModemCommandDlg::IDOK));
        }),
        OnSheet([&](QWidget* sheet) {
            // The list has fallen back from model 3 to entry 0, own commands.
            EXPECT_EQ(Control<QComboBox>(sheet, 259)->currentIndex(), 0);
            PressSheetButton(sheet, QDialogButtonBox::Ok);
        }),
    }));
    const ModemProfile stored = StoredB();
    EXPECT_EQ(stored.strInit3, "AT&F1");
    EXPECT_EQ(stored.strV42, "AT&M6");
    // The commands that were not edited stay as the model had them; they become the starting point
    // of the own set.
    EXPECT_EQ(stored.strNoCompress, "AT&K0");
    // The name saved for own commands is the text the database holds for entry 0, not the label
    // the list shows there. With no readable database it is empty.
    EXPECT_EQ(stored.strModemName, "own commands text the sheet never shows");
}

TEST_F(ModemSheetTest, CancelInTheCommandDialogKeepsTheModelAndItsCommands) {
    EXPECT_TRUE(Run({
        OnSheet([&](QWidget* sheet) {
            Control<QComboBox>(sheet, 259)->setCurrentIndex(2);
            ClickLater(Control<QPushButton>(sheet, 490));
        }),
        On<CModemCommandDlg>([&](CModemCommandDlg* dlg) {
            Control<QLineEdit>(dlg, 103)->setText(QStringLiteral("ATQ9"));
            ClickLater(Control<QPushButton>(dlg, CModemCommandDlg::IDCANCEL));
        }),
        OnSheet([&](QWidget* sheet) {
            // Nothing was taken over, so the list still names the model and OK saves its commands,
            // with "ATZ" and not the typed "ATQ9".
            EXPECT_EQ(Control<QComboBox>(sheet, 259)->currentIndex(), 2);
            PressSheetButton(sheet, QDialogButtonBox::Ok);
        }),
    }));
    EXPECT_EQ(StoredB().strInit1, "ATZ");
    EXPECT_EQ(StoredB().strModemName, "Model Two");
}

// ---- the command dialog's limits -------------------------------------------------------------------------

class ModemCommandDlgTest : public ::testing::Test {
  protected:
    // OK with a command of `length` bytes at `index`: the messages seen and whether the dialog ended.
    bool OkWith(int index, std::size_t length, std::vector<std::string>& messages, int* focused = nullptr) {
        // The text goes in through the constructor because typing stops at the limit and could
        // never give one character too many. The other commands stay empty.
        ModemCommandSet commands;
        commands[static_cast<std::size_t>(index)] = std::string(length, 'S');
        CModemCommandDlg dlg(commands, nullptr);
        dlg.show();
        // The click below is sent to a window on screen, so the dialog has to be exposed first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        bool ended = false;
        // A refusal opens a message box inside the click, and this driver closes it so that the
        // click can return. When the command is accepted the step stays unused, so AllDone is not
        // checked here.
        ModalSteps driver({Message(messages)});
        QTest::mouseClick(Control<QPushButton>(&dlg, CModemCommandDlg::IDOK), Qt::LeftButton);
        // Still visible after the click means that OK was refused.
        ended = !dlg.isVisible();
        if (focused != nullptr && dlg.focusWidget() != nullptr) *focused = dlg.focusWidget()->objectName().toInt();
        // Nothing was typed, so the commands must be the same whether OK was accepted or not.
        EXPECT_EQ(dlg.m_commands, commands);
        return ended;
    }
};

TEST_F(ModemCommandDlgTest, ACommandOverItsLimitIsRefusedWithItsMessage) {
    // The edit controls in the order of the command set: the array index is the command's index.
    const int edits[kModemCommandCount] = {103, 104, 105, 483, 484, 485, 486, 487, 488};
    for (int i = 0; i < kModemCommandCount; ++i) {
        // The first three commands may have 80 characters and the other six 20. Each is tried with
        // one more, 81 or 21, and then with exactly the limit, which must pass.
        const std::size_t limit = i < 3 ? 80 : 20;
        std::vector<std::string> messages;
        int focused = 0;
        EXPECT_FALSE(OkWith(i, limit + 1, messages, &focused)) << i;
        EXPECT_EQ(messages, std::vector<std::string>{std::to_string(limit) + " 文字以内で入力してください。"}) << i;
        // The focus goes to the edit that is too long, so the user lands on the command to
        // shorten.
        EXPECT_EQ(focused, edits[i]) << i;
        messages.clear();
        EXPECT_TRUE(OkWith(i, limit, messages)) << i;
        EXPECT_TRUE(messages.empty()) << i;
    }
}

TEST_F(ModemCommandDlgTest, TypingStopsAtTheLimitAndOkTakesTheCommands) {
    CModemCommandDlg dlg(ModemCommandSet{"ATZ"}, nullptr);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QLineEdit* option = Control<QLineEdit>(&dlg, 487);
    QTest::keyClicks(option, QString(25, QLatin1Char('C')));
    // Of 25 typed characters 20 are kept, so the edit itself enforces the limit that OK checks
    // again.
    EXPECT_EQ(option->text().size(), 20);
    QLineEdit* line = Control<QLineEdit>(&dlg, 104);
    QTest::keyClicks(line, QString(85, QLatin1Char('L')));
    EXPECT_EQ(line->text().size(), 80);
    QTest::mouseClick(Control<QPushButton>(&dlg, CModemCommandDlg::IDOK), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.m_commands[0], "ATZ");
    EXPECT_EQ(dlg.m_commands[1], std::string(80, 'L'));
    // Edit 487 is index 7 and edit 104 is index 1, as in the list of edits in the test above.
    EXPECT_EQ(dlg.m_commands[7], std::string(20, 'C'));
}

TEST_F(ModemCommandDlgTest, CancelKeepsTheCommands) {
    // Each command has a text of its own, so two that changed places would be noticed.
    const ModemCommandSet commands{"ATZ", "ATE1", "AT", "a", "b", "c", "d", "e", "f"};
    CModemCommandDlg dlg(commands, nullptr);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    Control<QLineEdit>(&dlg, 103)->setText(QStringLiteral("ATH"));
    QTest::mouseClick(Control<QPushButton>(&dlg, CModemCommandDlg::IDCANCEL), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.m_commands, commands);
}

// ---- the database -------------------------------------------------------------------------------------

// The program's side as the sheet asks it: where the database lies, and its message box.
class FakeServices : public ProgramServices {
  public:
    explicit FakeServices(CProfileApp& app, std::string path) : m_app(app), m_path(std::move(path)) {
        // The sheet finds its services through this global pointer, so making the object is enough
        // to install it, and one at a time can be in use.
        ProgramServices::SetCurrent(this);
    }
    // Clears the pointer, so that nothing later calls into an object that is gone.
    ~FakeServices() override { ProgramServices::SetCurrent(nullptr); }
    CProfileApp& Profile() override { return m_app; }
    std::string MakeReceivePath(std::string_view) const override { return {}; }
    std::string MakeSendPath(std::string_view) const override { return {}; }
    bool UseOldStyleFileBoxes() const override { return false; }
    bool ShowTransferAnimation() const override { return false; }
    std::string ModemDataFile() const override { return m_path; }
    MessageAnswer MessageBox(std::string_view text, MessageButtons, MessageIcon icon) override {
        // The text arrives in the code page and is kept as UTF-8, to be compared with the literals
        // of this file.
        messages.push_back(platform::codepage::ToUtf8(text));
        icons.push_back(icon);
        return MessageAnswer::kOk;
    }
    // Messages and icons are added in pairs, so the same index in both lists belongs to one call.
    std::vector<std::string> messages;
    std::vector<MessageIcon> icons;

  private:
    // A reference, so the application has to outlive this object; the tests create it on the stack
    // while the fixture holds the application.
    CProfileApp& m_app;
    std::string m_path;
};

TEST_F(ModemSheetTest, TheProgramsDatabaseIsUsedWhenNoneIsGiven) {
    FakeServices services(*app_, kLayoutFixture);
    int models = 0;
    EXPECT_FALSE(Run({OnSheet([&](QWidget* sheet) {
                         models = Control<QComboBox>(sheet, 259)->count();
                         PressSheetButton(sheet, QDialogButtonBox::Cancel);
                     })},
                     ""));
    // The empty path passed to Run makes the sheet ask the services for one. Five entries show
    // that the database named there was read.
    EXPECT_EQ(models, 5);
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(ModemSheetTest, ADatabaseThatCannotBeReadIsReportedAndOwnCommandsRemain) {
    // The report goes through the services and not through a Qt message box, so no step is needed
    // for it.
    FakeServices services(*app_, "");
    // The file is never created. The folder's path already ends in a separator, since the name is
    // added directly.
    const std::string missing = folder_->Path() + "MODEMDAT.INI";
    QStringList models;
    EXPECT_TRUE(Run({OnSheet([&](QWidget* sheet) {
                        auto* model = Control<QComboBox>(sheet, 259);
                        for (int i = 0; i < model->count(); ++i) models << model->itemText(i);
                        ClickLater(Control<QPushButton>(sheet, 490));
                    }),
                    On<CModemCommandDlg>([&](CModemCommandDlg* dlg) {
                        Control<QLineEdit>(dlg, 105)->setText(QStringLiteral("ATL0"));
                        ClickLater(Control<QPushButton>(dlg, CModemCommandDlg::IDOK));
                    }),
                    OnSheet([&](QWidget* sheet) { PressSheetButton(sheet, QDialogButtonBox::Ok); })},
                    missing));
    // Own commands do not depend on the database, so that entry is still there and its dialog can
    // still be used.
    EXPECT_EQ(models, QStringList{QStringLiteral("自分で設定")});
    // Reported once, even though the command dialog was opened afterwards in the same sheet.
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_NE(services.messages[0].find("モデム データベース " + missing + " を読み込めませんでした"), std::string::npos)
        << services.messages[0];
    EXPECT_EQ(services.icons[0], MessageIcon::kExclamation);
    EXPECT_EQ(StoredB().strInit3, "ATL0");
    // There is no database text for entry 0 here, so the profile is saved without a name.
    EXPECT_EQ(StoredB().strModemName, "");
}

TEST_F(ModemSheetTest, DamagedLinesOfTheDatabaseAreReportedAndTheRestIsRead) {
    FakeServices services(*app_, "");
    const std::string path = folder_->Path() + "MODEMDAT.INI";
    {
        // Binary mode keeps the line ends exactly as written, and the file is closed before the
        // sheet opens it.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Two lines cannot be read: the one without an equals sign and the section head that is
        // never closed. The empty names of entries 0 and 1 are no errors.
        std::fputs("[Name]\r\n0=\r\n1=\r\nno equals sign\r\n2=Only Model\r\n[Init3\r\n", f);
        std::fclose(f);
    }
    int models = 0;
    EXPECT_FALSE(Run({OnSheet([&](QWidget* sheet) {
                         models = Control<QComboBox>(sheet, 259)->count();
                         PressSheetButton(sheet, QDialogButtonBox::Cancel);
                     })},
                     path));
    // Entries 0, 1 and 2 are listed, so reading went on after the first unreadable line.
    EXPECT_EQ(models, 3);
    // Both lines are counted in a single message, which gives the number and not the text of the
    // lines.
    EXPECT_EQ(services.messages,
              std::vector<std::string>{"モデム データベース " + path + " には読めない行が 2 行あります。その行は無視されます。"});
}

}  // namespace
