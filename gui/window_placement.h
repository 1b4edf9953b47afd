// A top-level widget as the saved window positions see it (section Window: <name>X, <name>Y, <name>Icon).
#pragma once

#include <QWidget>

#include "base/profile.h"

class WidgetPlacement : public PlacementWindow {
  public:
    explicit WidgetPlacement(QWidget& widget) : m_widget(widget) {}

    WindowRect CurrentRect() const override;
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    WindowRect NormalRect() const override;
    bool IsMinimized() const override;
    // Moves the window; it is shown without taking the focus in either case, minimised when asked.
    void SetPlacement(const WindowRect& normal, WindowShow show) override;

  private:
    QWidget& m_widget;
};
