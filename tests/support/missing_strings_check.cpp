// Part of every test program: the run fails when the program asked the string table for an id it
// lacks, naming the ids, so that a text missing from resources/strings/ cannot pass unnoticed. A test
// that asks for a missing id on purpose takes it back (resources::TakeMissingStringIds).
#include <gtest/gtest.h>

#include <sstream>

#include "resources/string_table.h"

namespace {

class MissingStringCheck : public ::testing::Environment {
  public:
    void TearDown() override {
        const std::vector<unsigned> ids = resources::TakeMissingStringIds();
        if (ids.empty()) return;
        std::ostringstream list;
        for (unsigned id : ids) list << ' ' << id;
        ADD_FAILURE() << "string ids asked for that the string table lacks:" << list.str();
    }
};

// Registered before main runs, so that a test program with a main of its own gets it too.
[[maybe_unused]] ::testing::Environment* const g_check =
    ::testing::AddGlobalTestEnvironment(new MissingStringCheck);

}  // namespace
