/*
 * Screens entry names without changing them; the length limit counts bytes.
 */
#include "platform/dialup.h"

namespace platform {

bool DialUpEntryNameIsValid(std::string_view name) {
    if (name.empty() || name.size() > 256 || name.front() == '-') return false;
    for (char c : name) {
        // Where char is signed, UTF-8 bytes would otherwise be negative and fail the test below.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

}  // namespace platform
