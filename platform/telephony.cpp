/*
 * Turns a canonical number into the digits to dial from one location. The country code and the
 * optional bracketed area are cut off the front in turn, the rest is filtered as the number, and
 * the prefixes follow from comparing country and area with the location. Both result strings are
 * written only at the end, so a rejected number leaves them untouched.
 */
#include "platform/telephony.h"

#include <cctype>

namespace platform {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits and dial characters of `text`; separators people type (blanks, hyphens, dots) go. False on
// anything a modem could not dial.
bool DialDigits(std::string_view text, std::string& out) {
    for (char c : text) {
        if (IsDigit(c) || c == '*' || c == '#' || c == ',') {
            out += c;
        } else if (c != ' ' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t TranslateCanonical(const DialingLocation& location, std::string_view canonical, unsigned flags,
                           std::string& dialable, std::string& displayable) {
    std::string_view rest = canonical;
    if (rest.empty() || rest.front() != '+') return kTelInvalAddress;
    rest.remove_prefix(1);
    // The cap of six digits keeps the value within 999999, so the multiplication cannot overflow.
    uint32_t country = 0;
    std::size_t i = 0;
    while (i < rest.size() && IsDigit(rest[i]) && i < 6) country = country * 10 + static_cast<uint32_t>(rest[i++] - '0');
    if (i == 0) return kTelInvalAddress;
    rest.remove_prefix(i);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string area;
    if (!rest.empty() && rest.front() == '(') {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos) return kTelInvalAddress;
        if (!DialDigits(rest.substr(1, close - 1), area)) return kTelInvalAddress;
        rest.remove_prefix(close + 1);
    }
    std::string number;
    if (!DialDigits(rest, number) || number.empty()) return kTelInvalAddress;

    // With the default prefixes, country 81 and area 6: +81 (3) 555-0100 becomes 035550100, +81
    // (6) 555-0100 becomes 5550100, and +1 (3) 555-0100 becomes 010135550100.
    std::string body;
    if (country != location.countryCode) {
        body = location.internationalPrefix + std::to_string(country) + area + number;
    } else if (!area.empty() && area != location.areaCode) {
        // An area written with its trunk prefix already keeps it as it is.
        body = (area.rfind(location.trunkPrefix, 0) == 0 ? std::string() : location.trunkPrefix) + area + number;
    } else {
        body = number;
    }
    displayable = location.outsideLine + body;
    dialable.clear();
    if ((flags & kTranslateCancelCallWaiting) != 0) dialable += location.cancelCallWaiting;
    dialable += displayable;
    return kTelOk;
}

}  // namespace platform
