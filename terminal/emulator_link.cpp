// The link a terminal uses until it is given another: the line's (terminal/line_emulator_link.h).
#include "terminal/emulator_link.h"

#include "terminal/line_emulator_link.h"

EmulatorLink& DefaultEmulatorLink() {
    return GetLineEmulatorLink();
}
