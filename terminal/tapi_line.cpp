// The telephony call as the terminal sees it: the connected call's data line taken as the line, and the
// call's end.
#include <unistd.h>

#include "platform/document.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"

bool CKvlDoc::AttachTapiLine(int fd) {
    return m_termLine.AttachTapiLine(fd);
}

void CKvlDoc::OnTapiCallEnded(bool bBusy) {
    m_termLine.OnTapiCallEnded(bBusy);
}

bool TermLine::AttachTapiLine(int fd) {
    LineHost& host = GetLineHost();
    platform::DocumentsLocked lock;
    // A call nobody dials for any more (the attempt was cancelled while it connected), or a line that is
    // open already, gets nothing: the caller drops the call.
    if (m_pConnectingDlg == nullptr || !m_line.bUseTapi || IsLineOpen() || m_pCommThread) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!m_line.port.Adopt(fd, std::string())) return false;
    TakeOpenedPort();
    m_line.nPort = kTapiLinePort;
    if (!RegisterPortDocument(&host.Routes().ports, m_line.nPort, &m_doc)) {
        ClosePortHandle();
        m_line.nPort = m_doc.m_aModem.nPort;
        return false;
    }
    m_line.bStop.store(false);
    if (!StartCommThread()) {
        m_line.bStop.store(true);
        ClosePortHandle();
        m_line.nPort = m_doc.m_aModem.nPort;
        return false;
    }
    if (host.IsMacroTerminal(&m_doc)) {
        host.SetMacroConnected(true);
        host.SetMacroOnline(true);
    }
    // The attempt closes as connected, which makes the connection (status, log, call history).
    DialAttemptConnected();
    return true;
}

void TermLine::OnTapiCallEnded(bool bBusy) {
    if (m_doc.m_bDialling || m_pConnectingDlg != nullptr) {
        m_doc.m_bDialling = false;
        if (bBusy)
            DialAttemptBusy();
        else
            DialAttemptFailed();
    } else if (m_doc.m_bConnected) {
        AfterDisconnect();
    } else if (m_pCommThread) {
        // Taken but never connected: the line still goes with the call.
        ClosePort();
    }
    if (m_line.nPort == kTapiLinePort && !m_pCommThread && m_line.hComm < 0) m_line.nPort = m_doc.m_aModem.nPort;
}
