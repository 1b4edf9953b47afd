#include "app/program/macro_setup.h"

#include <pwd.h>
#include <unistd.h>

#include "app/program/document_windows.h"
#include "app/ui/main_frame.h"
#include "editor/ui/mac_window.h"
#include "macro/macro_token.h"

namespace {

// The runs of one line, as many as a line of the editor can hold.
constexpr int kRunsMax = 512;

std::string LoginName() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

}  // namespace

void InstallMacroTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area) {
    InstallDocumentWindows<CMacDocument, CMacroFrame>(tmpl, std::move(area));
    // File > New keeps making terminals until it asks for a kind; macro windows open their files (and
    // a macro file that is not there yet, once the user agrees to make it).
    tmpl.SetOfferedForNew(false);
}

ProgramMacroViews::ProgramMacroViews(QtAppUi& ui) {
    MacroViewServices& s = GetMacroViewServices();
    s.colorRuns = [](std::string_view line, std::vector<int32_t>& starts, std::vector<int>& kinds) {
        int offsets[kRunsMax];
        int found[kRunsMax];
        const int n = macro::ColorMacroLine(line, offsets, found, kRunsMax);
        for (int i = 0; i < n; ++i) {
            starts.push_back(offsets[i]);
            kinds.push_back(found[i]);
        }
        starts.push_back(0);
        kinds.push_back(0);
    };
    s.lineColorKind = [&ui](const std::string& path, int32_t row) {
        CMainFrame* main = ui.MainFrame();
        return main && main->Debugger() ? main->Debugger()->GetMacroLineColorKind(path, row) : 0;
    };
    s.toggleBreakpoint = [&ui](const std::string& path, int32_t row) {
        if (CMainFrame* main = ui.MainFrame(); main && main->Debugger()) main->Debugger()->ToggleBreakpoint(path, row);
    };
    s.isMacroRunning = [&ui] { return ui.MainFrame() && ui.MainFrame()->IsMacroRunning(); };
    s.watchWord = [&ui](const std::string& word) {
        if (CMainFrame* main = ui.MainFrame()) main->WatchWord(word);
    };
    s.runFile = [&ui](const std::string& path) {
        if (CMainFrame* main = ui.MainFrame()) main->StartMacroOn(path, false, nullptr);
    };
    s.selectFile = [&ui](const std::string& path) {
        if (CMainFrame* main = ui.MainFrame()) main->SelectMainMacro(path);
    };
    s.userName = [] { return LoginName(); };
    s.showContextMenu = [&ui](QWidget& view, QPoint at) {
        if (CMainFrame* main = ui.MainFrame()) main->ShowMacroContextMenu(view, at);
    };
}

ProgramMacroViews::~ProgramMacroViews() { GetMacroViewServices() = MacroViewServices{}; }
