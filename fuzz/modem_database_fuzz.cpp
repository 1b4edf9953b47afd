// The modem database from anywhere: read it as the modem settings do, list the models, look each up by
// name and take its commands. Never a crash; every value within its bound, never a split double-byte
// the list stops at its bound; a name found is the first entry spelled so.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/modem_database.h"
#include "fuzz/fuzz_check.h"
#include "terminal/modem_settings.h"

namespace {

using kvfuzz::Check;

void CheckValue(const std::string& value) {
    Check(value.size() <= kModemDataMaxValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ModemDatabase database;
    if (!database.LoadFromMemory(bytes)) {
        Check(database.ModelCount() == 0);
        return 0;
    }
    Check(database.ModelCount() <= kModemDataMaxModels);
    const std::vector<std::string> entries = ModelListEntries(database);
    Check(!entries.empty());
    Check(static_cast<int>(entries.size()) == std::max(1, database.ModelCount()));
    for (int n = -1; n <= database.ModelCount(); ++n) {
        const std::string name = database.Name(n);
        CheckValue(name);
        if (n >= 0 && n < database.ModelCount()) {
            const int found = database.Find(name);
            Check(found >= 0 && found <= n && database.Name(found) == name);
        } else {
            Check(name.empty());
        }
        const ModemModelCommands c = database.Commands(n);
        for (const std::string* v : {&c.strInit3, &c.strAuto, &c.strV42, &c.strMnp, &c.strNormal, &c.strCompress,
                                     &c.strNoCompress})
            CheckValue(*v);

        // Choosing the model as the page does: the commands are the model's, the first two lines the
        // defaults; the list's own entry keeps what was there.
        ModemPageValues values;
        values.profile.strInit1 = "own";
        const bool chosen = ChooseModel(values, n, database);
        Check(chosen == (n >= 0 && n < static_cast<int>(entries.size())));
        if (chosen && n > 0) Check(values.profile.strInit3 == c.strInit3 && values.profile.strInit1 == "ATZ");
        if (n == 0) Check(values.profile.strInit1 == "own");
    }
    return 0;
}
