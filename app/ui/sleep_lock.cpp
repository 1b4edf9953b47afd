/*
 * Hold records whether the lock is wanted and sends logind at most one request at a time without
 * waiting. The answer comes later through the event loop and is kept only if the lock is still
 * wanted then. Held or not is simply whether m_lock has a valid descriptor.
 */
#include "app/ui/sleep_lock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

namespace {

// Without an answer in this time the call ends as an error, which clears m_pending, so a later
// Hold(true) can ask again.
constexpr int kAnswerMs = 5000;

}  // namespace

LogindSleepLock::LogindSleepLock(QDBusConnection bus) : m_bus(std::move(bus)), m_context(std::make_unique<QObject>()) {}

LogindSleepLock::~LogindSleepLock() = default;

void LogindSleepLock::Hold(bool hold) {
    m_want = hold;
    if (!hold) {
        // Closing our copy of the descriptor is what releases logind's lock.
        m_lock = QDBusUnixFileDescriptor();
        return;
    }
    // Hold(true), Hold(false), Hold(true) before the answer sends one call, and its lock is kept
    // because m_want is true again.
    if (m_lock.isValid() || m_pending || !m_bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kovlin") << QStringLiteral("回線が開いています")
         << QStringLiteral("block");
    m_pending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kAnswerMs), m_context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_context.get(),
                     [this](QDBusPendingCallWatcher* w) {
                         m_pending = false;
                         QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         w->deleteLater();
                         // No logind, or it refused: the program runs on without the lock.
                         if (m_want && reply.isValid() && reply.value().isValid()) m_lock = reply.value();
                     });
}
