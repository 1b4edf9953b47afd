// Pieces of the telnet and login tests: a line host that lets the document's own telnet code and login
// run, a dialog stand-in that records how an attempt ended, loopback listeners, and inetutils-telnetd
// started inetd-style on one accepted connection.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "terminal/auto_login.h"
#include "terminal/telnet.h"
#include "tests/support/loopback_listener.h"
#include "tests/terminal/line/line_test_support.h"

extern char** environ;

namespace kvtest {

// The recording host, but with the document's telnet machine, connect, socket close and login.
class TelnetLineHost : public RecordingLineHost {
  public:
    int HandleTelnetCommand(CKvlDoc& doc, uint8_t byte) override {
        return doc.Line().HandleTelnetCommand(byte);
    }
    bool OnSocketConnected(CKvlDoc& doc) override {
        Note("socketConnected");
        return doc.Line().OnSocketConnected(doc.Line().Telnet().m_nMappedSock);
    }
    void CloseTelnetSocket(CKvlDoc& doc) override {
        Note("closeSocket");
        doc.Line().CloseTelnetSocket();
    }
    void AutoLoginReceive(CKvlDoc& doc, const char* text, int count) override {
        Consumed("login", text, count);
        if (doc.Line().m_pAutoLoginDlg != nullptr) doc.Line().m_pAutoLoginDlg->Receive(text, count);
    }
};

// What the connecting dialog heard of an attempt.
class RecordingAttempt : public TelnetAttemptObserver {
  public:
    void OnTelnetAttemptFailed(CKvlDoc&, TelnetFailure why, int error) override {
        ++failures;
        failure = why;
        failureError = error;
    }
    void OnTelnetAttemptConnected(CKvlDoc&) override { ++connects; }
    bool Ended() const { return failures + connects > 0; }

    int failures = 0;
    int connects = 0;
    TelnetFailure failure = TelnetFailure::kSocket;
    int failureError = 0;
};

// inetutils-telnetd on the first connection to a loopback port, running `program` instead of login.
// It and what it started are killed when the object goes.
class TelnetdPeer {
  public:
    static std::string Path() { return access("/usr/sbin/telnetd", X_OK) == 0 ? "/usr/sbin/telnetd" : ""; }

    explicit TelnetdPeer(std::string program) : program_(std::move(program)) {
        acceptor_ = std::thread([this] {
            const int conn = listener_.Accept(10000);
            if (conn < 0) return;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, conn, 0);
            posix_spawn_file_actions_adddup2(&actions, conn, 1);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawnattr_t attr;
            posix_spawnattr_init(&attr);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
            std::string path = Path();
            std::vector<char*> argv{path.data(), const_cast<char*>("-h"), const_cast<char*>("-E"),
                                    program_.data(), nullptr};
            pid_t pid = -1;
            if (posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ) == 0) pid_.store(pid);
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            ::close(conn);
        });
    }
    ~TelnetdPeer() {
        acceptor_.join();
        const pid_t pid = pid_.load();
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    TelnetdPeer(const TelnetdPeer&) = delete;
    TelnetdPeer& operator=(const TelnetdPeer&) = delete;

    const Listener& Listening() const { return listener_; }
    uint16_t Port() const { return listener_.port(); }

  private:
    std::string program_;
    Listener listener_;
    std::atomic<pid_t> pid_{-1};
    std::thread acceptor_;
};

// Makes the document a closed telnet terminal whose port setting is `service`.
inline void MakeTelnetTerminal(CKvlDoc& doc, std::string service) {
    doc.Line().m_line.bTelnet = true;
    doc.Line().m_line.sock = -1;
    doc.m_bConnected = false;
    doc.m_strTelnetService = std::move(service);
    doc.Emulator().SetEmulatorLink(&GetLineEmulatorLink());
}

}  // namespace kvtest
