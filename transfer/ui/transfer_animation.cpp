#include "transfer/ui/transfer_animation.h"

#include <QPainter>

CTransferAnimation::CTransferAnimation(QWidget* parent) : QWidget(parent) {
    // The frame's background shows through around the drawing.
    setAttribute(Qt::WA_TranslucentBackground, true);
    m_timer.setInterval(kFrameMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_nFrame = (m_nFrame + 1) % kFrames;
        update();
    });
}

bool CTransferAnimation::Open(unsigned clip) {
    if (clip != kTransferClip) return false;
    m_bOpen = true;
    m_nFrame = 0;
    m_timer.start();
    update();
    return true;
}

void CTransferAnimation::Stop() {
    m_timer.stop();
}

void CTransferAnimation::Close() {
    Stop();
    m_bOpen = false;
    update();
}

void CTransferAnimation::paintEvent(QPaintEvent*) {
    if (!m_bOpen) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The clip is drawn centred at its own size, however large the frame is.
    const int clipWidth = 160, clipHeight = 40;
    painter.translate((width() - clipWidth) / 2, (height() - clipHeight) / 2);

    const QColor folder(0xE0, 0xB0, 0x40), outline(0x60, 0x48, 0x10);
    painter.setPen(outline);
    painter.setBrush(folder);
    painter.drawRect(4, 14, 32, 22);
    painter.drawRect(clipWidth - 36, 14, 32, 22);

    // The sheet rises out of the left folder, crosses over and sinks into the right one.
    const int travel = clipWidth - 2 * 36;
    const int x = 28 + travel * m_nFrame / (kFrames - 1);
    const int lift = m_nFrame * (kFrames - 1 - m_nFrame) * 40 / ((kFrames - 1) * (kFrames - 1));
    painter.setBrush(Qt::white);
    painter.setPen(Qt::darkGray);
    painter.drawRect(x, 12 - lift, 14, 18);
}
