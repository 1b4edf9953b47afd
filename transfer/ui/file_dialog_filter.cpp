#include "transfer/ui/file_dialog_filter.h"

#include <string_view>

#include "resources/string_table.h"

std::vector<FileFilter> LoadFileFilters(unsigned id) {
    std::vector<FileFilter> filters = ParseFilterString(resources::LoadString(id));
    for (FileFilter& filter : filters) {
        std::string patterns;
        std::string_view rest = filter.pattern;
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            std::string_view pattern = rest.substr(0, semicolon);
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            if (!patterns.empty()) patterns += ';';
            patterns += pattern == "*.*" ? std::string_view("*") : pattern;
        }
        filter.pattern = patterns;
    }
    return filters;
}
