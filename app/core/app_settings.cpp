// The application object's settings: sections Tool, Prompt, Settings, Window and Sounds, the font
// values of the views, and the event sounds.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "app/core/app_ids.h"
#include "app/core/kvl_app.h"
#include "base/mbcs.h"
#include "platform/fs.h"
#include "platform/sound.h"
#include "resources/string_table.h"

using platform::RegKey;

// Indexed by sound event. LoadAppSettings and SaveAppSettings both take their value names from
// here, so moving or renaming an entry would attach files already stored to another event or lose
// them.
const std::array<const char*, kSoundEventCount> kSoundValueNames = {
    "Connect", "Disconnect", "Busy", "TimeOver", "Redial", "Skip", "AutoLoginFinish", "TextSendStart",
    "TextSendFinish", "ProtSendStart", "ProtSendFinish", "ProtReceiveStart", "ProtReceiveFinish",
    "BeepReceive", "BreakSend", "CommError", "UncompressFinish", "CompressFinish", "NoConnect",
    // The stored names of 19 to 22 sit one place later than the events they belong to, and 22 is the
    // key's unnamed value; stored settings use exactly these.
    "NotOnLineMacroStart", "MacroFinish", "MacroError", ""};

namespace {

// Atomic, so Current() can read the pointer while another thread sets or clears it. That covers
// the pointer alone: a caller must still know that the object outlives its use.
std::atomic<CKvlApp*> g_app{nullptr};

std::string Str(unsigned id) {
    return std::string(resources::LoadString(id));
}

// At most `n` bytes, never ending inside a double-byte character.
std::string CutBytes(std::string text, std::size_t n) {
    // The limit counts bytes, not characters. If the last byte to be kept is the first half of a
    // double-byte character, that byte goes too: "abc" plus one such character is 5 bytes, and
    // with n = 4 the byte at index 3 is a lead byte, so the result is "abc". The test for n > 0
    // keeps the index from becoming -1.
    if (text.size() <= n) return text;
    if (n > 0 && GetByteType(text, static_cast<std::ptrdiff_t>(n - 1)) == 1) --n;
    text.resize(n);
    return text;
}

// A stored number other than 0 counts as true; WriteBool later stores it as 1.
bool ReadBool(const RegKey& key, unsigned id, bool def) {
    return ReadKeyDwordById(key, id, def ? 1 : 0) != 0;
}

// Values are stored as unsigned 32-bit numbers, and the casts carry negative ones through:
// 0xFFFFFFFF comes back as -1. Callers that need a range must clamp the result themselves.
int ReadInt(const RegKey& key, unsigned id, int def) {
    return static_cast<int>(ReadKeyDwordById(key, id, static_cast<uint32_t>(def)));
}

void WriteBool(RegKey& key, unsigned id, bool value) {
    WriteKeyDwordById(key, id, value ? 1 : 0);
}

// The file name is appended directly, so `folder` must already end in a separator. Events without
// a case have no default file and stay silent until the user sets one.
std::string DefaultSoundFile(const std::string& folder, int n) {
    switch (n) {
        case SOUND_CONNECT:
            return folder + "tada.wav";
        case SOUND_DISCONNECT:
            return folder + "chimes.wav";
        case SOUND_MACRO_ERROR:
            return folder + "chord.wav";
        default:
            return {};
    }
}

}  // namespace

// ---- the object -----------------------------------------------------------------------------------------

CKvlApp::CKvlApp(AppUi& ui, AppModules& modules, Options options)
    : CProfileApp(options.userSettingsFolder, options.machineSettingsFolder),
      m_ui(ui),
      m_modules(modules),
      m_options(std::move(options)) {
    // The base class has taken its folders from `options` before m_options moved the rest away, so
    // from here on read m_options, never the parameter.
    CProfileApp::SetCurrent(this);
    ProgramServices::SetCurrent(this);
    // The ends that leave no choice show their message in the program's box and end through its loop.
    SetProgramEnd({[this](std::string_view text) {
                       // Both handlers hold `this`, which is why the destructor has to take them
                       // back.
                       m_ui.MessageBox(text, MessageButtons::kOk, MessageIcon::kHand, true);
                   },
                   [this] { m_ui.Abort(); }});
    g_app.store(this);
}

CKvlApp::~CKvlApp() {
    // The server calls back into this object; it goes first.
    m_ddeServer.reset();
    // Clears the pointer only if it still names this object, so one constructed later stays
    // current. The exchange needs a variable of its own because it overwrites its first argument
    // with the value found when the comparison fails.
    CKvlApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
    // The same rule holds for the services. The end handlers are reset along with them, since they
    // would otherwise call into a destroyed object; if another object has taken over, its handlers
    // stay.
    if (ProgramServices::Current() == this) {
        ProgramServices::SetCurrent(nullptr);
        SetProgramEnd({});
    }
}

CKvlApp* CKvlApp::Current() {
    // Null before the object is constructed and again after it is destroyed.
    return g_app.load();
}

int64_t CKvlApp::Now() const {
    // A clock given in the options replaces the system time, which lets a caller fix the time the
    // program sees.
    if (m_options.clock) return m_options.clock();
    return static_cast<int64_t>(std::time(nullptr));
}

MessageAnswer CKvlApp::Message(unsigned id, MessageButtons buttons, MessageIcon icon, std::string_view arg) {
    std::string text = Str(id);
    std::string out;
    // Replaces each "%1" with `arg` in one pass. The inserted text is not scanned again, so a path
    // that itself contains "%1" is shown as it is, and a '%' followed by anything else is copied.
    // Going byte by byte is sound in code page 932, because the second byte of a character is
    // never as low as '%'.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '1') {
            out.append(arg);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return m_ui.MessageBox(out, buttons, icon);
}

// ---- load and save --------------------------------------------------------------------------------------

void CKvlApp::LoadAppSettings() {
    const std::string base = AppKeyPath() + "\\";
    {
        RegKey tool = UserHive().OpenKey(base + "Tool");
        // The clamp bounds the loop below whatever is stored: 0xFFFFFFFF is read as -1 and gives
        // no tools, and a count that is too large stops at kMaxUserTools.
        int count = std::clamp(ReadInt(tool, app_ids::kToolNumber, 0), 0, kMaxUserTools);
        // Emptied first, so that loading again replaces the list instead of adding to it.
        m_aUserTools.clear();
        for (int n = 0; n < count; ++n) {
            CUserTool t;
            t.m_strCommand = ReadKeyString(tool, "Command" + std::to_string(n), "");
            t.m_strMenu = ReadKeyString(tool, "Menu" + std::to_string(n), "");
            t.m_strDir = ReadKeyString(tool, "Dir" + std::to_string(n), "");
            m_aUserTools.push_back(std::move(t));
        }
        // The defaults follow the start value of m_bCanUseExplorer: its stored value is read later.
        const std::string editor = Str(app_ids::kNotepad) + " %FILE";
        for (int i = 0; i < kExternalToolCount; ++i) {
            std::string name = Str(app_ids::kExternalText + static_cast<unsigned>(i));
            std::string def;
            // Relies on the enum order: the tools up to TOOL_LOG default to the editor. Those
            // after it start with no command, except the file manager on the next line.
            if (i <= TOOL_LOG) def = editor;
            if (i == TOOL_FILEMANAGER) def = Str(m_bCanUseExplorer ? app_ids::kExplorer : app_ids::kWinFile);
            m_strToolCommand[i] = ReadKeyString(tool, name + "Command", def);
            m_strToolDir[i] = ReadKeyString(tool, name + "Dir", "");
            // A tool without a command is never enabled, whatever is stored; with a command it is
            // off until a nonzero value is stored.
            m_bToolEnable[i] = !m_strToolCommand[i].empty() && ReadKeyDword(tool, name + "Enable", 0) != 0;
        }
        m_strFileManagerMenu =
            ReadKeyStringById(tool, app_ids::kFileManagerMenu,
                              Str(m_bCanUseExplorer ? app_ids::kMenuExplorer : app_ids::kMenuFileManager));
    }
    {
        RegKey prompt = UserHive().OpenKey(base + "Prompt");
        m_bPromptSave = ReadBool(prompt, app_ids::kSave, true);
        m_bPromptDisconnected = ReadBool(prompt, app_ids::kDisconnected, false);
        m_bPromptExit = ReadBool(prompt, app_ids::kExit, true);
        m_bPromptHangUp = ReadBool(prompt, app_ids::kHangUp, false);
        m_bPromptWaveNotFound = ReadBool(prompt, app_ids::kWaveNotFound, false);
        m_bPromptCDNotDetected = ReadBool(prompt, app_ids::kCDNotDetected, true);
        m_bAutoLoad = ReadBool(prompt, app_ids::kAutoLoad, true);
        m_bPromptCommError = ReadBool(prompt, app_ids::kCommError, false);
        m_bPromptLhaDllNotFound = ReadBool(prompt, app_ids::kLhaDllNotFound, false);
        m_bPromptTapiIdNotFound = ReadBool(prompt, app_ids::kTapiPermanentIdNotFound, true);
        m_bPromptDeleteScreen = ReadBool(prompt, app_ids::kDeleteScreen, true);
        // The floor also catches damaged values: a stored 500 gives 2000, and so does 0xFFFFFFFF,
        // which is read as -1. SaveAppSettings does not write this value back.
        m_nArchiveBuffer = std::max(ReadInt(prompt, app_ids::kArchiveBuffer, 12000), 2000);
    }
    {
        RegKey settings = UserHive().OpenKey(base + "Settings");
        m_bLhaBackground = ReadBool(settings, app_ids::kLhaBackground, false);
        m_bEnableSound = ReadBool(settings, app_ids::kEnableSound, true);
        m_bUseFullPathTitle = ReadBool(settings, app_ids::kUseFullPathTitle, false);
        m_bExtractOpenFolder = ReadBool(settings, app_ids::kExtractOpenFolder, true);
        // Replaces the start value of the flag, with m_bNewShell as the default. Neither this
        // value nor the custom template one below is written by SaveAppSettings.
        m_bCanUseExplorer = ReadBool(settings, app_ids::kCanUseExplorer, m_bNewShell);
        m_bStackedTabs = ReadBool(settings, app_ids::kStackedTabs, true);
        m_bShowTransferAVI = ReadBool(settings, app_ids::kShowTransferAVI, true);
        m_bUseCustomTemplate = ReadBool(settings, app_ids::kUseCustomTemplate, !m_bNewShell);
    }
    {
        RegKey window = UserHive().OpenKey(base + "Window");
        m_bLimitWindowSize = ReadBool(window, app_ids::kLimitWindowSize, false);
        m_nWindowSizeCorrectionCX = ReadInt(window, app_ids::kWindowSizeCorrectionCX, 0);
    }
    {
        RegKey sounds = UserHive().OpenKey(base + "Sounds");
        for (int n = 0; n < kSoundEventCount; ++n) {
            // The cut keeps the path within kMaxSoundFileChars bytes. A path shortened this way
            // may name no file, which CheckSoundFiles then treats like any other missing one.
            m_szSoundFile[n] = CutBytes(
                ReadKeyString(sounds, kSoundValueNames[n], DefaultSoundFile(m_options.soundFolder, n)),
                kMaxSoundFileChars);
        }
    }
}

void CKvlApp::SaveAppSettings() {
    {
        RegKey settings = GetSectionKey("Settings");
        WriteKeyDwordById(settings, app_ids::kUseLocalMachineDir, m_nDirSet != 0 ? 1 : 0);
        WriteBool(settings, app_ids::kLhaBackground, m_bLhaBackground);
        WriteBool(settings, app_ids::kEnableSound, m_bEnableSound);
        WriteBool(settings, app_ids::kUseFullPathTitle, m_bUseFullPathTitle);
        WriteBool(settings, app_ids::kExtractOpenFolder, m_bExtractOpenFolder);
        WriteBool(settings, app_ids::kStackedTabs, m_bStackedTabs);
        WriteBool(settings, app_ids::kShowTransferAVI, m_bShowTransferAVI);
        settings.Close();
    }
    {
        RegKey dir = GetSectionKey("Directory");
        WriteKeyStringById(dir, app_ids::kDirSystem, m_strProgramDir);
        // The machine-wide set is the administration tool's to write.
        WriteKeyStringById(dir, app_ids::kDirKovlin, m_strTermDir[0]);
        // Index 0 is the user's own set. It is written whichever set m_nDirSet selects, so working
        // with the machine-wide folders does not overwrite the user's.
        WriteKeyStringById(dir, app_ids::kDirText, m_strTextDir[0]);
        WriteKeyStringById(dir, app_ids::kDirSend, m_strSendDir[0]);
        WriteKeyStringById(dir, app_ids::kDirReceive, m_strReceiveDir[0]);
        WriteKeyStringById(dir, app_ids::kDirUncompress, m_strExtractDir[0]);
        WriteKeyStringById(dir, app_ids::kDirLog, m_strLogDir[0]);
        WriteKeyStringById(dir, app_ids::kDirMacro, m_strMacroDir[0]);
        dir.Close();
    }
    {
        // Written anew, so that tools deleted in the customise sheet do not stay behind.
        UserHive().DeleteKey(AppKeyPath() + "\\Tool");
        // The deletion took the whole section, so every value that belongs in it has to be written
        // again in this block; one added elsewhere would be lost at each save.
        RegKey tool = GetSectionKey("Tool");
        WriteKeyDwordById(tool, app_ids::kToolNumber, static_cast<uint32_t>(m_aUserTools.size()));
        for (std::size_t n = 0; n < m_aUserTools.size(); ++n) {
            WriteKeyString(tool, "Command" + std::to_string(n), m_aUserTools[n].m_strCommand);
            WriteKeyString(tool, "Menu" + std::to_string(n), m_aUserTools[n].m_strMenu);
            WriteKeyString(tool, "Dir" + std::to_string(n), m_aUserTools[n].m_strDir);
        }
        for (int i = 0; i < kExternalToolCount; ++i) {
            std::string name = Str(app_ids::kExternalText + static_cast<unsigned>(i));
            WriteKeyString(tool, name + "Command", m_strToolCommand[i]);
            WriteKeyString(tool, name + "Dir", m_strToolDir[i]);
            // Tools after TOOL_ANTIVIRUS get no Enable value, and as the section was deleted
            // above, the next load reads them as not enabled.
            if (i <= TOOL_ANTIVIRUS) WriteKeyDword(tool, name + "Enable", m_bToolEnable[i] ? 1 : 0);
        }
        WriteKeyStringById(tool, app_ids::kFileManagerMenu, m_strFileManagerMenu);
        tool.Close();
        // Makes this a step for the end of the program: afterwards OnUserTool finds no tools, and
        // a second save would store a count of 0.
        m_aUserTools.clear();
    }
    {
        RegKey prompt = GetSectionKey("Prompt");
        WriteBool(prompt, app_ids::kSave, m_bPromptSave);
        WriteBool(prompt, app_ids::kDisconnected, m_bPromptDisconnected);
        WriteBool(prompt, app_ids::kExit, m_bPromptExit);
        WriteBool(prompt, app_ids::kHangUp, m_bPromptHangUp);
        WriteBool(prompt, app_ids::kWaveNotFound, m_bPromptWaveNotFound);
        WriteBool(prompt, app_ids::kCDNotDetected, m_bPromptCDNotDetected);
        WriteBool(prompt, app_ids::kAutoLoad, m_bAutoLoad);
        WriteBool(prompt, app_ids::kCommError, m_bPromptCommError);
        WriteBool(prompt, app_ids::kLhaDllNotFound, m_bPromptLhaDllNotFound);
        WriteBool(prompt, app_ids::kTapiPermanentIdNotFound, m_bPromptTapiIdNotFound);
        WriteBool(prompt, app_ids::kDeleteScreen, m_bPromptDeleteScreen);
        prompt.Close();
    }
    {
        RegKey window = GetSectionKey("Window");
        WriteBool(window, app_ids::kLimitWindowSize, m_bLimitWindowSize);
        window.Close();
    }
    {
        RegKey sounds = GetSectionKey("Sounds");
        for (int n = 0; n < kSoundEventCount; ++n)
            WriteKeyString(sounds, kSoundValueNames[n], m_szSoundFile[n]);
        sounds.Close();
    }
}

// ---- recent terminals -----------------------------------------------------------------------------------

void CKvlApp::LoadRecentTermList() {
    // Numbered in the menu after the four recent files; names shortened to 30 characters there.
    m_pRecentTermList = std::make_unique<CRecentFileList>(5, "Recent Term List", "File%d", 4, 30);
    m_pRecentTermList->ReadList(*this);
}

void CKvlApp::AddToRecentTermList(std::string_view path) {
    // Until LoadRecentTermList has created the list, the path reaches neither the menu nor the
    // desktop's recent documents.
    if (!m_pRecentTermList) return;
    m_pRecentTermList->Add(path);
    m_ui.AddToRecentDocuments(path);
}

// ---- sounds ---------------------------------------------------------------------------------------------

unsigned CKvlApp::PlayEventSound(int n) {
    // The error is returned as a message id and not shown here. 0 means that the event number was
    // valid, not that something was heard: sounds may be off, the device absent or the event
    // without a file.
    if (n < 0 || n >= kSoundEventCount) return app_ids::kArgumentOutOfRange;
    if (m_bHasWaveDevice && m_bEnableSound && !m_szSoundFile[n].empty())
        platform::sound::CurrentOutput().PlayAsync(m_szSoundFile[n]);
    return 0;
}

// Returns false only when the user chose to set a sound file now, which ends the check at that
// event. With sounds off or no device nothing is asked.
bool CKvlApp::CheckSoundFiles() {
    if (!m_bEnableSound || !m_bHasWaveDevice) return true;
    for (int n = 0; n < kSoundEventCount; ++n) {
        // The prompt flag is tested for each event because the answer below can turn it off
        // midway. If the files of events 0 and 1 are both missing and the box is ticked at event 0
        // with the answer No, event 0 loses its file while event 1 is passed over and keeps its
        // path.
        if (!m_bPromptWaveNotFound || m_szSoundFile[n].empty() || platform::fs::Exists(m_szSoundFile[n]))
            continue;
        bool dontShowAgain = false;
        bool setNow = m_ui.AskSetSoundFile(Str(app_ids::kSoundLabelFirst + static_cast<unsigned>(n)),
                                           m_szSoundFile[n], &dontShowAgain);
        m_bPromptWaveNotFound = !dontShowAgain;
        // Leaves before the path is cleared, so the missing file's name is still there for the
        // user to correct.
        if (setNow) return false;
        // Once declined, the event goes silent and is not asked about again; SaveAppSettings then
        // stores it without a file.
        m_szSoundFile[n].clear();
    }
    return true;
}
