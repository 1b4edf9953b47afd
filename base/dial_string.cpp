/*
 * Joins prefix, area code and number with spaces, leaving out the area code for calls within the
 * user's own area.
 */
#include "base/dial_string.h"

namespace {

std::string_view WithoutTrunkZero(std::string_view code) {
    // At most one zero goes: "03" becomes "3", "003" becomes "03".
    if (!code.empty() && code.front() == '0') code.remove_prefix(1);
    return code;
}

}  // namespace

std::string BuildDialString(std::string_view number, std::string_view areaCode, std::string_view prefix,
                            std::string_view ownAreaCode) {
    std::string dial;
    if (!prefix.empty()) {
        dial.append(prefix);
        dial.push_back(' ');
    }
    if (!areaCode.empty()) {
        std::string_view area = WithoutTrunkZero(areaCode);
        // With own code "06", area "6" matches and adds nothing.
        if (area != WithoutTrunkZero(ownAreaCode)) {
            dial.append("0 ");
            dial.append(area);
            dial.push_back(' ');
        }
    }
    dial.append(number);
    return dial;
}
