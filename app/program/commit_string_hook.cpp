#include "app/program/commit_string_hook.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

constexpr char kVariable[] = "KOVLIN_TEST_COMMIT_FILE";
constexpr int kPollMs = 100;
// More than any test types at once; a larger file is dropped unread.
constexpr qint64 kMostBytes = 64 * 1024;

class CommitStringHook : public QObject {
  public:
    explicit CommitStringHook(QString path) : m_path(std::move(path)) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(kPollMs);
    }

  private:
    void Poll() {
        const QFileInfo info(m_path);
        // The test renames a finished file into place: only a whole regular file is taken.
        if (!info.exists() || !info.isFile() || info.isSymLink()) return;
        QFile file(m_path);
        QByteArray bytes;
        if (info.size() <= kMostBytes && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
        file.close();
        QFile::remove(m_path);
        QWidget* focus = QApplication::focusWidget();
        if (bytes.isEmpty() || !focus) return;
        QInputMethodEvent event;
        event.setCommitString(QString::fromUtf8(bytes));
        QApplication::sendEvent(focus, &event);
    }

    QString m_path;
    QTimer m_timer;
};

}  // namespace

std::unique_ptr<QObject> InstallCommitStringHook() {
    const char* path = std::getenv(kVariable);
    if (!path || !*path) return nullptr;
    return std::make_unique<CommitStringHook>(QString::fromLocal8Bit(path));
}
