/*
 * Pins two command-id predicates at the edges of their sets: one holds for the ids 32960 to 32969,
 * the other is false for ten listed ids and true for the rest tried, even 0.
 */
#include "base/command_class.h"

#include <gtest/gtest.h>

namespace {

TEST(IsExtendSelectCommand, TheShiftCursorRange) {
    EXPECT_FALSE(IsExtendSelectCommand(32959));
    for (unsigned id = 32960; id <= 32969; ++id) EXPECT_TRUE(IsExtendSelectCommand(id)) << id;
    EXPECT_FALSE(IsExtendSelectCommand(32970));
    EXPECT_FALSE(IsExtendSelectCommand(0));
}

TEST(IsVerticalMoveCommand, FalseForTheHorizontalMovesOnly) {
    // Four of these, 32962, 32963, 32966 and 32967, also pass IsExtendSelectCommand.
    const unsigned horizontal[] = {32777, 32820, 32822, 32823, 32962, 32963, 32966, 32967, 33002, 33003};
    for (unsigned id : horizontal) EXPECT_FALSE(IsVerticalMoveCommand(id)) << id;
    // The neighbours of each horizontal move, the vertical Shift moves and unrelated ids.
    const unsigned others[] = {32776, 32778, 32819, 32821, 32824, 32960, 32961, 32964,
                               32965, 32968, 32969, 33001, 33004, 0,     1};
    for (unsigned id : others) EXPECT_TRUE(IsVerticalMoveCommand(id)) << id;
}

}  // namespace
