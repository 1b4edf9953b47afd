// Deferred work at idle time, and the orderly end: a running macro first, then the lines, then the
// documents; the settings are written back last.
#include <chrono>
#include <thread>

#include "app/core/app_ids.h"
#include "app/core/kvl_app.h"
#include "base/strings.h"

namespace {

uint64_t TickMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

std::vector<AppDocument*> CKvlApp::AllDocuments() const {
    std::vector<AppDocument*> docs;
    for (AppDocTemplate* t : m_templates) {
        for (AppDocument* d : t->GetDocuments()) docs.push_back(d);
    }
    return docs;
}

bool CKvlApp::OnIdle(int count) {
    if (m_pMainWnd) m_pMainWnd->OnIdleUpdate(count);

    if (count == 1) {
        UpdateSleepInhibit();
    } else if (count == 2) {
        if (m_bRefreshFrame) {
            m_bRefreshFrame = false;
            if (m_pMainWnd) m_pMainWnd->RefreshToolBars();
        }
        if (!m_bLibrariesLoaded) LoadOptionalLibraries();
        if (!m_strStartupMacro.empty() && m_pMainWnd) m_pMainWnd->StartMacro(m_strStartupMacro, false);
        for (AppDocument* doc : AllDocuments()) {
            if (m_bRefreshViews) doc->UpdateAllViews();
            if (m_bRefreshTitles) {
                std::string path = doc->GetPathName();
                if (!path.empty()) doc->SetPathName(path, true);
            }
        }
        if (m_bReformatText) {
            for (AppDocTemplate* t : {m_pTextTemplate, m_pMacroTemplate}) {
                if (t == nullptr) continue;
                for (AppDocument* doc : t->GetDocuments()) doc->RewrapAll();
            }
        }
        m_strStartupMacro.clear();
        m_bReformatText = m_bRefreshViews = m_bRefreshTitles = false;
    } else if (count == 3) {
        if (m_bExitRequested && !IsAnyLineBusy(false)) {
            m_bExitRequested = false;
            if (m_pMainWnd) m_pMainWnd->Close();
        }
    } else if (count == 20) {
        if (m_pTermTemplate) {
            for (AppDocument* doc : m_pTermTemplate->GetDocuments()) {
                if (!doc->IsTelnetCrPending()) continue;
                doc->SendLineByte(0);
                doc->SetTelnetCrPending(false);
            }
        }
    } else if (count == 100) {
        StartRemoteMacro();
    }
    return count < platform::kIdleCountLimit;
}

void CKvlApp::StartRemoteMacro() {
    if (m_remoteMacros.empty()) return;
    std::string path = CombineFolderFile(m_remoteMacros.front(), Dir(m_strMacroDir));
    m_remoteMacros.pop_front();
    // One a burst; the next burst takes the next one, and with nothing else to do the loop would rest
    // before it.
    if (!m_remoteMacros.empty()) m_ui.Loop().Post([] {});
    if (!m_pMainWnd || m_pMainWnd->IsMacroRunning()) {
        Message(app_ids::kRemoteMacroRefused, MessageButtons::kOk, MessageIcon::kExclamation, path);
        return;
    }
    m_pMainWnd->StartMacro(path, false);
}

bool CKvlApp::IsAnyLineBusy(bool bIgnoreConnected) {
    if (m_modules.TapiIsBusy()) return true;
    if (!m_pTermTemplate) return false;
    for (AppDocument* doc : m_pTermTemplate->GetDocuments()) {
        TerminalLineState s = doc->GetLineState();
        if (s.rasHangUpPending || (!bIgnoreConnected && s.connected)) return true;
    }
    return false;
}

bool CKvlApp::AreAllLinesClosed() {
    if (m_modules.TapiIsBusy()) return false;
    if (!m_pTermTemplate) return true;
    for (AppDocument* doc : m_pTermTemplate->GetDocuments()) {
        TerminalLineState s = doc->GetLineState();
        if (s.lineOpen || s.rasConnection || s.busy || s.dialling) return false;
    }
    return true;
}

void CKvlApp::UpdateSleepInhibit() {
    // Where the system asks whether it may sleep, the answer was no while a line is open; here the
    // program holds the system's sleep for as long as that is so.
    const bool inhibit = !m_bExited && !AreAllLinesClosed();
    if (inhibit == m_bSleepInhibited) return;
    m_bSleepInhibited = inhibit;
    m_ui.InhibitSleep(inhibit);
}

bool CKvlApp::SaveAndCloseAll(int mode) {
    // Closing takes a document off its template's list: the list is taken first.
    for (AppDocument* doc : AllDocuments()) {
        if ((mode == 0 || mode == 1) && !doc->SaveModified()) return false;
        if (mode == 1 || mode == 2) doc->OnCloseDocument();
    }
    return true;
}

void CKvlApp::OnCloseAll() {
    SaveAndCloseAll(1);
}

void CKvlApp::OnFileSaveAll() {
    for (AppDocument* doc : AllDocuments()) {
        if (doc->GetDocKind() != DOCKIND_LOG) doc->OnFileSave();
    }
}

bool CKvlApp::CanSaveAll() {
    for (AppDocument* doc : AllDocuments()) {
        if (doc->IsModified()) return true;
    }
    return false;
}

bool CKvlApp::SaveAllModified() {
    if (m_pMainWnd && m_pMainWnd->IsMacroRunning()) {
        if (!m_bMacroStopAsked && Message(app_ids::kMacroRunningStop, MessageButtons::kYesNo,
                                          MessageIcon::kQuestion) == MessageAnswer::kYes) {
            m_pMainWnd->StopMacro();
            m_bMacroStopAsked = true;
        }
        if (m_bMacroStopAsked) m_bExitRequested = true;
        return false;
    }
    if (m_bUserCtrl && m_bAutoLoad && m_pMainWnd) {
        g_nLayoutSlot = 1;
        m_pMainWnd->PrepareSaveLayouts();
        g_nLayoutState = 1;
    }
    if (IsAnyLineBusy(true)) return false;
    if (!SaveAndCloseAll(0)) {
        g_nLayoutState = 0;
        return false;
    }
    m_modules.TapiShutdown();
    if (IsAnyLineBusy(true)) return false;
    m_modules.UnloadTapi();
    SaveAndCloseAll(2);
    if (m_pMainWnd) m_pMainWnd->SaveBarState();
    // The end is certain now: a later start must not hand its work to an instance that is going.
    m_ddeServer.reset();
    return true;
}

int CKvlApp::ExitInstance() {
    if (m_bExited) return 0;
    m_bExited = true;
    m_ddeServer.reset();
    UpdateSleepInhibit();
    if (m_bInitialized) {
        m_modules.SaveComLineSettings();
        m_modules.SaveComDocSettings();
        m_modules.SaveKvlDocGlobalSettings();
        m_modules.SaveMyViewSettings();
        m_modules.SaveLogViewSettings();
        m_modules.SaveTextViewSettings();
        if (m_bContextMenuLoaded) m_modules.DestroySharedContextMenu();
        m_modules.SaveKvlViewGlobalSettings();
        m_modules.SaveComViewSettings();
        if (g_nShowTerm != g_nShowTermLoaded) WriteProfileIntById("Window", app_ids::kShowTerm, g_nShowTerm);
        m_modules.TermMainFrameStatics();
        FreeOptionalLibraries();
        m_modules.FreeRasLibrary();
        SaveAppSettings();
        if (m_pRecentTermList) {
            m_pRecentTermList->WriteList(*this);
            m_pRecentTermList.reset();
        }
    }
    m_instance.Leave();
    if (m_bInitialized && m_pRecentFileList) m_pRecentFileList->WriteList(*this);
    m_pMainWnd.reset();
    return 0;
}

void CKvlApp::PumpMessages() {
    m_ui.PumpWaitingMessages();
    if ((m_nPumpCount & 0x3FFF) == 0) {
        for (int count = 0; OnIdle(count); ++count) {
        }
    }
    ++m_nPumpCount;
}

void CKvlApp::WaitPumpingMessages(unsigned ms) {
    // Milliseconds of a 64-bit clock: the end never wraps round to before the start.
    const uint64_t end = TickMs() + ms;
    while (TickMs() < end) {
        PumpMessages();
        uint64_t now = TickMs();
        // The toolkit's pump returns at once when nothing waits; a short sleep keeps the wait from
        // spinning a processor.
        if (now < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(end - now, 5)));
    }
}
