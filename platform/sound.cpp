/*
 * Keeps one process-wide, unowned pointer to the sound backend and substitutes the silent object
 * whenever it is null.
 */
#include "platform/sound.h"

#include <atomic>

namespace platform::sound {
namespace {

SilentOutput g_silent;
std::atomic<Output*> g_current{nullptr};

}  // namespace

Output& CurrentOutput() {
    Output* out = g_current.load();
    return out != nullptr ? *out : g_silent;
}

void SetCurrentOutput(Output* output) {
    g_current.store(output);
}

}  // namespace platform::sound
