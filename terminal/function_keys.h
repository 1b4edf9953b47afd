// Function-key definitions: F1 to F15 in two groups (plain and Shift), each key a kind, a command id, a
// string (sent text or macro file) and a caption.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum FunctionKeyKind : int {
    FKEY_NONE = 0,
    FKEY_STRING = 1,
    FKEY_COMMAND = 2,
    FKEY_MACRO = 3,
};

inline constexpr int kFunctionKeysPerGroup = 15;
inline constexpr int kFunctionKeyGroups = 2;
// Keys of the Shift group follow the plain group: F1 is index 0, Shift+F1 index 15.
inline constexpr int kFunctionKeyCount = kFunctionKeysPerGroup * kFunctionKeyGroups;

struct FunctionKeySet {
    std::array<int, kFunctionKeyCount> anFuncKind{};
    std::array<uint16_t, kFunctionKeyCount> awFuncCommand{};
    std::array<std::string, kFunctionKeyCount> astrFuncString;
    std::array<std::string, kFunctionKeyCount> astrFuncLabel;
};
