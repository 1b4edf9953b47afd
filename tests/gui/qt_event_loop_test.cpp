// What only the Qt loop has: Qt's nested loops, Qt's input events, and notifiers that would fire again
// in a nested loop.
#include "gui/qt_event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace {

// Run, ended with -1 instead of hanging when the test's own Quit never comes. The guard is a Qt timer,
// not one of the loop's, so it restarts no idle counts.
int RunBounded(QtEventLoop& loop) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&loop] { loop.Quit(-1); });
    guard.start(5000);
    return loop.Run();
}

// A modal dialog's loop is nested inside Run: the idle work must not run under it.
TEST(QtEventLoop, NestedLoopTakesNoIdleSteps) {
    QtEventLoop loop;
    std::vector<int> counts;
    bool nested = false;
    int steps_while_nested = 0;
    loop.SetIdleHandler([&](int count) {
        if (nested) {
            ++steps_while_nested;
            return true;
        }
        counts.push_back(count);
        if (count == 2) {
            QEventLoop inner;
            QTimer::singleShot(40, &inner, &QEventLoop::quit);
            nested = true;
            inner.exec();
            nested = false;
        } else if (count == 5) {
            loop.Quit(0);
        }
        return true;
    });
    EXPECT_EQ(RunBounded(loop), 0);
    EXPECT_EQ(steps_while_nested, 0);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The user's keys and clicks reach the window as Qt events, not as messages of the loop: they too wake
// the idle work from its rest, as a message would.
TEST(QtEventLoop, UserInputStartsTheIdleCountsAgain) {
    QtEventLoop loop;
    QWidget widget;
    std::vector<int> counts;
    int rests = 0;
    loop.SetIdleHandler([&](int count) {
        counts.push_back(count);
        if (count == platform::kIdleCountLimit && rests++ == 0) {
            // A Qt timer, not one of the loop's: only the key it types may restart the counts.
            QTimer::singleShot(30, &widget, [&widget] { QTest::keyClick(&widget, Qt::Key_A); });
        } else if (rests == 1 && count == 3) {
            loop.Quit(0);
        }
        return true;
    });
    EXPECT_EQ(RunBounded(loop), 0);
    std::vector<int> expected;
    for (int i = 0; i <= platform::kIdleCountLimit; ++i) expected.push_back(i);
    for (int i = 0; i <= 3; ++i) expected.push_back(i);
    EXPECT_EQ(counts, expected);
}

// A callback that runs a nested loop while its descriptor stays ready is not called again inside it,
// and the descriptor is not polled meanwhile; afterwards the notifications resume.
TEST(QtEventLoop, DescriptorCallbackRunningANestedLoop) {
    QtEventLoop loop;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    int calls = 0;
    int depth = 0;
    int reentered = 0;
    int nested_turns = 0;
    ASSERT_TRUE(loop.WatchFd(fds[0], platform::kFdReadable, [&](unsigned) {
        ++calls;
        if (depth > 0) ++reentered;
        if (calls > 1) return;  // leaves the byte unread: still ready
        ++depth;
        QEventLoop inner;
        QTimer::singleShot(40, &inner, &QEventLoop::quit);
        // Turns of the dispatcher: a descriptor still polled would wake it in every one.
        auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                        &QAbstractEventDispatcher::awake, [&] { ++nested_turns; });
        inner.exec();
        QObject::disconnect(counter);
        --depth;
    }));
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(reentered, 0);
    EXPECT_LT(nested_turns, 20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(calls, 2);
    loop.UnwatchFd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
