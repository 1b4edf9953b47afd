// The main window as far as it goes yet: a QMainWindow titled "Kovlin" around a multiple-document
// area, which the main window proper grows from.
#pragma once

#include <QMainWindow>

class QMdiArea;

class MainWindowSkeleton : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindowSkeleton(QWidget* parent = nullptr);

    QMdiArea* MdiArea() const { return mdi_area_; }

  private:
    QMdiArea* mdi_area_;
};
