/*
 * Settles where a document is written and whether a changed one may close. Neither function writes
 * anything itself: the first only returns a path, the second leaves the writing to its `save`
 * callback.
 */
#include "editor/ui/doc_save.h"

#include <QFileDialog>

#include "editor/com_doc.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/doc_command_ids.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

std::optional<std::string> ChooseSavePath(const CComDoc& doc, bool askName,
                                          const std::function<std::optional<std::string>(std::string_view)>& prompt,
                                          QWidget* parent, std::string_view extension, const QString& filter) {
    const std::string path = doc.GetPathName();
    if (!askName && !path.empty()) return path;
    std::optional<std::string> chosen;
    if (prompt) {
        // A document titled `memo` without a path is suggested as `memo.txt` when `extension` is
        // `.txt`.
        chosen = prompt(path.empty() ? doc.GetTitle() + std::string(extension) : path);
    } else {
        const QString name = QFileDialog::getSaveFileName(parent, QString(), ToQString(path), filter);
        if (!name.isEmpty()) chosen = platform::codepage::FromUtf16(name.toStdU16String());
    }
    // An empty answer counts as a cancel, so a returned path is never empty.
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

bool SaveModifiedDocument(const CComDoc& doc, std::string_view title, const std::function<bool()>& save) {
    if (!doc.IsModified()) return true;
    switch (GetTerminalHost().AskToSave(FormatLineMessage(doc_ids::kAskToSave, {title}))) {
        case MsgResult::Yes:
            // A save that fails or is called off returns false and so stops the close as well.
            return save();
        case MsgResult::No:
            return true;
        default:
            return false;
    }
}
