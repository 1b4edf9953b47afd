// Registry access for the macro statements: any key and value a macro names, under the user's or the
// machine-wide root, through the current application object's hives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The root keys as macros pass them: the numeric handle values of the predefined roots.
inline constexpr uint32_t kRegRootCurrentUser = 0x80000001u;
inline constexpr uint32_t kRegRootLocalMachine = 0x80000002u;

// "レジストリの書き込みに失敗しました。"
inline constexpr int kIdsRegistryWriteFailed = 17957;

// Create or open `subkey` under `root` and write a string (up to its first NUL) or a DWORD. 0, or
// kIdsRegistryWriteFailed: the root is not one of the two above, the program may not write it (the
// machine-wide root), the names are invalid or the store could not be saved.
int RegSetString(uint32_t root, std::string_view subkey, std::string_view value, std::string_view text);
int RegSetDword(uint32_t root, std::string_view subkey, std::string_view value, uint32_t number);

// The string value (at most 255 bytes, cut before a character that would not fit whole), or the default
// (cut the same way) when the root, key or value is missing or the value is not a string.
std::string RegGetString(uint32_t root, std::string_view subkey, std::string_view value,
                         std::string_view lpszDefault);
// The DWORD value, or the default when missing or of another type.
uint32_t RegGetDword(uint32_t root, std::string_view subkey, std::string_view value, uint32_t dwDefault);
