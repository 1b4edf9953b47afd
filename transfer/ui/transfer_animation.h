// The little clip the progress window plays while a transfer runs: a sheet of paper carried from one
// folder to another, drawn by the widget itself, so that no video decoder is needed.
#pragma once

#include <QTimer>
#include <QWidget>

class CTransferAnimation : public QWidget {
  public:
    // The only clip there is.
    static constexpr unsigned kTransferClip = 218;
    // Frames of one pass, and the time each one stays.
    static constexpr int kFrames = 12;
    static constexpr int kFrameMs = 100;

    explicit CTransferAnimation(QWidget* parent);

    // Loads `clip` and plays it in a loop; false for a clip that does not exist.
    bool Open(unsigned clip);
    void Stop();
    // Stops and unloads the clip: nothing is drawn until the next Open.
    void Close();

    bool IsPlaying() const { return m_timer.isActive(); }
    bool IsOpen() const { return m_bOpen; }
    int Frame() const { return m_nFrame; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer m_timer;
    bool m_bOpen = false;
    int m_nFrame = 0;
};
