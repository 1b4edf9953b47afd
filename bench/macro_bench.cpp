// The macro interpreter against bwbasic on the same loop of integer arithmetic and string
// concatenation, in one run. KV_MACRO_BENCH_ITERATIONS sets the loop count (10 million by default).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "macro/macro_context.h"
#include "macro/macro_interpreter.h"

namespace {

long Iterations() {
    // An unset variable, text without a leading number, zero and negative values all give the
    // default: atol turns "abc" into 0, which fails n > 0.
    const char* s = std::getenv("KV_MACRO_BENCH_ITERATIONS");
    long n = s ? std::atol(s) : 0;
    return n > 0 ? n : 10000000;
}

// The same program in both dialects; bwbasic needs SYSTEM to leave instead of waiting for commands.
std::string Program(bool bwbasic) {
    std::string n = std::to_string(Iterations());
    // With MOD taken before the addition, seven turns add 3+6+2+5+1+4+0 = 21, so the default
    // 10,000,000 turns print 30000002. Both labels show the sum, which tells whether the two
    // dialects did the same work.
    std::string text = "T = 0\nA$ = \"ab\"\nB$ = \"cd\"\nFOR I = 1 TO " + n +
                       "\nT = T + (I * 3) MOD 7\nS$ = A$ + B$\nNEXT I\nPRINT T\nPRINT S$\n";
    if (bwbasic) text += "SYSTEM\n";
    return text;
}

// Gathers the text of each string request, whatever its number, and answers 0 to everything, so
// the macro runs without a terminal.
class PrintHost : public macro::MacroHost {
  public:
    int OnMacroRequest(int, intptr_t) override { return 0; }
    int OnMacroRequestString(int, std::string_view text) override {
        printed.append(text);
        return 0;
    }
    std::string MakeMacroPath(std::string_view name) override { return std::string(name); }
    std::string printed;
};

void BM_MacroInterpreter(benchmark::State& state) {
    const std::string text = Program(false);
    std::string printed;
    for (auto _ : state) {
        // Host, context and interpreter are new in each iteration, so no variable or label is
        // carried over; making them and loading the text is part of the time.
        PrintHost host;
        macro::MacroContext ctx;
        ctx.host = &host;
        macro::CMacroInterpreter interp(&ctx);
        int counter = 0;
        int r = interp.LoadMacroText("bench.mac", text, counter);
        // A nonzero result skips the steps after it and reaches the one check against MR_END
        // below.
        if (r == 0) r = interp.ScanLabels();
        if (r == 0) r = interp.ExecuteProgram();
        if (r != macro::MR_END) state.SkipWithError(("the macro ended with " + std::to_string(r)).c_str());
        printed = host.printed;
    }
    // Only the first printed line, the sum, becomes the label. Without a CR, find gives npos and
    // the whole text is taken.
    state.SetLabel(printed.substr(0, printed.find('\r')));
    state.SetItemsProcessed(state.iterations() * Iterations());
}

void BM_Bwbasic(benchmark::State& state) {
    char folder[] = "/tmp/kv_macro_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/bench.bas";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(Program(true).c_str(), f);
        std::fclose(f);
    }
    std::string printed;
    for (auto _ : state) {
        // The empty standard input keeps bwbasic from waiting for a key, and its error text joins
        // the pipe. The time includes starting the shell and the program.
        std::string command = "cd " + std::string(folder) + " && bwbasic bench.bas < /dev/null 2>&1";
        FILE* p = popen(command.c_str(), "r");
        if (!p) {
            state.SkipWithError("bwbasic does not start");
            break;
        }
        printed.clear();
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) printed += buf;
        // pclose gives the shell's exit status, which is nonzero too when the shell cannot find
        // bwbasic.
        if (pclose(p) != 0) state.SkipWithError("bwbasic failed (is the package installed?)");
    }
    std::filesystem::remove_all(folder);
    // The sum is the first line after bwbasic's banner that starts with a number.
    std::string sum;
    // Leading blanks are skipped before the digit test, as BASIC prints a space before a positive
    // number. An unended last line sets end to the size, so at passes it and the loop stops.
    for (std::size_t at = 0; at < printed.size();) {
        std::size_t end = printed.find('\n', at);
        if (end == std::string::npos) end = printed.size();
        std::string line = printed.substr(at, end - at);
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line[first] >= '0' && line[first] <= '9') {
            sum = line;
            break;
        }
        at = end + 1;
    }
    state.SetLabel(sum);
    state.SetItemsProcessed(state.iterations() * Iterations());
}

}  // namespace

// Real time is needed for the comparison: bwbasic works in a child process, whose processor time
// this process's clock does not count.
BENCHMARK(BM_MacroInterpreter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bwbasic)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
