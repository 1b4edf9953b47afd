// Menus built from their resource: every item shows what its update rule says as its menu opens, a
// context menu's first pop-up tells the rules so, lists fill their place afresh each time, and an item
// sends its command to the host.
#include "gui/command_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

// Builds menus from item descriptions and compares their actions with what a table-driven host
// answers. A menu asks the host for states and list entries when aboutToShow is emitted, so a test
// fills the host's rules and lists, emits the signal by hand without opening anything on screen,
// and then reads the actions; a later change to the tables shows only after another emit.
// Triggering an action goes the other way and lands in the host's run list.
struct Rule {
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> text;  // UTF-8 here, code page 932 in the state
};

class FakeHost : public CommandMenuHost {
  public:
    // An id left out is one nobody handles, which is different from a rule that disables.
    std::map<unsigned, Rule> rules;
    // Keyed by the first id of the list item, not by the ids of its entries.
    std::map<unsigned, std::vector<MenuListEntry>> lists;
    std::vector<unsigned> run;
    // The context-menu flag each update was asked with.
    std::map<unsigned, bool> askedInContextMenu;

    bool UpdateCommand(unsigned id, CommandUi& ui) override {
        askedInContextMenu[id] = ui.inContextMenu;
        auto it = rules.find(id);
        if (it == rules.end()) return false;
        ui.enabled = it->second.enabled;
        ui.checked = it->second.checked;
        // Left untouched when the rule has no text, so the menu falls back to the resource's.
        if (it->second.text) ui.text = platform::codepage::FromUtf8(*it->second.text);
        return true;
    }
    void RunCommand(unsigned id) override { run.push_back(id); }
    // An id without a list gets an empty one, because operator[] creates it.
    std::vector<MenuListEntry> MenuList(unsigned firstId) override { return lists[firstId]; }
};

std::vector<QString> Texts(const QMenu& menu) {
    std::vector<QString> texts;
    for (QAction* a : menu.actions()) {
        // Hidden actions are skipped, so the result is what a user would see in the open menu.
        if (a->isVisible()) texts.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return texts;
}

class CommandMenuTest : public ::testing::Test {
  protected:
    QWidget owner;
    FakeHost host;
};

TEST_F(CommandMenuTest, EachItemShowsItsRulesStateAndAnItemNobodyHandlesIsDisabled) {
    const MenuItem popup =
        PopupItem(QStringLiteral("通信(&C)"), {CommandItem(1, QStringLiteral("接続する(&C)")),
                                               CommandItem(2, QStringLiteral("オンライン(&O)")),
                                               CommandItem(3, QStringLiteral("上書き保存(&S)\tCtrl+S")),
                                               CommandItem(4, QStringLiteral("ダウンロード(&L)"))});
    QMenu* menu = CreateCommandMenu(popup, host, &owner);
    struct Case {
        unsigned id;
        Rule rule;
        bool handled;
        bool enabled;
        bool checked;
        const char* text;
    };
    const Case cases[] = {
        // A text the rule sets replaces the resource's.
        {1, {true, true, "切断する(&D)"}, true, true, true, "切断する(&D)"},
        {2, {false, false, std::nullopt}, true, false, false, "オンライン(&O)"},
        // The key's name stays after a text the rule gives without one.
        {3, {true, false, "保存(&S)"}, true, true, false, "保存(&S)\tCtrl+S"},
        {4, {}, false, false, false, "ダウンロード(&L)"},
    };
    for (const Case& c : cases) {
        // Row 4 stays out of the host, so UpdateCommand returns false and the item is disabled,
        // although its default Rule says enabled.
        if (c.handled) host.rules[c.id] = c.rule;
    }
    emit menu->aboutToShow();
    for (const Case& c : cases) {
        QAction* action = FindCommandAction(*menu, c.id);
        ASSERT_NE(action, nullptr) << c.id;
        EXPECT_EQ(action->isEnabled(), c.enabled) << c.id;
        EXPECT_EQ(action->isChecked(), c.checked) << c.id;
        EXPECT_EQ(action->text().toStdString(), c.text) << c.id;
    }
    // The next time the rule says nothing of the text: the resource's comes back; and a check goes.
    host.rules[1] = Rule{};
    emit menu->aboutToShow();
    QAction* connect = FindCommandAction(*menu, 1);
    EXPECT_EQ(connect->text().toStdString(), "接続する(&C)");
    EXPECT_FALSE(connect->isChecked());
}

TEST_F(CommandMenuTest, AnItemSendsItsCommandToTheHost) {
    QMenu* menu =
        CreateCommandMenu(PopupItem(QStringLiteral("F"),
                                    {CommandItem(57600, QStringLiteral("新規作成(&N)")),
                                     PopupItem(QStringLiteral("S"), {CommandItem(9, QStringLiteral("x"))})}),
                          host, &owner);
    // No aboutToShow comes first: a disabled QAction ignores trigger, so this also shows that
    // items are enabled as built. Id 9 is found inside the nested pop-up.
    FindCommandAction(*menu, 57600)->trigger();
    FindCommandAction(*menu, 9)->trigger();
    EXPECT_EQ(host.run, (std::vector<unsigned>{57600, 9}));
    EXPECT_EQ(FindCommandAction(*menu, 10), nullptr);
}

TEST_F(CommandMenuTest, OnlyAContextMenusFirstPopupTellsTheRulesItIsOne) {
    const MenuItem popup = PopupItem(QString(), {CommandItem(1, QStringLiteral("接続する")),
                                                 PopupItem(QStringLiteral("sub"), {CommandItem(2, "x")})});
    host.rules[1] = {};
    host.rules[2] = {};
    QMenu* context = CreateCommandMenu(popup, host, &owner, true);
    emit context->aboutToShow();
    QMenu* sub = nullptr;
    for (QAction* a : context->actions()) {
        if (a->menu()) sub = a->menu();
    }
    ASSERT_NE(sub, nullptr);
    // A pop-up asks for its own items when it opens itself, so the nested menu needs its own
    // signal.
    emit sub->aboutToShow();
    EXPECT_TRUE(host.askedInContextMenu[1]);
    EXPECT_FALSE(host.askedInContextMenu[2]);

    QMenu* bar = CreateCommandMenu(popup, host, &owner, false);
    emit bar->aboutToShow();
    // The context menu left true here, so false proves that the second menu asked again with the
    // flag off.
    EXPECT_FALSE(host.askedInContextMenu[1]);
}

TEST_F(CommandMenuTest, AListFillsItsPlaceAfreshEachTimeAndShowsItsTextWhileEmpty) {
    const MenuItem popup =
        PopupItem(QStringLiteral("F"), {CommandItem(1, QStringLiteral("開く(&O)")),
                                        ListItem(100, QStringLiteral("最近使ったターミナル")),
                                        SeparatorItem(), CommandItem(2, QStringLiteral("終了(&X)"))});
    host.rules[1] = {};
    host.rules[2] = {};
    host.rules[100] = {};
    host.rules[101] = {false, false, std::nullopt};
    QMenu* menu = CreateCommandMenu(popup, host, &owner);
    emit menu->aboutToShow();
    EXPECT_EQ(Texts(*menu), (std::vector<QString>{"開く(&O)", "最近使ったターミナル", "-", "終了(&X)"}));
    for (QAction* a : menu->actions()) {
        if (a->text() == QStringLiteral("最近使ったターミナル")) {
            // Disabled although the rule for id 100 enables it: the text of an empty list is not a
            // command.
            EXPECT_FALSE(a->isEnabled());
        }
    }

    // Entry 101 carries a check mark of its own; its rule says unchecked, yet the mark must show,
    // while the rule's disabling still counts.
    host.lists[100] = {{100, QStringLiteral("&5 /a/one.kvl")}, {101, QStringLiteral("&6 /a/two.kvl"), true}};
    emit menu->aboutToShow();
    // The second opening must replace the entries of the first; appending would list each of them
    // twice.
    emit menu->aboutToShow();
    EXPECT_EQ(Texts(*menu),
              (std::vector<QString>{"開く(&O)", "&5 /a/one.kvl", "&6 /a/two.kvl", "-", "終了(&X)"}));
    QAction* second = FindCommandAction(*menu, 101);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isChecked());
    // The route's enabling applies to an entry too.
    EXPECT_FALSE(second->isEnabled());
    FindCommandAction(*menu, 100)->trigger();
    EXPECT_EQ(host.run, (std::vector<unsigned>{100}));

    host.lists[100].clear();
    emit menu->aboutToShow();
    EXPECT_EQ(Texts(*menu), (std::vector<QString>{"開く(&O)", "最近使ったターミナル", "-", "終了(&X)"}));
}

TEST_F(CommandMenuTest, RadioItemsShareAnExclusiveGroupAndShowTheRulesMark) {
    QMenu* menu = CreateCommandMenu(
        PopupItem(QStringLiteral("O"),
                  {CommandItem(1, "fixed", true), CommandItem(2, "prop", true), CommandItem(3, "plain")}),
        host, &owner);
    host.rules[1] = {true, false, std::nullopt};
    // The marks come from the rules, not from a click: the first radio item is off and the second
    // on, and the exclusive group has to accept that.
    host.rules[2] = {true, true, std::nullopt};
    host.rules[3] = {true, false, std::nullopt};
    emit menu->aboutToShow();
    QAction* fixed = FindCommandAction(*menu, 1);
    QAction* prop = FindCommandAction(*menu, 2);
    ASSERT_NE(fixed->actionGroup(), nullptr);
    EXPECT_EQ(fixed->actionGroup(), prop->actionGroup());
    EXPECT_TRUE(fixed->actionGroup()->isExclusive());
    EXPECT_FALSE(fixed->isChecked());
    EXPECT_TRUE(prop->isChecked());
    EXPECT_EQ(FindCommandAction(*menu, 3)->actionGroup(), nullptr);
    // A plain item whose rule is unchecked is not even checkable; in the first test a checked rule
    // does mark a plain item.
    EXPECT_FALSE(FindCommandAction(*menu, 3)->isCheckable());
}

}  // namespace
