// The terminals an editor's text may go to: the port table's documents in table order, then the
// socket map's in its order, never an empty slot.
#include "terminal/line_routes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CKvlDoc* Doc(int n) {
    return reinterpret_cast<CKvlDoc*>(static_cast<std::uintptr_t>(0x100 * n));
}

TEST(LineRoutesTest, DocumentsArePortLinesInTableOrderThenTelnetInMapOrder) {
    LineRoutes routes;
    EXPECT_TRUE(routes.Documents().empty());
    routes.sockets.Add(12, Doc(1));
    RegisterPortDocument(&routes.ports, 7, Doc(2));
    routes.sockets.Add(5, Doc(3));
    RegisterPortDocument(&routes.ports, 2, Doc(4));
    RegisterPortDocument(&routes.ports, kTapiLinePort, Doc(5));
    EXPECT_EQ(routes.Documents(), (std::vector<CKvlDoc*>{Doc(2), Doc(4), Doc(5), Doc(1), Doc(3)}));
    // A line that closed leaves the list; the later ones move up.
    RemovePortDocument(&routes.ports, 7);
    routes.sockets.Remove(12);
    EXPECT_EQ(routes.Documents(), (std::vector<CKvlDoc*>{Doc(4), Doc(5), Doc(3)}));
    // A socket entered before its document is known is no terminal to send to.
    routes.sockets.Add(9, nullptr);
    EXPECT_EQ(routes.Documents(), (std::vector<CKvlDoc*>{Doc(4), Doc(5), Doc(3)}));
}

}  // namespace
