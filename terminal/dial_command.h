// The command a COM-port modem dials with, and the numbers an access point is dialled by.
//
// A number comes from a terminal file, which may come from anywhere; put into an AT command as it stands,
// a ';' would return the modem to command mode and a CR would start a command of the file's choosing.
// So only the characters of a dial string are let through, and a number with any other is refused.
#pragma once

#include <string>
#include <string_view>

// Digits, the tone keys * # A B C D, the dial modifiers , W @ ! P T, and the separators a number is
// written with (blank - ( ) . / +).
bool IsDialCharacter(char ch);
// The index of the first character of `number` that is no dial character; std::string_view::npos when
// there is none.
std::size_t FindRefusedDialCharacter(std::string_view number);

// "AT" + the modem's error-correction and compression commands + "D" + "T" (tone, dial type 0) or "P"
// (pulse, 1; nothing for any other type) + the number + CR. The caller has checked the number.
std::string BuildModemDialCommand(std::string_view modemPart, int dialType, std::string_view number);

// The country code out of a country entry written as its name and the code in parentheses
// ("日本 (81)"); the Japanese entry's code when the entry is empty or has none.
std::string CountryCodeOf(std::string_view country);
// The telephony layer's canonical form: "+81 (3) 1234567"; without an area code "+81 1234567".
std::string BuildCanonicalNumber(std::string_view country, std::string_view areaCode,
                                 std::string_view number);
