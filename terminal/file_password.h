// The password of a protected terminal file, asked for as the file is read: the file's reader asks
// here, the program answers with its password dialog. Without a prompt nobody can answer, and a
// protected file does not open.
#pragma once

#include <string_view>

class FilePasswordPrompt {
  public:
    virtual ~FilePasswordPrompt() = default;
    // Shows the user ID and takes passwords until one matches `password` byte for byte (code page
    // 932); false when the user gave up.
    virtual bool AskFilePassword(std::string_view userId, std::string_view password) = 0;
};

// Installs the prompt (null: none). It must outlive its installation.
void SetFilePasswordPrompt(FilePasswordPrompt* prompt);
// What the reader of a protected file asks: true only after the matching password was typed.
bool AskFilePassword(std::string_view userId, std::string_view password);
