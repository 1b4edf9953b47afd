// The event loop's shared contract, on the Qt loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

#include "gui/qt_event_loop.h"
#include "tests/platform/event_loop_cases.h"

namespace {

using namespace platform::event_loop_cases;  // the shared suite and its constants

struct QtTraits {
    using Loop = QtEventLoop;
    static bool TurnUntil(Loop&, const std::function<bool()>& done) {
        // A Qt timer of the test's own bounds each wait, as the headless loop's turns are bounded; it
        // is not the loop's, so it neither counts as a callback nor restarts the idle counts.
        QTimer tick;
        tick.start(10);
        const auto give_up = SteadyTime::now() + std::chrono::milliseconds(kWakeBoundMs);
        while (!done()) {
            if (SteadyTime::now() > give_up) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    static int ProcessPending(Loop& loop) { return loop.ProcessPending(); }
    static std::size_t PendingCount(const Loop& loop) { return loop.PendingCount(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopContract, QtTraits);

}  // namespace
