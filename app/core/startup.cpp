// The start of the program: the command line, one instance unless several are allowed (a second start
// hands its work to the running one), the settings, the templates and the main window, and the windows
// of the last run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/app_ids.h"
#include "app/core/kvl_app.h"

#include "app/core/remote_command.h"
#include "base/mbcs.h"
#include "base/strings.h"
#include "base/system_info.h"
#include "platform/fs.h"
#include "platform/sound.h"
#include "resources/string_table.h"

int g_nWindowsMajorVersion = 6;

namespace {

constexpr char kModemDataFile[] = "MODEMDAT.INI";
// How often a second start looks for the running instance's main window while it waits.
constexpr int kHandOverPollMs = 100;
// A question to another instance while the user waits: short, since that instance may be asking this
// one at the same moment.
constexpr int kFindOpenDocumentMs = 3000;

// What a second start hands over must name the same file in the running instance, whose working
// folder may be another: a relative path is made absolute here. A bare name that the running instance
// completes with a folder of its own stays bare, since this start would complete it the same way: a
// macro name without a folder (the macro folder), a document name of a document kind (that kind's
// folder).
std::string PathForHandOver(std::string_view name, bool isMacro) {
    if (name.empty() || name[0] == '/') return std::string(name);
    bool holdsFolder = name.find('/') != std::string_view::npos;
    if (!holdsFolder) {
        if (isMacro) return std::string(name);
        std::size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            std::string ext(name.substr(dot));
            for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (ext == ".KVL" || ext == ".MAC" || ext == ".LOG" || ext == ".TXT") return std::string(name);
        }
    }
    platform::fs::FolderResult cwd = platform::fs::CurrentFolder();
    if (!cwd.ok()) return std::string(name);
    return cwd.path + std::string(name);
}

}  // namespace

// ---- the run --------------------------------------------------------------------------------------------

int CKvlApp::Run(int argc, const char* const* argv) {
    if (!InitInstance(argc, argv)) {
        ExitInstance();
        return 1;
    }
    m_ui.Loop().SetIdleHandler([this](int count) { return OnIdle(count); });
    int code = m_ui.Loop().Run();
    ExitInstance();
    return code;
}

bool CKvlApp::InitInstance(int argc, const char* const* argv) {
    CMyCommandLineInfo cmdInfo;
    cmdInfo.ParseCommandLine(argc, argv);
    return InitInstance(cmdInfo);
}

bool CKvlApp::InitInstance(const CMyCommandLineInfo& cmdLine) {
    CMyCommandLineInfo cmdInfo = cmdLine;
    // 1, 2: the profile root is fixed by CProfileApp; the command line is parsed.
    m_bResetBarState = cmdInfo.m_bResetBarState;
    m_bAllowPassword = cmdInfo.m_bAllowPassword;
    m_bUserCtrl = cmdInfo.m_bUserCtrl;

    // 3: one instance. Joining is undone by ExitInstance, however the start ends.
    std::string error;
    int others = m_instance.Join(&error);
    if (others < 0)
        std::fprintf(stderr, "kovlin: running instances cannot be told apart: %s\n", error.c_str());
    if (others > 0 && GetProfileIntById(*this, "Settings", app_ids::kAllowMultiInst, 0) == 0) {
        if (HandOverToRunningInstance(cmdInfo) == HandOver::kDone) return false;
    }

    // 4, 5: OLE and the Active IMM do not exist on this system.

    // 6
    ReadSystemMetrics();
    m_bIsAdmin = IsUserAdministrator();
    // 7
    if (!FindModemDataFile()) return false;
    // 8
    m_bHasWaveDevice = platform::sound::CurrentOutput().HasDevice();
    // 9
    m_modules.InitMainFrameStatics();
    // 10
    g_nShowTerm = g_nShowTermLoaded = GetProfileIntById(*this, "Window", app_ids::kShowTerm, 1);
    // 11
    m_pRecentFileList = std::make_unique<CRecentFileList>(1, "Recent File List", "File%d", 4, 30);
    m_pRecentFileList->ReadList(*this);
    LoadRecentTermList();
    LoadAppSettings();
    SetupFolders();
    m_bRasLoaded = m_modules.LoadRasLibrary();
    // 12
    m_modules.LoadMyViewSettings();
    m_modules.LoadKvlViewGlobalSettings();
    m_modules.LoadComViewSettings();
    m_bContextMenuLoaded = m_modules.LoadSharedContextMenu();
    m_modules.LoadTextViewSettings();
    m_modules.LoadLogViewSettings();
    m_modules.LoadComLineSettings();
    m_modules.LoadComDocSettings();
    m_modules.LoadKvlDocGlobalSettings();
    // 13
    m_bInitialized = true;

    // 14
    if (Now() <= 0 && Message(app_ids::kBadClock, MessageButtons::kOkCancel, MessageIcon::kExclamation) !=
                          MessageAnswer::kOk)
        return false;

    // 15
    for (DocKind kind : {DOCKIND_TERMINAL, DOCKIND_TEXT, DOCKIND_MACRO, DOCKIND_LOG}) {
        std::unique_ptr<AppDocTemplate> t = m_ui.CreateDocTemplate(*this, kind);
        if (!t) return false;
        m_templates.push_back(t.get());
        m_ownedTemplates.push_back(std::move(t));
    }
    m_pTermTemplate = m_templates[DOCKIND_TERMINAL];
    m_pTextTemplate = m_templates[DOCKIND_TEXT];
    m_pMacroTemplate = m_templates[DOCKIND_MACRO];
    m_pLogTemplate = m_templates[DOCKIND_LOG];

    // 16: the main window, then the service by which other starts reach it.
    m_pMainWnd = m_ui.CreateMainWindow(*this);
    if (!m_pMainWnd) return false;
    RegisterDdeService();
    m_modules.LoadTapi(*m_pMainWnd);

    // 17: an embedding or automation start shows nothing; no client can ask for more on this system.
    if (!cmdInfo.m_bRunEmbedded && !cmdInfo.m_bRunAutomated) {
        m_pMainWnd->ShowFromSavedPlacement();
        m_nWheelScrollLines = m_ui.ReadSystemMetrics().wheelScrollLines;
        if (!cmdInfo.m_strMacroPath.empty()) {
            m_strStartupMacro = CombineFolderFile(cmdInfo.m_strMacroPath, Dir(m_strMacroDir));
            m_bExitAfterMacro = cmdInfo.m_bExitAfterMacro;
        }
        if (m_bAutoLoad && cmdInfo.m_bRestoreLastTerms) RestoreWorkspace();
        if (!cmdInfo.m_strFileName.empty()) OpenDocumentFile(cmdInfo.m_strFileName);
    }
    return true;
}

void CKvlApp::ReadSystemMetrics() {
    SystemMetrics m = m_ui.ReadSystemMetrics();
    m_cxVScroll = m.cxVScroll + 1;
    m_cyHScroll = m.cyHScroll + 1;
    m_cxFrame = m.cxFrame + 2;
    m_nPixelsPerInchY = m.pixelsPerInchY > 0 ? m.pixelsPerInchY : 96;
    m_nWheelScrollLines = m.wheelScrollLines;
    m_bNewShell = true;
    m_bWin9x = false;
    m_bCanUseExplorer = m_bNewShell;
}

bool CKvlApp::FindModemDataFile() {
    if (!m_options.programFolder.empty()) {
        m_strProgramDir = m_options.programFolder;
        if (m_strProgramDir.back() != '/') m_strProgramDir.push_back('/');
    } else {
        platform::fs::FolderResult folder = platform::fs::ProgramFolder();
        m_strProgramDir = folder.ok() ? folder.path : std::string();
    }
    m_strModemDataFile = m_strProgramDir + kModemDataFile;
    if (m_strProgramDir.empty() || !platform::fs::Exists(m_strModemDataFile)) {
        Message(app_ids::kFileNotFound, MessageButtons::kOk, MessageIcon::kHand, m_strModemDataFile);
        return false;
    }
    return true;
}

// ---- the hand-over --------------------------------------------------------------------------------------

CKvlApp::HandOver CKvlApp::HandOverToRunningInstance(CMyCommandLineInfo& cmdInfo) {
    using Clock = std::chrono::steady_clock;
    using platform::dde::Outcome;
    const std::string macro =
        cmdInfo.m_strMacroPath.empty() ? std::string() : PathForHandOver(cmdInfo.m_strMacroPath, true);
    const std::string document =
        cmdInfo.m_strFileName.empty() ? std::string() : PathForHandOver(cmdInfo.m_strFileName, false);
    bool activated = false, macroDone = macro.empty(), documentDone = document.empty();
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.handOverWaitMs);

    // The running instance may not have its main window yet: its start comes first. Until it has, its
    // service is missing, and this start waits for it rather than dropping its work. A server that
    // answers has taken what it answered (a refusal included: it has said why); only a lost answer is
    // tried again.
    for (;;) {
        if (auto conv = platform::dde::Conversation::Connect(kDdeService, kDdeTopicInstance)) {
            if (!activated)
                activated = conv->Execute(FormatRemoteCommand("activate")).outcome != Outcome::kLost;
            // The b flag stays here: the running instance runs the macro as with r.
            if (activated && !macroDone)
                macroDone = conv->Execute(FormatRemoteCommand("macro", macro)).outcome != Outcome::kLost;
        }
        if (activated && macroDone && !documentDone) {
            if (auto conv = platform::dde::Conversation::Connect(kDdeService, kDdeTopicSystem))
                documentDone = conv->Execute(FormatRemoteCommand("open", document)).outcome != Outcome::kLost;
        }
        if (activated && macroDone && documentDone) return HandOver::kDone;
        if (m_instance.CountOthers() == 0) {
            // The running instance ended first: this start goes on as the first with what is left.
            if (macroDone) {
                cmdInfo.m_strMacroPath.clear();
                cmdInfo.m_bExitAfterMacro = false;
            }
            if (documentDone) cmdInfo.m_strFileName.clear();
            return HandOver::kGoOn;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverPollMs));
    }
    std::string lost;
    if (!macroDone) lost += macro + "\n";
    if (!documentDone) lost += document + "\n";
    if (!lost.empty()) {
        lost.pop_back();
        Message(app_ids::kHandOverFailed, MessageButtons::kOk, MessageIcon::kExclamation, lost);
    }
    return HandOver::kDone;
}

void CKvlApp::RegisterDdeService() {
    m_ddeServer = std::make_unique<platform::dde::Server>(m_ui.Loop());
    std::string error;
    bool ok = m_ddeServer->Register(
        kDdeService,
        [](std::string_view topic) { return topic == kDdeTopicSystem || topic == kDdeTopicInstance; },
        [this](const platform::dde::Transaction& t) { return OnDdeTransaction(t); }, &error);
    if (!ok) {
        std::fprintf(stderr, "kovlin: other starts cannot reach this one: %s\n", error.c_str());
        m_ddeServer.reset();
    }
}

platform::dde::Reply CKvlApp::OnDdeTransaction(const platform::dde::Transaction& t) {
    using platform::dde::TransactionKind;
    if (t.kind == TransactionKind::kRequest && t.topic == kDdeTopicInstance && t.item == "FindOpenDocument")
        return {true, OnFindOpenDocument(t.data) ? "1" : "0"};
    if (t.kind != TransactionKind::kExecute) return {};
    std::optional<std::vector<RemoteCommand>> cmds = ParseRemoteCommands(t.data);
    if (!cmds) return {};
    for (const RemoteCommand& cmd : *cmds) {
        bool known = t.topic == kDdeTopicSystem ? cmd.name == "open" && cmd.arguments.size() == 1
                                                : (cmd.name == "activate" && cmd.arguments.empty()) ||
                                                      (cmd.name == "macro" && cmd.arguments.size() == 1);
        if (!known) return {};
    }
    // Taken now, done from the loop: the client waits for this answer, and opening a document may
    // show a message that waits for the user.
    for (const RemoteCommand& cmd : *cmds) {
        if (cmd.name == "macro") {
            if (m_remoteMacros.size() >= kMaxPendingRemoteMacros) {
                std::string path = cmd.arguments[0];
                m_ui.Loop().Post([this, path] {
                    Message(app_ids::kRemoteMacroRefused, MessageButtons::kOk, MessageIcon::kExclamation,
                            path);
                });
                continue;
            }
            m_remoteMacros.push_back(cmd.arguments[0]);
            continue;
        }
        std::string topic = t.topic;
        m_ui.Loop().Post([this, topic, cmd] { RunRemoteCommand(topic, cmd); });
    }
    return {true, {}};
}

void CKvlApp::RunRemoteCommand(const std::string& /*topic*/, const RemoteCommand& cmd) {
    if (cmd.name == "activate") {
        if (m_pMainWnd) m_pMainWnd->BringToFront();
    } else if (cmd.name == "open") {
        if (m_pMainWnd) m_pMainWnd->BringToFront();
        OpenDocumentFile(cmd.arguments[0]);
    }
}

// ---- documents ------------------------------------------------------------------------------------------

namespace {

AppDocument* OpenDocumentOf(const AppDocTemplate& t, const std::string& full) {
    AppDocument* doc = nullptr;
    return t.MatchDocType(full, &doc) == DocMatch::kYesAlreadyOpen ? doc : nullptr;
}

}  // namespace

AppDocument* CKvlApp::FindOpenDocument(std::string_view path, AppDocTemplate** pTemplate) {
    std::string full = ResolveDocumentPath(path);
    for (AppDocTemplate* t : m_templates) {
        if (AppDocument* doc = OpenDocumentOf(*t, full)) {
            if (pTemplate) *pTemplate = t;
            return doc;
        }
    }
    if (pTemplate) *pTemplate = nullptr;
    return nullptr;
}

AppDocument* CKvlApp::FindOpenDocument(const AppDocTemplate& t, std::string_view path) const {
    return OpenDocumentOf(t, ResolveDocumentPath(path));
}

void CKvlApp::RefreshLogViews(std::string_view path) {
    if (!m_pLogTemplate) return;
    for (AppDocument* doc : m_pLogTemplate->GetDocuments()) {
        // Letters without case, but the second byte of a double-byte character (which may look like a
        // letter) exactly: "ア" and "ヂ" differ only in the case such a byte would have.
        const std::string own = doc->GetPathName();
        if (own.size() == path.size() && CompareNoCaseN(own, path, path.size(), true) == 0) doc->UpdateAllViews();
    }
}

AppDocument* CKvlApp::OpenDocumentFile(std::string_view name) {
    m_bUserCtrl = true;
    std::string path = ResolveDocumentPath(name);
    // The class library opens full paths: a relative one is taken from the working folder.
    if (!path.empty() && path[0] != '/') {
        platform::fs::FolderResult cwd = platform::fs::CurrentFolder();
        if (cwd.ok()) path = cwd.path + path;
    }
    AppDocTemplate* best = nullptr;
    DocMatch bestMatch = DocMatch::kNoAttempt;
    for (AppDocTemplate* t : m_templates) {
        AppDocument* open = nullptr;
        DocMatch m = t->MatchDocType(path, &open);
        if (m == DocMatch::kYesAlreadyOpen && open != nullptr) {
            t->ActivateDocument(open);
            return open;
        }
        if (m > bestMatch) {
            bestMatch = m;
            best = t;
        }
    }
    if (best == nullptr) return nullptr;
    return best->OpenDocumentFile(path);
}

bool CKvlApp::OnFindOpenDocument(std::string_view path) {
    if (path.empty()) return false;
    return FindOpenDocument(path) != nullptr;
}

bool CKvlApp::AskOtherInstances(std::string_view path) {
    if (path.empty()) return false;
    // Only instances that show their main window are asked, this one too.
    if (m_pMainWnd && m_pMainWnd->IsVisible() && OnFindOpenDocument(path)) return true;
    for (const platform::dde::ServerEndpoint& server : platform::dde::ListServers(kDdeService)) {
        if (server.pid == static_cast<long>(::getpid())) continue;
        auto conv = platform::dde::Conversation::ConnectTo(server, kDdeService, kDdeTopicInstance,
                                                           kFindOpenDocumentMs);
        if (!conv) continue;
        platform::dde::Answer a = conv->Request("FindOpenDocument", path, kFindOpenDocumentMs);
        if (a.outcome == platform::dde::Outcome::kAck && a.data == "1") return true;
    }
    return false;
}

void CKvlApp::RestoreWorkspace() {
    // Restored files open inside the program, whatever the external programs are set to.
    std::array<bool, 3> savedEnable = {m_bToolEnable[TOOL_TEXT], m_bToolEnable[TOOL_MACRO],
                                       m_bToolEnable[TOOL_LOG]};
    m_bToolEnable[TOOL_TEXT] = m_bToolEnable[TOOL_MACRO] = m_bToolEnable[TOOL_LOG] = false;

    struct Entry {
        std::string file, split;
    };
    std::vector<Entry> entries;
    {
        platform::RegKey show = UserHive().OpenKey(AppKeyPath() + "\\Show");
        for (int n = 1;; ++n) {
            std::string file = ReadKeyString(show, "File" + std::to_string(n), "");
            if (file.empty()) break;
            entries.push_back({std::move(file), ReadKeyString(show, "Split" + std::to_string(n), "")});
        }
    }
    if (UserHive().OpenKey(AppKeyPath() + "\\Show")) {
        UserHive().DeleteKey(AppKeyPath() + "\\Show");
        UserHive().Save();
    }

    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::string list = it->file;
        RestorePlacement p;
        p.showCmd = TakeNextInt(list);
        p.left = TakeNextInt(list);
        p.top = TakeNextInt(list);
        p.right = TakeNextInt(list);
        p.bottom = TakeNextInt(list);
        p.minX = TakeNextInt(list);
        p.minY = TakeNextInt(list);
        const std::string& path = list;  // the rest, commas and all
        g_RestorePlacement = p;

        bool opened = false;
        AppDocTemplate* tmpl = nullptr;
        if (AppDocument* doc = FindOpenDocument(path, &tmpl)) {
            opened = tmpl->CreateFrameForDocument(doc);
        } else if (!path.empty() && platform::fs::Exists(path)) {
            opened = OpenDocumentFile(path) != nullptr;
        }
        if (opened && !it->split.empty() && m_pMainWnd) {
            std::string split = it->split;
            std::array<int, 13> layout{};
            for (int& v : layout) v = TakeNextInt(split);
            m_pMainWnd->RestoreActiveChildLayout(layout);
        }
    }

    g_nLayoutState = 0;
    m_bToolEnable[TOOL_TEXT] = savedEnable[0];
    m_bToolEnable[TOOL_MACRO] = savedEnable[1];
    m_bToolEnable[TOOL_LOG] = savedEnable[2];
    if (m_pMainWnd) m_pMainWnd->RestoreToolBarKind();
}

// ---- the ends that cannot go on -------------------------------------------------------------------------

void AppUi::Abort() {
    std::abort();
}

unsigned DialogPageCommandForKey(const DialogKey& key) {
    if (key.repeat || !key.ctrl || key.shift || key.alt) return 0;
    if (key.virtualKey == 0x21) return 136;
    if (key.virtualKey == 0x22) return 135;
    return 0;
}
