// Keeping the system from sleeping while a line is open: a logind "sleep" inhibitor lock, taken over
// the system bus and held as the descriptor logind hands back. Where no bus or no logind runs, nothing
// is held and nothing fails.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <memory>

class QObject;

class LogindSleepLock {
  public:
    // `bus` is the system bus in the program (a test's own bus in the tests).
    explicit LogindSleepLock(QDBusConnection bus);
    ~LogindSleepLock();
    LogindSleepLock(const LogindSleepLock&) = delete;
    LogindSleepLock& operator=(const LogindSleepLock&) = delete;

    // Asks for the lock (logind's answer comes through the event loop, so the windows never wait for
    // it), or lets it go at once. A lock that arrives after it was let go is closed as it comes.
    void Hold(bool hold);
    bool IsHeld() const { return m_lock.isValid(); }

  private:
    QDBusConnection m_bus;
    bool m_want = false;
    bool m_pending = false;
    QDBusUnixFileDescriptor m_lock;
    // The answers' receiver: they go with this object.
    std::unique_ptr<QObject> m_context;
};
