// The hold on the system's sleep against a logind of the test's own: a private message bus (a
// dbus-daemon the test starts) on which a stand-in answers Inhibit with a pipe, whose other end shows
// whether the program still holds the lock.
#include "app/ui/sleep_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A bus of the test's own, gone with the object.
class PrivateBus {
  public:
    PrivateBus() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const int rc = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = 0;
            ::close(out[0]);
            return;
        }
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
        ::close(out[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return address_; }
    // A connection of its own to the bus, under `name`.
    QDBusConnection Connect(const char* name) const {
        return QDBusConnection::connectToBus(QString::fromStdString(address_), QString::fromLatin1(name));
    }

  private:
    pid_t pid_ = 0;
    std::string address_;
};

// logind as far as Inhibit goes: each call gets a pipe's write end; the read end stays here.
class FakeLogind : public QDBusVirtualObject {
  public:
    ~FakeLogind() override {
        for (int fd : readEnds) ::close(fd);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
            message.member() != QLatin1String("Inhibit"))
            return false;
        QStringList args;
        for (const QVariant& v : message.arguments()) args << v.toString();
        calls.push_back(args);
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        readEnds.push_back(p[0]);
        {
            QDBusUnixFileDescriptor writeEnd(p[1]);  // a copy of its own goes with the answer
            connection.send(message.createReply(QVariantList{QVariant::fromValue(writeEnd)}));
        }
        ::close(p[1]);
        return true;
    }

    // Whether every copy of the lock's descriptor is closed: its pipe then reads as ended.
    static bool Released(int readEnd, int waitMs) {
        QElapsedTimer timer;
        timer.start();
        do {
            pollfd p{readEnd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0) return true;
            QTest::qWait(10);
        } while (timer.elapsed() < waitMs);
        return false;
    }

    std::vector<QStringList> calls;
    std::vector<int> readEnds;
};

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QTest::qWait(10);
    return done();
}

class SleepLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
        server_ = bus_.Connect("logind");
        ASSERT_TRUE(server_.isConnected());
        client_ = bus_.Connect("program");
        ASSERT_TRUE(client_.isConnected());
    }
    void Serve() {
        ASSERT_TRUE(server_.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(server_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind_));
    }
    void TearDown() override {
        server_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    }

    PrivateBus bus_;
    FakeLogind logind_;
    QDBusConnection server_{QString()};
    QDBusConnection client_{QString()};
};

TEST_F(SleepLockTest, TakesASleepBlockAndLetsItGo) {
    Serve();
    LogindSleepLock lock(client_);
    lock.Hold(true);
    ASSERT_TRUE(WaitFor([&] { return lock.IsHeld(); }));
    ASSERT_EQ(logind_.calls.size(), 1u);
    EXPECT_EQ(logind_.calls[0].at(0), QStringLiteral("sleep"));
    EXPECT_EQ(logind_.calls[0].at(1), QStringLiteral("Kovlin"));
    EXPECT_EQ(logind_.calls[0].at(3), QStringLiteral("block"));
    EXPECT_FALSE(FakeLogind::Released(logind_.readEnds[0], 200)) << "the lock was not kept";
    lock.Hold(true);  // held already: not asked again
    QTest::qWait(50);
    EXPECT_EQ(logind_.calls.size(), 1u);
    lock.Hold(false);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(FakeLogind::Released(logind_.readEnds[0], 2000));
    // And again, for the next line that opens.
    lock.Hold(true);
    ASSERT_TRUE(WaitFor([&] { return lock.IsHeld(); }));
    EXPECT_EQ(logind_.calls.size(), 2u);
}

TEST_F(SleepLockTest, ALockLetGoBeforeItArrivesIsClosedAsItComes) {
    Serve();
    LogindSleepLock lock(client_);
    lock.Hold(true);
    lock.Hold(false);
    ASSERT_TRUE(WaitFor([&] { return logind_.calls.size() == 1; }));
    QTest::qWait(100);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_TRUE(FakeLogind::Released(logind_.readEnds[0], 2000));
}

TEST_F(SleepLockTest, WithoutLogindOrWithoutABusNothingIsHeldAndNothingFails) {
    // A bus on which no logind answers.
    LogindSleepLock lock(client_);
    lock.Hold(true);
    QTest::qWait(300);
    EXPECT_FALSE(lock.IsHeld());
    lock.Hold(false);
    // No bus at all.
    LogindSleepLock none(QDBusConnection(QStringLiteral("no such connection")));
    none.Hold(true);
    QTest::qWait(50);
    EXPECT_FALSE(none.IsHeld());
    none.Hold(false);
}

}  // namespace
