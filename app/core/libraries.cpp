// The optional libraries (the archivers, loaded at the first idle moment), the extraction of archives
// through them, and the programs started around an extraction: the anti-virus tool and the folder
// window.
#include <algorithm>
#include <cstdio>
#include <new>

#include "app/core/app_ids.h"
#include "app/core/check_folder.h"
#include "app/core/kvl_app.h"
#include "app/core/log_archive.h"
#include "app/core/user_tool.h"
#include "base/program_end.h"
#include "platform/fs.h"
#include "resources/string_table.h"

namespace {

// The names the missing list and the version dialog show, as the program has always named them.
constexpr char kUnlhaName[] = "UNLHA32.DLL";
constexpr char kIshName[] = "ISH32.DLL";
// The desktop's own opener of a folder; the folder is its one argument, so that nothing in the folder's
// name can become an option or a second file.
constexpr char kFolderOpener[] = "xdg-open";
constexpr char kAdminTool[] = "kvadmin";
constexpr std::size_t kMaxPath = 260;

// While a long operation blocks the windows.
class WaitCursor {
  public:
    // The wait cursor lasts as long as the object's scope, so an early return or an exception also
    // switches it off. A scope that ends before a dialog opens gives the user the normal cursor
    // there.
    explicit WaitCursor(AppUi& ui) : ui_(ui) { ui_.SetWaitCursor(true); }
    ~WaitCursor() { ui_.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    AppUi& ui_;
};

std::string Str(unsigned id) {
    return std::string(resources::LoadString(id));
}

// The text with its %1 and %2 replaced (each once, as the message functions do).
std::string Format2(std::string_view text, std::string_view a, std::string_view b) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Inserted text is not scanned again: with a = "x%2.lzh" the "%2" inside the name stays as
        // it is. A '%' before any other character, or at the very end, is copied unchanged.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out.append(text[i + 1] == '1' ? a : b);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The file part of a path (code page 932): after its last '/'.
std::string_view FilePart(std::string_view path) {
    // A byte search is enough here: the second byte of a code page 932 character is 0x40 or
    // higher, so it can't be mistaken for '/' (0x2F).
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Keeps the final '/'; a path without one gives an empty string, which OpenFolderWindow refuses.
std::string FolderPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

std::string FormatLibraryVersion(unsigned version) {
    // Zero stands for a version that could not be asked. Otherwise the last two digits are the
    // minor part: 38 gives "0.38" and 123 gives "1.23".
    if (version == 0) return Str(app_ids::kUnknownVersion);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u", version / 100, version % 100);
    return text;
}

// ---- loading --------------------------------------------------------------------------------------------

void CKvlApp::LoadOptionalLibraries() {
    // Set before any work, so the loading already counts as done while the dialogs below are open.
    m_bLibrariesLoaded = true;
    const std::string folder =
        m_options.libraryFolder.empty() ? m_strProgramDir : m_options.libraryFolder;
    std::string missing;
    platform::SharedLibrary unlha;
    {
        WaitCursor wait(m_ui);
        // The default of 1 means a profile without this value still wants the archiver; only a
        // stored 0 skips it without listing it as missing.
        if (GetProfileInt("Load", "unlha", 1) != 0) {
            unlha = platform::SharedLibrary::Open(platform::fs::ToNativePath(folder + kUnlhaLibraryFile));
            if (!unlha.IsOpen()) missing += std::string(kUnlhaName) + "  ";
        }
        // No ISH archiver exists for this system: while it is wanted it is missing.
        if (GetProfileInt("Load", "ish", 1) != 0) missing += kIshName;
    }
    // A true answer from the dialog switches this prompt off.
    if (m_bPromptLhaDllNotFound && !missing.empty())
        m_bPromptLhaDllNotFound = !m_ui.ShowDllNotFound(missing);

    if (unlha.IsOpen()) {
        // The entry points lead into the opened library, so both are handed to the members
        // together and the library stays open as long as m_archiver is in use.
        const LzhArchiver archiver = LzhArchiverOf(unlha);
        auto version = reinterpret_cast<UnlhaGetVersionFn>(unlha.Symbol("UnlhaGetVersion"));
        const bool complete = archiver.usable() && version;
        // The version function is called only when every needed entry point was found. An
        // incomplete library keeps 0, fails the test below and is reported with the unknown
        // version; a complete one at 37 is reported as "0.37" against "0.38".
        const unsigned v = complete ? version() : 0;
        if (complete && v >= kUnlhaLowestVersion) {
            m_hUnlhaLib = std::move(unlha);
            m_archiver = archiver;
            m_bUnlhaLoaded = true;
        } else {
            unlha.Close();
            ShowDllVersionError(kUnlhaName, v, kUnlhaLowestVersion);
        }
    }
    m_modules.LoadOptionalLibraries();
}

void CKvlApp::FreeOptionalLibraries() {
    if (m_bUnlhaLoaded) {
        // The entry points are cleared before the library closes, so m_archiver never points into
        // unloaded code. A second call skips this block.
        m_archiver = {};
        m_hUnlhaLib.Close();
        m_bUnlhaLoaded = false;
    }
    m_modules.FreeOptionalLibraries();
}

void CKvlApp::ShowDllVersionError(std::string_view name, unsigned version, unsigned lowest) {
    m_ui.ShowDllVersion(name, FormatLibraryVersion(version), FormatLibraryVersion(lowest));
}

// ---- extraction -----------------------------------------------------------------------------------------

bool CKvlApp::RunExtraction(std::string_view archive, std::string_view name, std::string_view destination,
                            bool bDeleteArchive, int kind) {
    const bool checkArchive = GetProfileIntById(*this, "Settings", app_ids::kCheckArchive, 1) != 0;
    // There is no ISH archiver on this system (m_bIshLoaded stays clear), so only LZH gets this far.
    if (kind != ARCHIVE_LZH || !m_bUnlhaLoaded) return false;
    std::string output;
    try {
        // At least one byte is allocated: a zero or negative setting would otherwise give an empty
        // buffer or, converted to size_t, an enormous one.
        output.assign(static_cast<std::size_t>(std::max(m_nArchiveBuffer, 1)), '\0');
    } catch (const std::bad_alloc&) {
        OutOfMemoryAbort(true);
        return false;
    }
    LzhExtraction job;
    job.archive = std::string(archive);
    job.destination = std::string(destination);
    job.command = GetProfileStringById(*this, "Settings", app_ids::kUnlhaExtractCommand, kDefaultUnlhaExtractCommand, false);
    job.checkArchive = checkArchive;
    job.deleteArchive = bDeleteArchive;
    job.background = m_bLhaBackground;
    // The job only borrows this buffer; `output` must outlive the ExtractLzhArchive call and must
    // not be resized before it.
    job.output = output.data();
    job.outputSize = output.size();
    // Passed as a callback, so ExtractLzhArchive decides when the status line appears. The -1 is
    // no SoundEvent, unlike the value given with the finishing text.
    const unsigned error = ExtractLzhArchive(Archiver(), job, [&] {
        if (m_pMainWnd) m_pMainWnd->ShowStatusText(Format2(Str(app_ids::kExtracting), name, destination), -1);
    });
    // These two errors have message texts of their own and end here without the finished status.
    // Any other error gets the general message, still shows the finished status with its sound
    // event, and returns false.
    if (error == app_ids::kUnlhaRunning || error == app_ids::kArchiveBroken) {
        Message(error, MessageButtons::kOk, MessageIcon::kExclamation);
        return false;
    }
    if (error != 0) Message(app_ids::kExtractError, MessageButtons::kOk, MessageIcon::kExclamation);
    if (m_pMainWnd) m_pMainWnd->ShowStatusText(Str(app_ids::kExtractFinished), SOUND_UNCOMPRESS_FINISH);
    return error == 0;
}

bool CKvlApp::ExtractArchive(std::string_view path, int mode, bool bSelectedText, bool bReportNotArchive,
                             bool bToolOnOtherFiles, bool& openFolder) {
    const std::string pathText(path);
    // -1 means no known archive. EXTRACT_NONE skips the check, so even a real archive takes the
    // branch for other files below.
    int kind = -1;
    if (mode != EXTRACT_NONE) {
        WaitCursor wait(m_ui);
        // The loaded flag is tested first because m_archiver has no usable entry points without
        // the library. pathText supplies the terminating null that a string_view does not promise.
        if (m_bUnlhaLoaded && m_archiver.check(pathText.c_str(), UNLHA_CHECK_RAPID) != 0) kind = ARCHIVE_LZH;
    }
    const std::string& antiVirus = m_strToolCommand[TOOL_ANTIVIRUS];
    const std::string& antiVirusDir = m_strToolDir[TOOL_ANTIVIRUS];
    if (kind < 0) {
        if (bReportNotArchive) {
            Message(app_ids::kNotAnArchive, MessageButtons::kOk, MessageIcon::kExclamation);
        } else {
            // Never the file itself: opening a received file would start whatever it claims to be. Its
            // folder is opened instead.
            if (openFolder && m_bCanUseExplorer) OpenFolderWindow(FolderPart(path));
            if (bToolOnOtherFiles && m_bToolEnable[TOOL_ANTIVIRUS]) RunUserTool(*this, antiVirus, path, antiVirusDir);
        }
        return false;
    }

    std::string destination = Dir(m_strExtractDir);
    const std::string_view file = FilePart(path);
    // The subfolder is named after the file up to its first dot: "data.tar.lzh" goes to "data/"
    // under the extraction folder. A name without a dot is used whole.
    destination += std::string(file.substr(0, file.find('.')));
    destination += '/';

    int answer = 0;
    if (mode == EXTRACT_ASK) {
        answer = AskExtractDestination(std::string(file), bSelectedText, destination, openFolder);
        if (answer == 0) return false;
    }
    if (mode == EXTRACT_SILENT || mode == EXTRACT_SILENT_TOOL || answer != 0) {
        const bool ok = RunExtraction(path, file, destination, false, kind);
        // The tool gets the whole destination folder, and only after a successful extraction; the
        // folder window below opens even after a failed one.
        if (ok && (mode == EXTRACT_SILENT_TOOL || answer == IDOK_EXTRACT_WITH_TOOL))
            RunUserTool(*this, antiVirus, destination, antiVirusDir);
    }
    if (openFolder && m_bCanUseExplorer) OpenFolderWindow(destination);
    return true;
}

int CKvlApp::AskExtractDestination(std::string name, bool selectedText, std::string& folder, bool& openFolder) {
    const bool toolSet = !m_strToolCommand[TOOL_ANTIVIRUS].empty();
    // Without a command the tool can't stay enabled, and this holds even if the dialog is then
    // cancelled.
    if (!toolSet) m_bToolEnable[TOOL_ANTIVIRUS] = false;
    ExtractDialogState state;
    state.name = std::move(name);
    state.selectedText = selectedText;
    state.folder = folder;
    state.toolAvailable = toolSet;
    state.tool = m_bToolEnable[TOOL_ANTIVIRUS];
    state.canOpenFolder = m_bCanUseExplorer;
    state.openFolder = openFolder && m_bCanUseExplorer;
    state.checkFolder = [this](std::string& chosen) { return CheckFolder(chosen, FOLDER_CHECK_CREATE, 0, m_ui); };
    const int answer = m_ui.ShowExtractDialog(state);
    // Any answer but the two OK values counts as a cancel, before the folder or the choices are
    // taken back.
    if (answer != IDOK_EXTRACT_WITH_TOOL && answer != IDOK_EXTRACT_ONLY) return 0;
    m_bToolEnable[TOOL_ANTIVIRUS] = state.tool;
    openFolder = state.openFolder;
    folder = state.folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return answer;
}

void CKvlApp::OnToolsExtractArchive() {
    if (!m_bUnlhaLoaded) return;
    std::string folder = Dir(m_strReceiveDir);
    // The box gets the folder without its final '/', except for the root, where "/" is all there
    // is.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    int filterIndex = GetProfileIntById(*this, "Settings", app_ids::kOpenArcIndex, 1);
    std::optional<std::string> chosen = m_ui.AskArchiveFile(folder, filterIndex);
    if (!chosen) return;
    // Stored only after a file was chosen, so a cancelled box leaves the setting alone.
    WriteProfileIntById("Settings", app_ids::kOpenArcIndex, filterIndex);
    // m_bExtractOpenFolder goes in by reference, so the choice made in the dialog becomes the
    // default for the next extraction.
    ExtractArchive(*chosen, EXTRACT_ASK, false, true, false, m_bExtractOpenFolder);
}

bool CKvlApp::OpenFolderWindow(std::string_view folder) {
    if (folder.empty()) return false;
    return RunProgram(*this, {kFolderOpener, std::string(folder)});
}

std::string CKvlApp::BuildAdminToolPath() const {
    platform::fs::FolderResult folder = platform::fs::ProgramFolder();
    if (!folder.ok()) return {};
    std::string path = folder.path + kAdminTool;
    // A path cut to fit would name another file: a path that does not fit is no path.
    if (path.size() >= kMaxPath) return {};
    return path;
}
