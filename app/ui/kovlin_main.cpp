/*
 * Starts the Qt application, shows the main window and returns the event loop's result.
 */
#include "app/ui/kovlin_main.h"

#include <QApplication>

#include "app/ui/main_window_skeleton.h"
#include "app/ui/qt_event_loop.h"

int KovlinMain(int& argc, char** argv) {
    QApplication application(argc, argv);
    QtEventLoop loop;
    MainWindowSkeleton window;
    window.show();
    return loop.Run();
}
