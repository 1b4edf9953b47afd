// Routing of line, transfer and socket events to terminal documents, and the port table.
#include "app/routing/line_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "terminal/line_messages.h"
#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// Checks how events find their terminal: a packed port table and a socket map give the document
// for a number, and the router turns window messages into calls on that document, the line host
// and the macro's flags. The table tests use invented addresses, while the router tests use two
// real documents on ports 1 and 3. The line host is given the router's own routes, and a destroyed
// document must be gone from them. Calls are noted in lines.log in the order they come, so
// comparing the log checks both the target and the sequence.
std::vector<int> Ports(const PortTable& table) {
    return {table.anPort.begin(), table.anPort.end()};
}

TEST(PortTableTest, EntriesStayPackedInRegistrationOrder) {
    PortTable table;
    // These addresses point at no object: the table may store and compare them but must not follow
    // them.
    CKvlDoc* const a = reinterpret_cast<CKvlDoc*>(0x10);
    CKvlDoc* const b = reinterpret_cast<CKvlDoc*>(0x20);
    CKvlDoc* const c = reinterpret_cast<CKvlDoc*>(0x30);
    ASSERT_TRUE(RegisterPortDocument(&table, 3, a));
    ASSERT_TRUE(RegisterPortDocument(&table, 1, b));
    ASSERT_TRUE(RegisterPortDocument(&table, 7, c));
    // The whole array is compared, so the free slots must hold 0 as well.
    EXPECT_EQ(Ports(table), (std::vector<int>{3, 1, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(FindPortDocument(&table, 1), b);
    EXPECT_EQ(FindPortDocument(&table, 2), nullptr);

    // The entries behind the removed one each move down a slot in their old order: 3, 1, 7 becomes
    // 1, 7, and the slot this frees goes back to 0.
    RemovePortDocument(&table, 3);
    EXPECT_EQ(Ports(table), (std::vector<int>{1, 7, 0, 0, 0, 0, 0, 0, 0}));
    // The document column has to shift together with the port column, or a port would lead to its
    // neighbour's document.
    EXPECT_EQ(table.apDoc[0], b);
    EXPECT_EQ(table.apDoc[1], c);
    EXPECT_EQ(table.apDoc[2], nullptr);
    EXPECT_EQ(table.nCount, 2);

    RemovePortDocument(&table, 5);  // not registered
    EXPECT_EQ(table.nCount, 2);
    EXPECT_EQ(Ports(table), (std::vector<int>{1, 7, 0, 0, 0, 0, 0, 0, 0}));

    ClearPortTable(&table);
    EXPECT_EQ(table.nCount, 0);
    EXPECT_EQ(FindPortDocument(&table, 1), nullptr);
}

TEST(PortTableTest, ATenthLineIsRefused) {
    PortTable table;
    // Ports 1 to 9 fill the table, each with its own invented address from 0x100 to 0x900.
    for (int port = 1; port <= kMaxPortLines; ++port)
        ASSERT_TRUE(RegisterPortDocument(&table, port, reinterpret_cast<CKvlDoc*>(0x100 * port)));
    // A full table answers false and keeps its count, so the refused port cannot be found
    // afterwards.
    EXPECT_FALSE(RegisterPortDocument(&table, 10, reinterpret_cast<CKvlDoc*>(0x1)));
    EXPECT_EQ(table.nCount, kMaxPortLines);
    EXPECT_EQ(FindPortDocument(&table, 10), nullptr);
}

TEST(SocketMapTest, KeepsEntryOrderAndForgetsADocument) {
    LineRoutes routes;
    CKvlDoc* const a = reinterpret_cast<CKvlDoc*>(0x10);
    CKvlDoc* const b = reinterpret_cast<CKvlDoc*>(0x20);
    routes.sockets.Add(9, a);
    routes.sockets.Add(4, b);
    // Document a now has entries on both sides of b's, so forgetting it must remove every match
    // and not just the first.
    routes.sockets.Add(6, a);
    RegisterPortDocument(&routes.ports, 2, b);
    RegisterPortDocument(&routes.ports, 5, a);
    EXPECT_EQ(routes.sockets.Find(4), b);
    // One call clears both kinds of route: a loses sockets 9 and 6 and port 5, while b keeps
    // socket 4 and port 2.
    routes.ForgetDocument(a);
    ASSERT_EQ(routes.sockets.Size(), 1u);
    EXPECT_EQ(routes.sockets.Entries()[0].first, 4);
    EXPECT_EQ(routes.ports.nCount, 1);
    EXPECT_EQ(FindPortDocument(&routes.ports, 5), nullptr);
    EXPECT_EQ(FindPortDocument(&routes.ports, 2), b);
}

// Two open COM documents (their ports stand in by a descriptor number; nothing is read from them).
class RouterTest : public ProfileAppFixture {
  protected:
    void SetUp() override {
        ProfileAppFixture::SetUp();
        lines.routes = &router.Routes();
        for (auto* doc : {&first, &second}) {
            *doc = std::make_unique<CKvlDoc>();
            ASSERT_TRUE((*doc)->OnNewDocument());
            (*doc)->Line().m_line.bTelnet = false;  // a new terminal is a telnet one
            (*doc)->Line().m_line.hComm = 1000;
        }
        first->Line().m_line.nPort = 1;
        second->Line().m_line.nPort = 3;
        RegisterPortDocument(&router.Ports(), 1, first.get());
        RegisterPortDocument(&router.Ports(), 3, second.get());
        // Which document the emulator was called for.
        lines.emulator = [this](CKvlDoc& doc, char* out, int, const uint8_t* in, int count) {
            // The document is told apart by its address. The input is copied out unchanged and its
            // full length returned, so nothing in these tests depends on real terminal emulation.
            lines.Note(&doc == first.get() ? "data:first" : "data:second");
            std::copy_n(in, count, out);
            return count;
        };
    }
    void TearDown() override {
        // The number 1000 was never opened by the test, so it is taken back to -1 before the
        // document is destroyed. Both pointers are followed here, so a test that destroys a
        // document must put another in its place.
        for (auto* doc : {&first, &second}) {
            (*doc)->Line().m_line.hComm = -1;
            doc->reset();
        }
        ProfileAppFixture::TearDown();
    }
    // Places bytes in the receive buffer as if they had just been read from the line. The closing
    // zero is not counted, and the text must fit into the buffer.
    void Pending(CKvlDoc& doc, const char* text) {
        doc.Line().m_line.nReceived = static_cast<int>(std::strlen(text));
        std::copy_n(text, doc.Line().m_line.nReceived, doc.Line().m_line.abReceive.data());
    }
    intptr_t LineNotify(int port, int code) {
        // An empty result means the router did not take the message; value() then throws, which
        // fails the test.
        return router.HandleMessage({WM_LINENOTIFY, static_cast<uintptr_t>(port), code}).value();
    }

    ScriptedTerminalHost ui;
    RecordingLineHost lines;
    CLineRouter router;
    // Declared after the line host and the router, so the documents are destroyed before the
    // objects they use.
    std::unique_ptr<CKvlDoc> first, second;
};

TEST_F(RouterTest, DataReachesOnlyTheDocumentOfItsPort) {
    Pending(*first, "one");
    Pending(*second, "three");
    EXPECT_EQ(LineNotify(3, COMM_NOTIFY_DATA), 1);
    EXPECT_EQ(lines.log, std::vector<std::string>{"data:second"});
    // Only the addressed document's buffer is emptied; the other still holds the 3 bytes of "one".
    EXPECT_EQ(second->Line().m_line.nReceived, 0);
    EXPECT_EQ(first->Line().m_line.nReceived, 3);
    EXPECT_TRUE(second->Line().m_line.hReadEnableEvent.IsSet());
}

TEST_F(RouterTest, AfterTheFirstLineClosesTheOtherMovesUpAndIsStillFound) {
    RemovePortDocument(&router.Ports(), 1);
    // Port 3 has moved from slot 1 to slot 0, so the event below must be matched by port number
    // and not by a remembered slot.
    EXPECT_EQ(router.Ports().anPort[0], 3);
    Pending(*second, "x");
    LineNotify(3, COMM_NOTIFY_DATA);
    EXPECT_EQ(lines.log, std::vector<std::string>{"data:second"});
}

TEST_F(RouterTest, EventsForAClosedLineAreDropped) {
    RemovePortDocument(&router.Ports(), 3);
    Pending(*second, "late");
    // The answer is still 1 without a document: the router treats the message as its own and drops
    // it.
    for (int code :
         {COMM_NOTIFY_DATA, COMM_NOTIFY_CARRIER_ON, COMM_NOTIFY_CARRIER_OFF, COMM_NOTIFY_RECEIVING})
        EXPECT_EQ(LineNotify(3, code), 1);
    EXPECT_TRUE(lines.log.empty());
    EXPECT_EQ(lines.receiveLamps, 0);
    // The document is alive but no longer registered, so the 4 bytes of "late" stay untouched.
    EXPECT_EQ(second->Line().m_line.nReceived, 4);
}

TEST_F(RouterTest, EventsForADestroyedDocumentAreDropped) {
    second.reset();  // forgets its routes on the way out
    EXPECT_EQ(FindPortDocument(&router.Ports(), 3), nullptr);
    LineNotify(3, COMM_NOTIFY_DATA);
    // The first parameter packs two numbers, the code in the upper 16 bits and the port in the
    // lower: here code 5 for port 3.
    EXPECT_EQ(router.HandleMessage({WM_TRANSFERNOTIFY, (5u << 16) | 3u, 0}).value(), 0);
    EXPECT_TRUE(lines.log.empty());
    EXPECT_EQ(FindPortDocument(&router.Ports(), 1), first.get());
    // TearDown follows both pointers, so the destroyed document is replaced with a fresh one.
    second = std::make_unique<CKvlDoc>();
}

TEST_F(RouterTest, CarrierOnSetsTheMacrosFlagOnlyForItsTerminal) {
    lines.macroRunning = true;
    // The macro belongs to the first terminal, so the carrier on port 3 connects the second one
    // without touching the macro's flag.
    lines.macroDoc = first.get();
    LineNotify(3, COMM_NOTIFY_CARRIER_ON);
    EXPECT_TRUE(second->m_bConnected);
    EXPECT_TRUE(lines.Entries("macroConnected").empty());
    LineNotify(1, COMM_NOTIFY_CARRIER_ON);
    EXPECT_TRUE(first->m_bConnected);
    EXPECT_EQ(lines.Entries("macroConnected"), std::vector<std::string>{"macroConnected=1"});
    // The connect comes first, the macro's flag after it.
    EXPECT_EQ(lines.log.back(), "macroConnected=1");
}

TEST_F(RouterTest, CarrierOffClearsTheMacrosFlagBeforeTheDocumentHearsOfIt) {
    lines.macroRunning = true;
    lines.macroDoc = first.get();
    first->m_bConnected = true;
    LineNotify(1, COMM_NOTIFY_CARRIER_OFF);
    EXPECT_FALSE(first->m_bConnected);
    const auto flag = std::find(lines.log.begin(), lines.log.end(), "macroConnected=0");
    const auto down = std::find(lines.log.begin(), lines.log.end(), "disconnected");
    // Both entries must be present before their positions are compared, since a missing one would
    // be the end iterator and make the order meaningless.
    ASSERT_NE(flag, lines.log.end());
    ASSERT_NE(down, lines.log.end());
    EXPECT_LT(flag, down);
}

TEST_F(RouterTest, ReceivingLightsTheLamp) {
    LineNotify(1, COMM_NOTIFY_RECEIVING);
    LineNotify(1, 104);  // no such code
    EXPECT_EQ(lines.receiveLamps, 1);
    EXPECT_TRUE(lines.log.empty());
}

TEST_F(RouterTest, TransferNotificationsGoToTheDocumentAndBackWithItsAnswer) {
    lines.transferNotify = [this](CKvlDoc& doc, int code, intptr_t value) -> intptr_t {
        // The answer shows which document was asked and with what: code 4 and value 7 give 4 * 100
        // + 7 = 407, and the wrong document would give -1.
        return &doc == second.get() ? code * 100 + value : -1;
    };
    EXPECT_EQ(router.HandleMessage({WM_TRANSFERNOTIFY, (4u << 16) | 3u, 7}).value(), 407);
    EXPECT_EQ(lines.log, std::vector<std::string>{"transfer:4:7"});
    // The sending code is the window's own, for any port.
    EXPECT_EQ(router.HandleMessage({WM_TRANSFERNOTIFY, (106u << 16) | 8u, 0}).value(), 0);
    EXPECT_EQ(lines.sendLamps, 1);
    // No document on the port: ignored, 0.
    EXPECT_EQ(router.HandleMessage({WM_TRANSFERNOTIFY, (4u << 16) | 2u, 7}).value(), 0);
    // Still one entry: neither of the last two messages reached a document.
    EXPECT_EQ(lines.log.size(), 1u);
}

TEST_F(RouterTest, SocketTransferNotificationsFindTheirDocumentBySocket) {
    router.Sockets().Add(11, second.get());
    lines.transferNotify = [](CKvlDoc&, int code, intptr_t value) -> intptr_t { return code + value; };
    // The message carries the address of this struct, which holds the socket and then the code.
    // HandleMessage reads it during the call, so it can be a local and be refilled for the next
    // message. The first answer is 5 + 2 = 7.
    SocketTransferNotify notify{11, 5};
    EXPECT_EQ(
        router.HandleMessage({WM_SOCKETTRANSFERNOTIFY, reinterpret_cast<uintptr_t>(&notify), 2}).value(), 7);
    notify = {12, 5};
    EXPECT_EQ(
        router.HandleMessage({WM_SOCKETTRANSFERNOTIFY, reinterpret_cast<uintptr_t>(&notify), 2}).value(), 0);
    // Socket 12 is registered to nobody, but the sending code still lights the lamp.
    notify = {12, XFER_NOTIFY_SENDING};
    EXPECT_EQ(
        router.HandleMessage({WM_SOCKETTRANSFERNOTIFY, reinterpret_cast<uintptr_t>(&notify), 2}).value(), 0);
    EXPECT_EQ(lines.sendLamps, 1);
    EXPECT_EQ(lines.Entries("transfer").size(), 1u);
}

TEST_F(RouterTest, CommErrorsReportTheirBitsInTheStatusBar) {
    EXPECT_EQ(router.HandleMessage({WM_COMMERROR, COMM_ERROR_READ, 12}).value(), 1);
    // The bits are shown in decimal, so 0x10 appears as CE 16.
    EXPECT_EQ(router.HandleMessage({WM_COMMERROR, COMM_ERROR_WRITE, 0x10}).value(), 1);
    // Kind 3 is neither reading nor writing: the message is answered with 1 but adds no status
    // text, which leaves two entries.
    EXPECT_EQ(router.HandleMessage({WM_COMMERROR, 3, 1}).value(), 1);
    EXPECT_EQ(lines.log, (std::vector<std::string>{"status:通信読み込みエラー (CE 12) が発生しました|15",
                                                   "status:通信書き込みエラー (CE 16) が発生しました|15"}));
}

TEST_F(RouterTest, SocketEventsReachTheDocumentOfTheSocket) {
    ScriptedSocket socket;
    // The fixture opened this document as a COM line; it is turned into a telnet line on socket
    // 11, and the scripted socket is attached to it.
    second->Line().m_line.hComm = -1;
    second->Line().m_line.bTelnet = true;
    second->Line().m_line.sock = 11;
    second->Line().AttachLineSocket(&socket);
    router.Sockets().Add(11, second.get());
    lines.macroRunning = true;
    lines.macroDoc = second.get();

    socket.incoming = "hello";
    router.HandleMessage({WM_SOCKETNOTIFY, 11, FD_READ});
    EXPECT_EQ(lines.log, std::vector<std::string>{"data:second"});

    lines.log.clear();
    router.HandleMessage({WM_SOCKETNOTIFY, 11, FD_CONNECT});
    // The line host hears of the connection first, because its answer decides whether the macro's
    // two flags are set.
    EXPECT_EQ(lines.log, (std::vector<std::string>{"socketConnected", "macroConnected=1", "macroOnline=1"}));

    lines.log.clear();
    // When the host reports failure the event ends there, and neither macro flag is set.
    lines.socketConnectResult = false;
    router.HandleMessage({WM_SOCKETNOTIFY, 11, FD_CONNECT});
    EXPECT_EQ(lines.log, std::vector<std::string>{"socketConnected"});

    lines.log.clear();
    router.HandleMessage({WM_SOCKETNOTIFY, 11, FD_CLOSE});
    // On a close the order is reversed: both macro flags are cleared before the disconnect is
    // noted.
    EXPECT_EQ(lines.log, (std::vector<std::string>{"macroConnected=0", "macroOnline=0", "disconnected"}));

    lines.log.clear();
    router.HandleMessage({WM_SOCKETNOTIFY, 12, FD_CLOSE});
    EXPECT_TRUE(lines.log.empty());
    // The scripted socket is a local of this test, while the document lives until TearDown, so it
    // is detached before it goes out of scope.
    second->Line().AttachLineSocket(nullptr);
    second->Line().m_line.sock = -1;
}

TEST_F(RouterTest, OtherMessagesAreNotTheRoutersOwn) {
    // An empty optional leaves the message to some other handler; it differs from 0, which is a
    // real answer of the router.
    EXPECT_FALSE(router.HandleMessage({WM_MACROREQUEST, 0, 0}).has_value());
    EXPECT_FALSE(router.HandleMessage({0x407, 0, 0}).has_value());
}

}  // namespace
}  // namespace kvtest
