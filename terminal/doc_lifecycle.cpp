// A terminal document's life: construction, the buffers it allocates once, new and open.
#include <cstdint>
#include <new>
#include <random>

#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/auto_login.h"
#include "terminal/kvl_doc.h"
#include "terminal/terminal_host.h"

namespace {

constexpr unsigned kIdsFileNotFound = 18246;
constexpr unsigned kIdsFileAlreadyOpen = 17951;
constexpr unsigned kIdsConfirmDeleteScreen = 18236;

}  // namespace

CKvlDoc::CKvlDoc() = default;

CKvlDoc::~CKvlDoc() {
    // A sender still running must not reach the terminal once it is gone.
    if (TextSendSink* sender = m_pTextSender) {
        m_pTextSender = nullptr;
        sender->OnTerminalGone();
    }
    GetTerminalHost().OnTerminalDestroyed(this);
    WipeString(m_strPassword);
}

int CKvlDoc::GetConnectionKind() const {
    if (m_termLine.m_line.bTelnet) return CONN_TELNET;
    if (m_termLine.m_line.bUseTapi) return CONN_TAPI;
    return CONN_COM;
}

bool CKvlDoc::AllocBuffers() {
    if (m_bBuffersReady) return true;
    if (!m_screen.AllocRing()) {
        GetTerminalHost().OutOfMemory();
        return false;
    }
    m_screen.ClearRing();
    for (LineOverlapped* overlapped : {&m_termLine.m_line.ovWrite, &m_termLine.m_line.ovRead}) {
        if (!overlapped->hEvent)
            overlapped->hEvent.reset(new (std::nothrow) platform::ManualResetEvent(false));
        if (!overlapped->hEvent) return false;
    }
    LoadModemChoice();
    LoadUseTapi();
    m_bBuffersReady = true;
    return true;
}

bool CKvlDoc::OnNewDocument() {
    if (!AllocBuffers()) return false;
    if (!platform::Document::OnNewDocument()) return false;
    LoadModemProfile();
    m_bNewDocument = true;
    return true;
}

bool CKvlDoc::OnOpenDocument(const std::string& path) {
    if (!AllocBuffers()) return false;
    TerminalHost& host = GetTerminalHost();
    if (!platform::fs::Exists(path)) {
        host.MessageBox(resources::LoadString(kIdsFileNotFound), MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    // A file open in this program is the template's to activate; one open in another instance is refused.
    if (!host.FindOpenDocument(path) && host.AskOtherInstances(path)) {
        host.MessageBox(resources::LoadString(kIdsFileAlreadyOpen), MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    if (!platform::Document::OnOpenDocument(path)) {
        host.OpenFailed(path, LastError());
        return false;
    }
    if (!m_bNewDocument) LoadModemProfile();
    m_termLine.ApplyCommSettings();
    return true;
}

void CKvlDoc::SeedPasswordFiller() {
    // The same password always gives the same fillers: seeded with the sum of its bytes as signed bytes.
    int sum = 0;
    for (const char c : m_strPassword) sum += static_cast<signed char>(c);
    std::minstd_rand generator(static_cast<std::uint32_t>(sum));
    for (int& filler : m_anPasswordFiller) filler = static_cast<int>(generator() & 3u);
}

void CKvlDoc::ClearScreenLog() {
    bool planesOk = true;
    {
        platform::DocumentsLocked lock;
        m_screen.m_nRingTop = 0;
        m_screen.m_nRingLines = 0;
        m_screen.m_nConnectRingLine = 0;
        m_screen.m_nRingColumn = 0;
        m_screen.m_nRingWideColumn = 0;
        m_screen.m_nHintRingCol = 0;
        m_screen.m_nLinesAdded = 0;
        m_screen.m_nLinesDropped = 0;
        m_screen.ClearRing();
        m_emulator.m_nEscState = 0;
        m_emulator.m_nBPlusStart = 0;
        m_screen.m_bWrapPending = false;
        if (IsScreenEmulation()) planesOk = m_emulator.AllocScreenPlanes();
    }
    // Told after the lock is left, so that the macro thread is not held up while the message shows.
    if (!planesOk) GetTerminalHost().OutOfMemory();
    SendHint(term_hint::Make(HINT_TERM_REDRAW));
    SetModifiedFlag(true);
}

void CKvlDoc::OnClearScreenLog(bool& promptDeleteScreen) {
    if (promptDeleteScreen) {
        bool dontAskAgain = false;
        const bool yes =
            GetTerminalHost().Confirm(resources::LoadString(kIdsConfirmDeleteScreen), &dontAskAgain);
        if (dontAskAgain) promptDeleteScreen = false;
        if (!yes) return;
    }
    ClearScreenLog();
}
