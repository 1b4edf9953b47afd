/*
 * A frame window whose central widget is an MDI area that it owns.
 */
#include "app/ui/main_window_skeleton.h"

#include <QMdiArea>

MainWindowSkeleton::MainWindowSkeleton(QWidget* parent) : QMainWindow(parent), mdi_area_(new QMdiArea(this)) {
    setWindowTitle(QStringLiteral("Kovlin"));
    setCentralWidget(mdi_area_);
}
