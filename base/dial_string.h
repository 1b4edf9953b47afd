// The number a modem dials, built from the entry's number and area code and the user's location.
#pragma once

#include <string>
#include <string_view>

// The outside-line prefix and a space (when there is a prefix); then, when an area code is given and
// it differs from the own area code (each without one leading "0"), "0 ", the area code and a space;
// then the number. Prefix "0", area "03", own "06", number "1234" gives "0 0 3 1234".
std::string BuildDialString(std::string_view number, std::string_view areaCode, std::string_view prefix,
                            std::string_view ownAreaCode);
