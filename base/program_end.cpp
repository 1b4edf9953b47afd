/*
 * Shows a last message and ends the process, through installed handlers or, where a handler is
 * empty, through stderr and abort. Callers work on a copy of the handlers taken under the lock, so
 * a handler runs with the lock released.
 */
#include "base/program_end.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "resources/string_table.h"

namespace {

constexpr unsigned kIdsNoTimer = 18219;

std::mutex g_lock;
ProgramEnd g_end;

ProgramEnd Current() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_end;
}

void Show(const ProgramEnd& end, std::string_view text) {
    if (end.showFatal) {
        end.showFatal(text);
    } else {
        // The precision bounds the output because a string_view need not end in a NUL.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
}

[[noreturn]] void End(const ProgramEnd& end) {
    if (end.end) end.end();
    // Keeps the noreturn promise even if the handler comes back.
    std::abort();
}

}  // namespace

void SetProgramEnd(ProgramEnd end) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_end = std::move(end);
}

void OutOfMemoryAbort(bool bReturn) {
    const ProgramEnd end = Current();
    Show(end, "Not Enough Memory.");
    if (!bReturn) End(end);
}

void OutOfMemoryAbort() {
    OutOfMemoryAbort(false);
    std::abort();
}

void NoTimerAbort() {
    const ProgramEnd end = Current();
    Show(end, resources::LoadString(kIdsNoTimer));
    End(end);
}
