/*
 * Builds a message from a string-table pattern in a single pass, so a percent sign inside an
 * argument is never taken for a placeholder.
 */
#include "terminal/line_messages.h"

#include <vector>

#include "resources/string_table.h"

std::string FormatLineMessage(unsigned id, std::initializer_list<std::string_view> args) {
    const std::string_view pattern = resources::LoadString(id);
    const std::vector<std::string_view> values(args);
    std::string text;
    text.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            text += c;
            continue;
        }
        const char next = pattern[i + 1];
        if (next == '%') {
            text += '%';
            ++i;
        } else if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < values.size()) {
            text += values[static_cast<std::size_t>(next - '1')];
            ++i;
        } else {
            // Only the percent sign is copied; the next round copies what follows, so "%3" with
            // two arguments stays "%3".
            text += c;
        }
    }
    return text;
}
