/*
 * Keeps one process-wide pointer to the installed prompt and forwards each password question to
 * it.
 */
#include "terminal/file_password.h"

namespace {

FilePasswordPrompt* g_filePasswordPrompt = nullptr;

}  // namespace

void SetFilePasswordPrompt(FilePasswordPrompt* prompt) {
    g_filePasswordPrompt = prompt;
}

bool AskFilePassword(std::string_view userId, std::string_view password) {
    return g_filePasswordPrompt != nullptr && g_filePasswordPrompt->AskFilePassword(userId, password);
}
