/*
 * Answers a terminal's questions when no window or device can, and holds the pointer that decides
 * which host is asked. Questions put to the user print their text to standard error and come back
 * refused, while queries about devices and documents come back empty or false. A derived host
 * replaces these answers one virtual at a time, so whatever it does not override still behaves as
 * here.
 */
#include "terminal/terminal_host.h"

#include <cstdio>
#include <string>

#include "platform/codepage.h"

namespace {

TerminalHost g_defaultHost;
// Borrowed, never deleted here; null means g_defaultHost answers.
TerminalHost* g_host = nullptr;

void PrintMessage(std::string_view text) {
    const std::string utf8 = platform::codepage::ToUtf8(text);
    std::fprintf(stderr, "kovlin: %s\n", utf8.c_str());
}

}  // namespace

MsgResult TerminalHost::MessageBox(std::string_view text, MsgButtons buttons, MsgIcon /*icon*/) {
    PrintMessage(text);
    switch (buttons) {
        case MsgButtons::Ok:
            return MsgResult::Ok;
        case MsgButtons::OkCancel:
            return MsgResult::Cancel;
        case MsgButtons::YesNo:
            return MsgResult::No;
    }
    // Reached only by a value outside the three enumerators.
    return MsgResult::Cancel;
}

bool TerminalHost::Confirm(std::string_view text, bool* dontAskAgain) {
    PrintMessage(text);
    // Written although nobody was asked, so the caller never reads an unset flag; null is
    // accepted.
    if (dontAskAgain) *dontAskAgain = false;
    return false;
}

void TerminalHost::OutOfMemory() {
    std::fputs("kovlin: out of memory\n", stderr);
}

void TerminalHost::OpenFailed(std::string_view path, std::string_view reason) {
    const std::string utf8 = platform::codepage::ToUtf8(path);
    // A string_view need not end in a null byte, so the length bounds the print; the precision
    // argument must be an int.
    std::fprintf(stderr, "kovlin: %s: %.*s\n", utf8.c_str(), static_cast<int>(reason.size()), reason.data());
}

bool TerminalHost::FindOpenDocument(std::string_view /*path*/) {
    return false;
}

bool TerminalHost::AskOtherInstances(std::string_view /*path*/) {
    return false;
}

bool TerminalHost::TapiHasLineDevice() {
    return false;
}

bool TerminalHost::TapiCallInProgress() {
    return false;
}

std::vector<std::pair<std::string, uint32_t>> TerminalHost::TapiDevices() {
    return {};
}

unsigned TerminalHost::TapiCheckDevice(uint32_t /*permanentId*/) {
    return 0;
}

std::vector<std::string> TerminalHost::TapiCountries() {
    return {};
}

std::string TerminalHost::TapiPreviewDialString(std::string_view /*countryText*/, std::string_view /*areaCode*/,
                                                std::string_view number) {
    // Country and area code are ignored: area "03" with number "1234" gives "1234".
    return std::string(number);
}

bool TerminalHost::RasAvailable() {
    return false;
}

std::vector<std::string> TerminalHost::RasEntries() {
    return {};
}

const FunctionKeySet* TerminalHost::TerminalFunctionKeys() {
    return nullptr;
}

void TerminalHost::OnTerminalDestroyed(CKvlDoc* /*doc*/) {}

MsgResult TerminalHost::AskToSave(std::string_view text) {
    PrintMessage(text);
    return MsgResult::Cancel;
}

bool TerminalHost::PromptSaveFileName(std::string& /*name*/) {
    return false;
}

void TerminalHost::BeginWaitCursor() {}

void TerminalHost::EndWaitCursor() {}

void TerminalHost::AddToRecentTermList(std::string_view /*path*/) {}

bool TerminalHost::PromptSave() {
    return true;
}

bool TerminalHost::PromptExit() {
    return true;
}

bool TerminalHost::PromptDeleteScreen() {
    // Each host object has its own flag, so switching it off here does not carry over to a host
    // installed later.
    return m_bPromptDeleteScreen;
}

void TerminalHost::SetPromptDeleteScreen(bool on) {
    m_bPromptDeleteScreen = on;
}

bool TerminalHost::UseFullPathTitle() {
    return false;
}

std::string TerminalHost::TextQuotePrefix() {
    return ">";
}

void TerminalHost::RefreshTotalTimePane() {}

TerminalHost& GetTerminalHost() {
    // Chosen afresh at each call; a reference kept across SetTerminalHost still names the earlier
    // host.
    return g_host ? *g_host : g_defaultHost;
}

void SetTerminalHost(TerminalHost* host) {
    g_host = host;
}
