// When the program holds the system's sleep: from the first open line to the last one closed, as the
// idle work sees the terminals' lines, and never past the end of the program.
#include "app/core/kvl_app.h"
#include "tests/app/core/app_test_env.h"

namespace {

class SleepInhibitTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        const char* argv[] = {"kovlin", "/n"};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        ui_->journal.Clear();
    }
    // One idle burst's first counts, as the loop runs them after events.
    std::vector<std::string> Burst() {
        ui_->journal.Clear();
        for (int c = 0; c <= 3; ++c) app_->OnIdle(c);
        return ui_->journal.With("sleep");
    }
};

TEST_F(SleepInhibitTest, HeldFromTheFirstOpenLineToTheLastClosed) {
    using Lines = std::vector<std::string>;
    StandInDocument& a = ui_->Template(DOCKIND_TERMINAL).Add("a", "/a.kvl");
    StandInDocument& b = ui_->Template(DOCKIND_TERMINAL).Add("b", "/b.kvl");
    EXPECT_EQ(Burst(), Lines{});
    a.line.lineOpen = true;
    EXPECT_EQ(Burst(), Lines{"sleep held"});
    EXPECT_TRUE(app_->IsSleepInhibited());
    b.line.lineOpen = true;
    EXPECT_EQ(Burst(), Lines{});  // held already: not asked again
    a.line.lineOpen = false;
    EXPECT_EQ(Burst(), Lines{});  // b is still open
    b.line.lineOpen = false;
    EXPECT_EQ(Burst(), Lines{"sleep released"});
    EXPECT_FALSE(app_->IsSleepInhibited());
    // Whatever else keeps a line from being closed holds it too: a dial running, a transfer, the
    // telephony library busy.
    struct Case {
        const char* what;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"dialling", [&](bool on) { a.line.dialling = on; }},
        {"busy", [&](bool on) { a.line.busy = on; }},
        {"a dial-up connection", [&](bool on) { a.line.rasConnection = on; }},
        {"the telephony library", [&](bool on) { modules_->tapiBusy = on; }},
    };
    for (const Case& c : cases) {
        c.set(true);
        EXPECT_EQ(Burst(), Lines{"sleep held"}) << c.what;
        c.set(false);
        EXPECT_EQ(Burst(), Lines{"sleep released"}) << c.what;
    }
}

TEST_F(SleepInhibitTest, TheEndLetsItGo) {
    StandInDocument& a = ui_->Template(DOCKIND_TERMINAL).Add("a", "/a.kvl");
    a.line.lineOpen = true;
    Burst();
    ASSERT_TRUE(app_->IsSleepInhibited());
    ui_->journal.Clear();
    app_->ExitInstance();
    EXPECT_EQ(ui_->journal.With("sleep"), std::vector<std::string>{"sleep released"});
    EXPECT_FALSE(app_->IsSleepInhibited());
}

}  // namespace
