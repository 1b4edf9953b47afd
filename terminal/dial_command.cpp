/*
 * Checks dial strings and builds, without keeping any state, the two forms a number is dialled in:
 * a modem's AT command and the telephony layer's "+" form.
 */
#include "terminal/dial_command.h"

namespace {

constexpr std::string_view kDialCharacters = "0123456789*#ABCDabcd,Ww@!PpTt -().+/";
constexpr std::string_view kDefaultCountryCode = "81";

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsDialCharacter(char ch) {
    return ch != '\0' && kDialCharacters.find(ch) != std::string_view::npos;
}

std::size_t FindRefusedDialCharacter(std::string_view number) {
    for (std::size_t i = 0; i < number.size(); ++i)
        if (!IsDialCharacter(number[i])) return i;
    return std::string_view::npos;
}

std::string BuildModemDialCommand(std::string_view modemPart, int dialType, std::string_view number) {
    std::string command = "AT";
    command += modemPart;
    command += 'D';
    // With no modem commands, "123" becomes "ATDT123" for type 0 and "ATDP123" for type 1; type 2
    // gives "ATD123", which leaves tone or pulse to the modem's own setting.
    if (dialType == 0) command += 'T';
    if (dialType == 1) command += 'P';
    command += number;
    command += '\r';
    return command;
}

std::string CountryCodeOf(std::string_view country) {
    // Searching from the end lets a name have parentheses of its own: "A (B) (44)" gives "44".
    // Blank or unclosed parentheses fall through to the default code.
    const std::size_t open = country.rfind('(');
    if (open != std::string_view::npos) {
        const std::size_t close = country.find(')', open);
        if (close != std::string_view::npos) {
            const std::string_view code = Trim(country.substr(open + 1, close - open - 1));
            if (!code.empty()) return std::string(code);
        }
    }
    return std::string(kDefaultCountryCode);
}

std::string BuildCanonicalNumber(std::string_view country, std::string_view areaCode,
                                 std::string_view number) {
    std::string canonical = "+" + CountryCodeOf(country);
    const std::string_view area = Trim(areaCode);
    // An area code of blanks alone trims to nothing, so no empty parentheses reach the number.
    if (!area.empty()) {
        canonical += " (";
        canonical += area;
        canonical += ')';
    }
    canonical += ' ';
    canonical += Trim(number);
    return canonical;
}
