// Arbitrary macro text loaded and run with a step limit: no crash, no unbounded memory. Includes name
// no file that exists, and the statements that reach outside the run are kept off, so only the text
// itself is exercised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "macro/macro_context.h"
#include "macro/macro_interpreter.h"
#include "platform/sync.h"

namespace {

class FuzzHost : public macro::MacroHost {
  public:
    int OnMacroRequest(int, intptr_t) override { return 0; }
    int OnMacroRequestString(int, std::string_view text) override {
        printed += text.size();
        return 0;
    }
    std::string MakeMacroPath(std::string_view) override { return "/nonexistent/kv_macro_fuzz/none.mac"; }
    std::size_t printed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost host;
    macro::MacroContext ctx;
    ctx.host = &host;
    ctx.step_limit = 20000;
    // Arbitrary text must not reach real files, programs or settings.
    ctx.world_access = false;
    // SLEEP and the receive waits count time, not steps: a stop ends one that is still waiting.
    platform::ManualResetEvent finished(false);
    platform::WorkerThread watchdog("watchdog", [&] {
        if (!finished.Wait(200)) {
            ctx.bAbort.store(true);
            ctx.hDataEvent.Set();
            ctx.hDoneEvent.Set();
        }
    });
    macro::CMacroInterpreter interp(&ctx);
    int counter = 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int r = interp.LoadMacroText("fuzz.mac", text, counter);
    if (r == 0) r = interp.ScanLabels();
    if (r == 0) r = interp.ExecuteProgram();
    (void)r;
    finished.Set();
    watchdog.Join();
    return 0;
}
