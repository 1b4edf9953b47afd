/*
 * Converts editor text to clipboard text and back, changing both the encoding and the line ends on
 * the way.
 */
#include "editor/ui/edit_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "gui/qt_text.h"
#include "platform/codepage.h"

QString EditTextToPlain(std::string_view cp932) {
    QString text = ToQString(cp932);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::string PlainTextToEdit(QString text) {
    // A lone CR or LF is no line end inside: every line end becomes CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The CR LF pairs must be folded before this step, or each would end up as two line ends.
    // `a\rb\r\nc` is `a\nb\nc` by now, so the last step widens each LF exactly once.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return platform::codepage::FromUtf16(text.toStdU16String());
}

bool QtEditClipboard::SetText(std::string_view cp932) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(EditTextToPlain(cp932));
    return true;
}

GlobalText QtEditClipboard::GetText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const QString text = clipboard->text();
    // Empty text and no text at all give the same result: no value.
    if (text.isEmpty()) return std::nullopt;
    return PlainTextToEdit(text);
}
