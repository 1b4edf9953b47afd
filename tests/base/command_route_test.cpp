// The way a command goes through the targets of the active window: the first that handles it takes
// it, an item nobody handles is disabled, and a command whose item is disabled is not run.
#include "base/command_route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A target with a table of the commands it handles and the state it gives each; it writes down what
// it was asked.
class FakeTarget : public CommandTarget {
  public:
    FakeTarget(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}

    void Handles(unsigned id, bool enabled = true, bool checked = false) {
        m_states[id] = {enabled, checked};
        m_runs.push_back(id);
    }
    // A command this target gives a state for but leaves to a target behind it to run.
    void UpdatesOnly(unsigned id, bool enabled) { m_states[id] = {enabled, false}; }
    // A command this target runs but for which it has no update rule of its own.
    void RunsOnly(unsigned id) { m_runs.push_back(id); }

    bool OnCommand(unsigned id) override {
        if (std::find(m_runs.begin(), m_runs.end(), id) == m_runs.end()) return false;
        m_log->push_back(m_name + " runs " + std::to_string(id));
        return true;
    }
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override {
        m_log->push_back(m_name + " updates " + std::to_string(id));
        auto it = m_states.find(id);
        if (it == m_states.end()) return false;
        ui.enabled = it->second.first;
        ui.checked = it->second.second;
        return true;
    }

  private:
    std::string m_name;
    std::vector<std::string>* m_log;
    std::map<unsigned, std::pair<bool, bool>> m_states;
    std::vector<unsigned> m_runs;
};

class CommandRouteTest : public ::testing::Test {
  protected:
    std::vector<std::string> log;
    FakeTarget view{"view", &log};
    FakeTarget doc{"doc", &log};
    FakeTarget frame{"frame", &log};
    FakeTarget app{"app", &log};
    CommandRoute route;

    void SetUp() override {
        route.Add(&view);
        route.Add(&doc);
        route.Add(&frame);
        route.Add(&app);
    }
};

TEST_F(CommandRouteTest, TheFirstTargetThatHandlesAnUpdateGivesTheItemsState) {
    doc.Handles(1, false, true);
    app.Handles(1, true, false);
    CommandUi ui;
    EXPECT_TRUE(route.Update(1, ui));
    EXPECT_FALSE(ui.enabled);
    EXPECT_TRUE(ui.checked);
    EXPECT_EQ(log, (std::vector<std::string>{"view updates 1", "doc updates 1"}));
}

TEST_F(CommandRouteTest, AnItemNoTargetHandlesIsDisabled) {
    CommandUi ui;
    EXPECT_FALSE(route.Update(7, ui));
    EXPECT_FALSE(ui.enabled);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(CommandRouteTest, ACommandRunsInTheFirstTargetThatTakesItAndOnlyThere) {
    frame.Handles(2);
    app.Handles(2);
    EXPECT_TRUE(route.Execute(2));
    EXPECT_EQ(log.back(), "frame runs 2");
    EXPECT_EQ(std::count(log.begin(), log.end(), "app runs 2"), 0);
}

TEST_F(CommandRouteTest, ACommandWhoseItemIsDisabledOrUnhandledDoesNotRun) {
    // The view says the item is disabled; the application would run it, but never gets it.
    view.Handles(3, false);
    app.Handles(3);
    EXPECT_FALSE(route.Execute(3));
    EXPECT_EQ(std::count(log.begin(), log.end(), "app runs 3"), 0);
    // A command a target would run but nobody gives a state for counts as unhandled.
    app.RunsOnly(4);
    EXPECT_FALSE(route.Execute(4));
    EXPECT_EQ(std::count(log.begin(), log.end(), "app runs 4"), 0);
}

TEST_F(CommandRouteTest, AnUpdateFromOneTargetLetsALaterOneRunTheCommand) {
    // The document decides the item's state; the frame behind it carries the command out.
    doc.UpdatesOnly(5, true);
    frame.RunsOnly(5);
    EXPECT_TRUE(route.Execute(5));
    EXPECT_EQ(log.back(), "frame runs 5");
}

TEST_F(CommandRouteTest, NullAndRepeatedTargetsAreLeftOut) {
    CommandRoute r;
    r.Add(nullptr);
    r.Add(&view);
    r.Add(&doc);
    r.Add(&view);
    EXPECT_EQ(r.Targets(), (std::vector<CommandTarget*>{&view, &doc}));
}

}  // namespace
