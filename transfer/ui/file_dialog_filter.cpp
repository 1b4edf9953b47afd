#include "transfer/ui/file_dialog_filter.h"

#include <QStringList>

#include "app/ui/qt_text.h"

QString ToQtFileFilter(std::string_view filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        if (text.isEmpty() && parts[i + 1].isEmpty()) break;  // the closing "||"
        // The text names its patterns in brackets already; Qt reads them from the end of the entry.
        const qsizetype bracket = text.lastIndexOf(QLatin1Char('('));
        if (bracket > 0) text = text.left(bracket).trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        filters << text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}
