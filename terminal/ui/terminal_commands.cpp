// The terminal document as the menus reach it: the terminal document's own commands (CKvlDoc, which
// also saves under its own name), then the commands of every document window (save as, close).
#include "terminal/doc_command_ids.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/terminal_template.h"

namespace {

constexpr unsigned kIdFileSaveAs = 57604;

}  // namespace

bool CTerminalDocument::OnCommand(unsigned id) {
    if (m_doc.OnCommand(id)) return true;
    switch (id) {
        case kIdFileSaveAs:
            m_doc.DoSave({}, true);
            return true;
        case ID_FILE_CLOSE:
            // The object goes with the close: nothing of it may be touched afterwards.
            if (SaveModified()) OnCloseDocument();
            return true;
        default:
            return false;
    }
}

bool CTerminalDocument::OnUpdateCommand(unsigned id, CommandUi& ui) {
    if (m_doc.OnUpdateCommand(id, ui)) return true;
    switch (id) {
        case kIdFileSaveAs:
        case ID_FILE_CLOSE:
            ui.enabled = true;
            return true;
        default:
            return false;
    }
}
