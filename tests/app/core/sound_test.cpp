/*
 * Checks when an event's sound reaches the output and how missing sound files are reported, with a
 * recorder in place of real playback. The fixture installs the recorder and loads the sound table;
 * the tests then change flags, answers or files and read `played` or the journal. Playing and
 * checking both depend on m_bHasWaveDevice and m_bEnableSound.
 */
#include "platform/sound.h"

#include "app/core/kvl_app.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"

namespace {

class RecordingOutput : public platform::sound::Output {
  public:
    bool HasDevice() const override { return device; }
    // Stores its own copy, since the view need not outlive the call.
    void PlayAsync(std::string_view path) override { played.emplace_back(path); }
    // SetUp copies this into m_bHasWaveDevice once, so later changes here would not reach the
    // application's flag.
    bool device = true;
    std::vector<std::string> played;
};

class SoundTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        platform::sound::SetCurrentOutput(&output_);
        MakeApp();
        app_->ReadSystemMetrics();
        app_->LoadAppSettings();
        app_->m_bHasWaveDevice = output_.HasDevice();
    }
    void TearDown() override {
        // Unhooks the recorder before the fixture destroys it; only its address was handed over.
        platform::sound::SetCurrentOutput(nullptr);
        AppTestEnv::TearDown();
    }
    RecordingOutput output_;
};

TEST_F(SoundTest, AnEventPlaysItsFileOnlyWithADeviceSoundsOnAndAFileSet) {
    EXPECT_EQ(app_->PlayEventSound(SOUND_CONNECT), 0u);
    EXPECT_EQ(output_.played, std::vector<std::string>{root_ + "/sounds/tada.wav"});
    // A skipped sound also returns 0, so only `played` tells whether anything was heard.
    EXPECT_EQ(app_->PlayEventSound(SOUND_BUSY), 0u);  // no file set
    app_->m_bEnableSound = false;
    EXPECT_EQ(app_->PlayEventSound(SOUND_CONNECT), 0u);
    app_->m_bEnableSound = true;
    app_->m_bHasWaveDevice = false;
    EXPECT_EQ(app_->PlayEventSound(SOUND_DISCONNECT), 0u);
    EXPECT_EQ(output_.played.size(), 1u);
}

TEST_F(SoundTest, AnEventOutsideTheTableIsTheOutOfRangeError) {
    // -1 and 23 lie just outside the valid events 0 to 22.
    for (int n : {-1, 23, 1000}) {
        EXPECT_EQ(app_->PlayEventSound(n), 17930u) << n;
    }
    EXPECT_TRUE(output_.played.empty());
    EXPECT_FALSE(resources::LoadString(17930).empty());
}

TEST_F(SoundTest, TheSilentOutputHasNoDevice) {
    platform::sound::SetCurrentOutput(nullptr);
    EXPECT_FALSE(platform::sound::CurrentOutput().HasDevice());
}

TEST_F(SoundTest, MissingFilesAreReportedWhileThePromptIsOn) {
    // The temporary stream closes at the end of the statement, so the file exists before the
    // check. Four bytes suffice: the content is not validated.
    std::ofstream(root_ + "/sounds/chimes.wav") << "RIFF";
    app_->m_bPromptWaveNotFound = true;
    // tada.wav and chord.wav are missing. No for the first: its name goes and the check goes on.
    ui_->soundAnswers = {{false, false}, {false, false}};
    EXPECT_TRUE(app_->CheckSoundFiles());
    EXPECT_EQ(
        ui_->journal.With("sound not found"),
        (std::vector<std::string>{
            "sound not found " + std::string(resources::LoadString(16704)) + " " + root_ + "/sounds/tada.wav",
            "sound not found " + std::string(resources::LoadString(16726)) + " " + root_ +
                "/sounds/chord.wav",
        }));
    EXPECT_EQ(app_->m_szSoundFile[SOUND_CONNECT], "");
    EXPECT_EQ(app_->m_szSoundFile[SOUND_DISCONNECT], root_ + "/sounds/chimes.wav");
    EXPECT_EQ(app_->m_szSoundFile[SOUND_MACRO_ERROR], "");
}

TEST_F(SoundTest, TheBoxStopsFurtherReportsAndYesEndsTheCheck) {
    app_->m_bPromptWaveNotFound = true;
    // The first value is the answer, true for Yes; the second is the box.
    ui_->soundAnswers = {{false, true}};
    EXPECT_TRUE(app_->CheckSoundFiles());
    EXPECT_EQ(ui_->journal.With("sound not found").size(), 1u);
    EXPECT_FALSE(app_->m_bPromptWaveNotFound);
    EXPECT_EQ(app_->m_szSoundFile[SOUND_MACRO_ERROR], root_ + "/sounds/chord.wav");  // not asked about

    app_->LoadAppSettings();
    // Set after the load, which would put the flag back to its default, off.
    app_->m_bPromptWaveNotFound = true;
    ui_->journal.Clear();
    ui_->soundAnswers = {{true, false}};
    EXPECT_FALSE(app_->CheckSoundFiles());
    EXPECT_EQ(ui_->journal.With("sound not found").size(), 1u);
    EXPECT_EQ(app_->m_szSoundFile[SOUND_CONNECT], root_ + "/sounds/tada.wav");  // kept for the sound page
}

TEST_F(SoundTest, NothingIsCheckedWithoutADeviceOrWithSoundsOff) {
    app_->m_bPromptWaveNotFound = true;
    app_->m_bHasWaveDevice = false;
    EXPECT_TRUE(app_->CheckSoundFiles());
    app_->m_bHasWaveDevice = true;
    app_->m_bEnableSound = false;
    EXPECT_TRUE(app_->CheckSoundFiles());
    EXPECT_TRUE(ui_->journal.With("sound not found").empty());
}

}  // namespace
