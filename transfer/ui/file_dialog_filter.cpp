/*
 * Loads a string-table entry and parses it into filters on each call.
 */
#include "transfer/ui/file_dialog_filter.h"

#include "resources/string_table.h"

std::vector<FileFilter> LoadFileFilters(unsigned id) {
    return ParseFilterString(resources::LoadString(id));
}
