// The terminal view as a command target: the commands its input side carries out (terminal/ui/
// kvl_view_input.h), back scroll, and the printing every view has. The view answers only for its own
// commands, so that the rest of a menu reaches the document, the window and the program behind it.
#include "terminal/key_commands.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/kvl_view_input.h"

namespace {

constexpr unsigned kIdFilePageSetup = 57605;
constexpr unsigned kIdFilePrint = 57607;

// The keys the accelerators of a terminal window turn into commands: the view sends or scrolls for
// each, whatever the line's state, so they are never disabled.
bool IsKeyCommand(unsigned id) {
    using namespace term_cmd;
    if ((id >= kKeyPageUp && id <= kKeyBottom) || (id >= kKeyRight && id <= kKeyEnd)) return true;
    if (id >= kKeyEscape && id <= kKeyBackspace) return true;
    if (id == kKeyInsert || id == kKeyConnectLine || id == kKeyNumpadEnter || id == kKeyNumLock) return true;
    if (id >= kKeyCtrlFirst && id <= kKeyCtrlLast) return true;
    if (id >= kKeyNumpadFirst && id <= kKeyNumpadLast) return true;
    return (id >= kDeadKeyFirst && id <= kDeadKeyLast) || (id >= kTypeSpecialFirst && id <= kTypeSpecialLast);
}

}  // namespace

bool CKvlView::OnCommand(unsigned id) {
    switch (id) {
        case kIdFilePrint:
            PrintView(this);
            return true;
        case kIdFilePageSetup:
            OnFilePageSetup();
            return true;
        default:
            break;
    }
    return m_pInput->OnCommand(id);
}

bool CKvlView::OnUpdateCommand(unsigned id, CommandUi& ui) {
    using namespace term_cmd;
    const TermViewServices& services = GetTermViewServices();
    switch (id) {
        case kIdFilePrint:
        case kIdFilePageSetup:
        case kEditSelectAll:
        case kContextMenu:
            ui.enabled = true;
            return true;
        case kBackScroll:
            ui.enabled = true;
            ui.checked = IsBackScroll();
            return true;
        // Find and decoding need the program's find dialog, search text and decoder.
        case kEditFind:
            ui.enabled = static_cast<bool>(services.openFindDialog);
            return true;
        case kEditFindNext:
        case kEditFindPrevious:
            ui.enabled = services.findNextText && !services.findNextText().empty();
            return true;
        case kDecodeText:
            ui.enabled = m_bSelection && static_cast<bool>(services.decodeText);
            return true;
        default:
            break;
    }
    if (const std::optional<bool> enabled = m_pInput->IsCommandEnabled(id)) {
        ui.enabled = *enabled;
        return true;
    }
    if (IsKeyCommand(id)) {
        ui.enabled = true;
        return true;
    }
    return false;
}
