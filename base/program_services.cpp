/*
 * Holds one borrowed, atomic pointer that is null until set; a later SetCurrent replaces it.
 */
#include "base/program_services.h"

#include <atomic>

namespace {

std::atomic<ProgramServices*> g_settings{nullptr};

}  // namespace

ProgramServices* ProgramServices::Current() {
    return g_settings.load();
}

void ProgramServices::SetCurrent(ProgramServices* settings) {
    g_settings.store(settings);
}
