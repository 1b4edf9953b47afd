/*
 * Sorts command ids by fixed number and keeps no state: one test is an inclusive range, the other
 * a list of exceptions. The answers are independent, so 32962 both extends the selection and
 * counts as horizontal.
 */
#include "base/command_class.h"

namespace {

// The command ids of the menus and key tables.
constexpr unsigned kLeft = 32777;
constexpr unsigned kRight = 32820;
constexpr unsigned kHome = 32822;
constexpr unsigned kEnd = 32823;
constexpr unsigned kFirstExtendSelect = 32960;
constexpr unsigned kShiftRight = 32962;
constexpr unsigned kShiftLeft = 32963;
constexpr unsigned kShiftHome = 32966;
constexpr unsigned kShiftEnd = 32967;
constexpr unsigned kLastExtendSelect = 32969;
constexpr unsigned kCtrlRight = 33002;
constexpr unsigned kCtrlLeft = 33003;

}  // namespace

bool IsExtendSelectCommand(unsigned commandId) {
    return commandId >= kFirstExtendSelect && commandId <= kLastExtendSelect;
}

bool IsVerticalMoveCommand(unsigned commandId) {
    switch (commandId) {
        case kLeft:
        case kRight:
        case kHome:
        case kEnd:
        case kShiftRight:
        case kShiftLeft:
        case kShiftHome:
        case kShiftEnd:
        case kCtrlRight:
        case kCtrlLeft:
            return false;
        // Ids outside the list land here, even ones that move nothing, so a new horizontal move
        // must be listed above.
        default:
            return true;
    }
}
