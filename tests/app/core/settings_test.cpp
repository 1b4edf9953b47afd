/*
 * Loads and saves the application's settings against a per-test store, then compares fields in
 * memory with values on disk. A test seeds values with WriteUser before LoadAppSettings reads
 * them, changes fields, calls SaveAppSettings and looks at the result through OnDisk. Plain
 * integer settings share one table, while tools, sounds, folders, fonts and the recent list have
 * their own tests because their defaults, limits or value names follow special rules.
 */
#include <functional>

#include "app/core/kvl_app.h"
#include "resources/string_table.h"
#include "tests/app/core/app_test_env.h"

namespace {

using Getter = std::function<int(const CKvlApp&)>;

// One row is one stored value to try. A setting may have several rows, as ArchiveBuffer does, but
// they must agree on byDefault, since the first pass checks every row against the same
// application.
struct IntSetting {
    const char* section;
    const char* name;
    Getter get;
    int byDefault;
    // Held as the unsigned 32-bit pattern that goes to the store, so a negative setting is given
    // in two's complement: 0xFFFFFFF6 has to come back as -10.
    uint32_t stored;
    int expected;  // after `stored` was read
};

// The cast lets bool and integer members share one Getter type. A bool turns into 0 or 1, so
// HangUp, stored as 7, is expected to be 1.
#define MEMBER(m) [](const CKvlApp& a) { return static_cast<int>(a.m); }

// In each row `expected` differs from `byDefault`, so a load that ignored the stored value would
// fail. Keep that so for new rows.
const IntSetting kIntSettings[] = {
    {"Prompt", "Save", MEMBER(m_bPromptSave), 1, 0, 0},
    {"Prompt", "Disconnected", MEMBER(m_bPromptDisconnected), 0, 1, 1},
    {"Prompt", "Exit", MEMBER(m_bPromptExit), 1, 0, 0},
    {"Prompt", "HangUp", MEMBER(m_bPromptHangUp), 0, 7, 1},
    {"Prompt", "WaveNotFound", MEMBER(m_bPromptWaveNotFound), 0, 1, 1},
    {"Prompt", "CDNotDetected", MEMBER(m_bPromptCDNotDetected), 1, 0, 0},
    {"Prompt", "AutoLoad", MEMBER(m_bAutoLoad), 1, 0, 0},
    {"Prompt", "CommError", MEMBER(m_bPromptCommError), 0, 1, 1},
    {"Prompt", "LhaDllNotFound", MEMBER(m_bPromptLhaDllNotFound), 0, 1, 1},
    {"Prompt", "TAPIPermanentIDNotFound", MEMBER(m_bPromptTapiIdNotFound), 1, 0, 0},
    {"Prompt", "DeleteScreen", MEMBER(m_bPromptDeleteScreen), 1, 0, 0},
    // Below 2000 becomes 2000, negative numbers included.
    {"Prompt", "ArchiveBuffer", MEMBER(m_nArchiveBuffer), 12000, 500, 2000},
    {"Prompt", "ArchiveBuffer", MEMBER(m_nArchiveBuffer), 12000, 0xFFFFFFFF, 2000},
    {"Prompt", "ArchiveBuffer", MEMBER(m_nArchiveBuffer), 12000, 2001, 2001},
    {"Settings", "LhaBackground", MEMBER(m_bLhaBackground), 0, 1, 1},
    {"Settings", "EnableSound", MEMBER(m_bEnableSound), 1, 0, 0},
    {"Settings", "UseFullPathTitle", MEMBER(m_bUseFullPathTitle), 0, 1, 1},
    {"Settings", "ExtractOpenFolder", MEMBER(m_bExtractOpenFolder), 1, 0, 0},
    {"Settings", "CanUseExplorer", MEMBER(m_bCanUseExplorer), 1, 0, 0},
    {"Settings", "StackedTabs", MEMBER(m_bStackedTabs), 1, 0, 0},
    {"Settings", "ShowTransferAVI", MEMBER(m_bShowTransferAVI), 1, 0, 0},
    {"Settings", "UseCustomTemplate", MEMBER(m_bUseCustomTemplate), 0, 1, 1},
    {"Window", "LimitWindowSize", MEMBER(m_bLimitWindowSize), 0, 1, 1},
    {"Window", "WindowSizeCorrectionCX", MEMBER(m_nWindowSizeCorrectionCX), 0, 0xFFFFFFF6, -10},
};

class SettingsTest : public AppTestEnv {};

TEST_F(SettingsTest, EveryIntegerSettingHasItsDefaultAndTakesItsStoredValue) {
    CKvlApp& fresh = MakeApp();
    fresh.ReadSystemMetrics();
    fresh.LoadAppSettings();
    for (const IntSetting& s : kIntSettings)
        EXPECT_EQ(s.get(fresh), s.byDefault) << s.section << "\\" << s.name << " by default";

    for (const IntSetting& s : kIntSettings) {
        // Wipes what the previous row stored, so that each row is read with defaults everywhere
        // else. On a folder that does not exist remove_all does nothing and reports no error.
        std::filesystem::remove_all(root_ + "/config");
        WriteUser(s.section, s.name, Dword(s.stored));
        // A new application for each row, because a field left from the row before could hide a
        // value that was not read.
        CKvlApp& app = MakeApp();
        app.ReadSystemMetrics();
        app.LoadAppSettings();
        EXPECT_EQ(s.get(app), s.expected) << s.section << "\\" << s.name << " = " << s.stored;
    }
}

TEST_F(SettingsTest, ToolsAndTheFileManagerDefaultsAndTheEnableRule) {
    // The stored count exceeds both the 20 commands written below and the 16 tools that are kept.
    // Loading stops at tool15, and tool16 to tool19 are dropped.
    WriteUser("Tool", "ToolNumber", Dword(40));
    for (int n = 0; n < 20; ++n)
        WriteUser("Tool", "Command" + std::to_string(n), Text("tool" + std::to_string(n)));
    // An empty command keeps its enable off, whatever is stored.
    WriteUser("Tool", "ExternalTextCommand", Text(""));
    WriteUser("Tool", "ExternalTextEnable", Dword(1));
    // No log command is stored, yet this enable holds: the default NOTEPAD.EXE command is filled
    // in, so the command is not empty.
    WriteUser("Tool", "ExternalLogEnable", Dword(1));
    CKvlApp& app = MakeApp();
    app.ReadSystemMetrics();
    app.LoadAppSettings();

    ASSERT_EQ(app.m_aUserTools.size(), 16u);
    EXPECT_EQ(app.m_aUserTools[15].m_strCommand, "tool15");
    EXPECT_EQ(app.m_aUserTools[0].m_strMenu, "");
    EXPECT_EQ(app.m_strToolCommand[TOOL_TEXT], "");
    EXPECT_FALSE(app.m_bToolEnable[TOOL_TEXT]);
    EXPECT_EQ(app.m_strToolCommand[TOOL_MACRO], "NOTEPAD.EXE %FILE");
    EXPECT_EQ(app.m_strToolCommand[TOOL_LOG], "NOTEPAD.EXE %FILE");
    EXPECT_TRUE(app.m_bToolEnable[TOOL_LOG]);
    EXPECT_EQ(app.m_strToolCommand[TOOL_ANTIVIRUS], "");
    EXPECT_EQ(app.m_strToolCommand[TOOL_FILEMANAGER], "explorer.exe");
    EXPECT_EQ(app.m_strFileManagerMenu, resources::LoadString(16395));

    // At exit the number written is the number in memory, and the tool section is written anew.
    app.m_aUserTools.resize(2);
    app.SaveAppSettings();
    EXPECT_EQ(OnDisk("Tool", "ToolNumber"), Dword(2));
    EXPECT_EQ(OnDisk("Tool", "Command1"), Text("tool1"));
    // Command2 was stored at the start, so its absence shows that saving removes old entries and
    // does not just lower ToolNumber.
    EXPECT_FALSE(OnDisk("Tool", "Command2"));
    EXPECT_EQ(OnDisk("Tool", "ExternalLogEnable"), Dword(1));
    EXPECT_FALSE(OnDisk("Tool", "ExternalFileManagerEnable"));
    // Saving also empties the list in memory, so whoever needs the tools has to use them before
    // SaveAppSettings.
    EXPECT_TRUE(app.m_aUserTools.empty());
}

TEST_F(SettingsTest, WithoutTheExplorerTheFileManagerDefaultsToTheOtherProgram) {
    CKvlApp& app = MakeApp();
    app.ReadSystemMetrics();
    // Must be cleared before the load, which chooses the default command and menu text by this
    // flag. No CanUseExplorer value is stored that could override it.
    app.m_bCanUseExplorer = false;
    app.LoadAppSettings();
    EXPECT_EQ(app.m_strToolCommand[TOOL_FILEMANAGER], "winfile.exe");
    EXPECT_EQ(app.m_strFileManagerMenu, resources::LoadString(16394));
}

TEST_F(SettingsTest, SoundsHaveTheirDefaultsAndEventTwentyTwoIsTheUnnamedValue) {
    CKvlApp& app = MakeApp();
    app.ReadSystemMetrics();
    app.LoadAppSettings();
    const std::string sounds = root_ + "/sounds/";
    EXPECT_EQ(app.m_szSoundFile[SOUND_CONNECT], sounds + "tada.wav");
    EXPECT_EQ(app.m_szSoundFile[SOUND_DISCONNECT], sounds + "chimes.wav");
    EXPECT_EQ(app.m_szSoundFile[SOUND_BUSY], "");
    EXPECT_EQ(app.m_szSoundFile[SOUND_MACRO_ERROR], sounds + "chord.wav");

    // Three different paths show which value name each event is saved under. The names cannot be
    // inferred from the constants: SOUND_MACRO_START goes to MacroFinish.
    app.m_szSoundFile[SOUND_NOT_ONLINE] = "/s/19.wav";
    app.m_szSoundFile[SOUND_MACRO_START] = "/s/20.wav";
    app.m_szSoundFile[SOUND_MACRO_ERROR] = "/s/22.wav";
    app.SaveAppSettings();
    EXPECT_EQ(OnDisk("Sounds", "NotOnLineMacroStart"), Text("/s/19.wav"));
    EXPECT_EQ(OnDisk("Sounds", "MacroFinish"), Text("/s/20.wav"));
    EXPECT_EQ(OnDisk("Sounds", ""), Text("/s/22.wav"));
}

TEST_F(SettingsTest, AnOverlongSoundFileNameIsCutWithoutSplittingACharacter) {
    // 258 ASCII bytes and then a double-byte character: 260 bytes, cut to 258.
    std::string name(258, 'a');
    // The limit is 259 bytes. Cutting there would keep the lead byte 0x8A without its trail byte,
    // so the whole character goes and 258 bytes remain.
    name += "\x8a\xbf";
    WriteUser("Sounds", "Busy", Text(name));
    // Single-byte text shows the plain limit: 300 bytes become 259.
    WriteUser("Sounds", "Skip", Text(std::string(300, 'b')));
    CKvlApp& app = MakeApp();
    app.LoadAppSettings();
    EXPECT_EQ(app.m_szSoundFile[SOUND_BUSY], std::string(258, 'a'));
    EXPECT_EQ(app.m_szSoundFile[SOUND_SKIP], std::string(259, 'b'));
}

TEST_F(SettingsTest, ReadOnlyValuesAreNeverWrittenAndTheRestComeBack) {
    CKvlApp& app = MakeApp();
    app.ReadSystemMetrics();
    app.LoadAppSettings();
    // These four flags are set to the opposite of their defaults, so the second application can
    // only get them from the store.
    app.m_bPromptExit = false;
    app.m_bAutoLoad = false;
    app.m_bLimitWindowSize = true;
    app.m_bStackedTabs = false;
    app.m_strProgramDir = "/opt/kovlin/";
    // Saved as UseLocalMachineDir. Even with 1 here, the folder written is the first entry of
    // m_strTermDir.
    app.m_nDirSet = 1;
    app.m_strTermDir = {"/u/kvl/", "/m/kvl/"};
    app.SaveAppSettings();

    // Nothing was seeded in this test, so a value found under one of these names could only come
    // from the save.
    for (const char* name : {"ArchiveBuffer"}) EXPECT_FALSE(OnDisk("Prompt", name)) << name;
    for (const char* name : {"CanUseExplorer", "UseCustomTemplate"})
        EXPECT_FALSE(OnDisk("Settings", name)) << name;
    EXPECT_FALSE(OnDisk("Window", "WindowSizeCorrectionCX"));
    EXPECT_EQ(OnDisk("Window", "LimitWindowSize"), Dword(1));
    EXPECT_EQ(OnDisk("Settings", "UseLocalMachineDir"), Dword(1));
    EXPECT_EQ(OnDisk("Directory", "System"), Text("/opt/kovlin/"));
    // Only the user's own folders are written.
    EXPECT_EQ(OnDisk("Directory", "Kovlin"), Text("/u/kvl/"));

    CKvlApp& again = MakeApp();
    again.ReadSystemMetrics();
    again.LoadAppSettings();
    EXPECT_FALSE(again.m_bPromptExit);
    EXPECT_FALSE(again.m_bAutoLoad);
    EXPECT_TRUE(again.m_bLimitWindowSize);
    EXPECT_FALSE(again.m_bStackedTabs);
}

TEST_F(SettingsTest, FontsTakeTheirDefaultsAndComeBackAsSaved) {
    CKvlApp& app = MakeApp();
    // Has to be set before ReadSystemMetrics, which takes it over into m_nPixelsPerInchY.
    ui_->metrics.pixelsPerInchY = 120;
    app.ReadSystemMetrics();
    LogFont fixed, prop;
    // The bool selects the defaults: false gives the face from string 1548 and pitch 1, true gives
    // MS UI Gothic and pitch 2.
    LoadFontSetting(app, app.m_nPixelsPerInchY, false, "Font", fixed);
    LoadFontSetting(app, app.m_nPixelsPerInchY, true, "PropFont", prop);
    // 12 * 120 / 72 = 20. The minus sign makes lfHeight a character height, not a cell height.
    EXPECT_EQ(fixed.lfHeight, -20);  // 12 points at 120 pixels an inch
    EXPECT_EQ(fixed.lfFaceName, resources::LoadString(1548));
    EXPECT_EQ(fixed.lfCharSet, 128);
    EXPECT_EQ(fixed.lfPitchAndFamily, 1);
    EXPECT_EQ(prop.lfFaceName, "MS UI Gothic");
    EXPECT_EQ(prop.lfPitchAndFamily, 2);
    EXPECT_EQ(prop.lfWeight, 0);

    LogFont mine;
    mine.lfHeight = -33;
    mine.lfFaceName = std::string(40, 'F');  // kept to 31 bytes
    mine.lfCharSet = 1;
    mine.lfPitchAndFamily = 0x31;
    mine.lfWeight = 700;  // not a stored value
    SaveFontSetting(mine, "PrintFont", app);
    LogFont back;
    LoadFontSetting(app, app.m_nPixelsPerInchY, false, "PrintFont", back);
    EXPECT_EQ(back.lfHeight, -33);
    EXPECT_EQ(back.lfFaceName, std::string(31, 'F'));
    EXPECT_EQ(back.lfCharSet, 1);
    EXPECT_EQ(back.lfPitchAndFamily, 0x31);
    EXPECT_EQ(back.lfWeight, 0);
}

TEST_F(SettingsTest, RecentTerminalsMoveUpAndReachTheDesktopList) {
    CKvlApp& app = MakeApp();
    app.AddToRecentTermList("/x.kvl");  // no list yet: nothing
    EXPECT_TRUE(ui_->journal.With("desktop recent").empty());
    app.LoadRecentTermList();
    // The list holds four, newest first. After /d it is d, c, b, a; /e pushes /a out and gives e,
    // d, c, b; the second /b moves up without a duplicate and gives b, e, d, c.
    for (const char* p : {"/a.kvl", "/b.kvl", "/c.kvl", "/d.kvl", "/e.kvl", "/b.kvl"})
        app.AddToRecentTermList(p);
    const CRecentFileList& list = *app.m_pRecentTermList;
    ASSERT_EQ(list.GetSize(), 4);
    EXPECT_EQ(list[0], "/b.kvl");
    EXPECT_EQ(list[1], "/e.kvl");
    EXPECT_EQ(list[2], "/d.kvl");
    EXPECT_EQ(list[3], "/c.kvl");
    EXPECT_EQ(list.FirstMenuNumber(), 5);
    EXPECT_EQ(list.MaxDisplayChars(), 30);
    // One desktop entry for each of the six calls in the loop, the repeated /b.kvl included. The
    // call made before the list was loaded adds none.
    EXPECT_EQ(ui_->journal.With("desktop recent").size(), 6u);
    list.WriteList(app);
    EXPECT_EQ(OnDisk("Recent Term List", "File1"), Text("/b.kvl"));
    EXPECT_EQ(OnDisk("Recent Term List", "File4"), Text("/c.kvl"));
}

}  // namespace
