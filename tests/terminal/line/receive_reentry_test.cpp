// Received data while a window the emulator opened runs the loop: the printer copy's print dialog is
// modal, and the loop it runs may hand the terminal its next data notification before the bytes of the
// chunk that opened it are done. Those wait; nothing is processed twice.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/line/line_test_support.h"

namespace kvtest {
namespace {

// The line's link whose printer copy opens a "dialog" that lets the next notification in, once.
class ModalPrintLink : public LineEmulatorLink {
  public:
    bool BeginPrintCopy(CKvlDoc& doc) override {
        ++begins;
        if (begins == 1 && whileOpen) whileOpen(doc);
        return true;
    }
    void AppendPrintText(CKvlDoc&, const char* bytes, int count) override {
        printed.append(bytes, static_cast<std::size_t>(count));
    }
    void EndPrintCopy(CKvlDoc&) override { ++ends; }

    std::function<void(CKvlDoc&)> whileOpen;
    int begins = 0;
    int ends = 0;
    std::string printed;
};

class ReceiveReentryTest : public LineFixture {
  protected:
    void SetUp() override {
        LineFixture::SetUp();
        lines.realEmulator = true;
        doc->Emulator().SetEmulatorLink(&link);
        MakeTelnet();
    }
    void TearDown() override {
        doc->Emulator().SetEmulatorLink(nullptr);
        LineFixture::TearDown();
    }
    ModalPrintLink link;
};

TEST_F(ReceiveReentryTest, DataThatArrivesWhileThePrintDialogIsUpWaitsForTheChunkBeforeIt) {
    socket.incoming = "ab\x1b[5icd";
    link.whileOpen = [&](CKvlDoc& d) {
        // More arrives and its notification is dispatched by the dialog's loop.
        socket.incoming += "ef\x1b[4igh";
        EXPECT_TRUE(d.ReceiveLineData());
    };
    ASSERT_TRUE(doc->ReceiveLineData());
    EXPECT_EQ(lines.received, "ab\x1b[5icd");
    EXPECT_EQ(link.begins, 1);
    // The socket reports the waiting bytes again; they come now, once.
    ASSERT_TRUE(doc->ReceiveLineData());
    EXPECT_EQ(lines.received, "ab\x1b[5icdef\x1b[4igh");
    EXPECT_EQ(link.begins, 1);
    EXPECT_EQ(link.ends, 1);
    EXPECT_EQ(link.printed, "cdef");
    EXPECT_EQ(std::string(doc->Screen().RowChars(Row(0)), 4), "abgh");
}

}  // namespace
}  // namespace kvtest
