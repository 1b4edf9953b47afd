// The progress window: what it shows for a run of transfer notifications, its Cancel button, its saved
// position and its animation.
#include "transfer/ui/transfer_dlg.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "line/line_context.h"
#include "tests/app/core/app_test_env.h"
#include "transfer/transfer_codes.h"
#include "transfer/ui/transfer_animation.h"

namespace {

// Drives the transfer progress window the way a running transfer does: the counts are written into
// a shared LineContext, then a notification method makes the window read them and refresh its
// labels and bar. Time comes from a clock held by the fixture, so speeds and remaining times are
// exact numbers. Cancelling goes the other way, from the window into the line's flag and event.
// The line must outlive the window, which keeps a pointer to it, so a test ends its window before
// TearDown releases the line. Window position and minimised state are checked in the stored
// settings.
template <class W>
W* Control(QWidget& window, int id) {
    W* widget = window.findChild<W*>(QString::number(id));
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

std::string Text(QWidget& window, int id) {
    QLabel* label = Control<QLabel>(window, id);
    return label ? label->text().toStdString() : std::string("<none>");
}

// Uses isHidden(), which reports the control's own state, so the answer does not depend on whether
// the window around it is on screen.
bool Shown(QWidget& window, int id) {
    QWidget* w = Control<QWidget>(window, id);
    return w && !w->isHidden();
}

class TransferDlgTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        line_ = std::make_unique<LineContext>();
        // Starts cleared, so that a flag found set later was set by the window.
        line_->bCancel = false;
    }
    void TearDown() override {
        line_.reset();
        AppTestEnv::TearDown();
    }

    // A window on the test's clock.
    CTransferDlg* Open() {
        auto* dlg = new CTransferDlg(line_.get());
        // Installed before ResetProgress, so that times read from there on come from now_. A test
        // moves time by changing now_, without waiting.
        dlg->SetClock([this] { return now_; });
        dlg->ResetProgress();
        return dlg;
    }
    // Ends the window as the document does, and lets the loop delete it.
    static void Destroy(CTransferDlg* dlg) {
        QPointer<CTransferDlg> alive(dlg);
        dlg->DestroyWindow();
        // DestroyWindow leaves the deletion as a deferred event. No event loop is running here to
        // carry it out, so it is delivered by hand, and the QPointer turning null confirms it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }

    std::unique_ptr<LineContext> line_;
    int64_t now_ = 1000;
};

// One notification of the run, and what the window shows after it.
struct Step {
    const char* what;
    int code;       // XFER_NOTIFY_TOTALSIZE or XFER_NOTIFY_PROGRESS
    bool restart;   // the value of a progress notification
    int64_t clock;  // seconds on the window's clock
    // The window shows done plus resume as the bytes received, and measures both against total.
    int64_t done, resume, total;
    const char* bytes;
    const char* percent;
    int bar;
    const char* speed;
    const char* minutes;
    const char* seconds;
    // Covers the total, the time left and the controls 1006 to 1008, which appear and vanish
    // together.
    bool totalShown;
};

TEST_F(TransferDlgTest, ShowsNameSizePercentAndTimeLeftAlongATransfer) {
    // At 1004, 4000 bytes in 4 s give 1000 a second, and the 6000 left need 6 s. One second after
    // the start there is no speed yet. The restart at 1010 keeps the old figures on show but
    // starts the timing again: at 1014, 9000 bytes over 4 s give 2250, and the 1000 left take
    // under a second, shown as 0. The last two rows keep that speed, and 12000 bytes are shown as
    // 10000.
    const Step steps[] = {
        {"size announced", XFER_NOTIFY_TOTALSIZE, false, 1000, 0, 0, 10000, "", "", 0, "", "", "", true},
        {"first block", XFER_NOTIFY_PROGRESS, false, 1001, 1024, 0, 10000, "1024", "10", 10, "", "", "",
         true},
        {"speed after 4 s", XFER_NOTIFY_PROGRESS, false, 1004, 4000, 0, 10000, "4000", "40", 40, "1000", "0",
         "6", true},
        {"restart resets the clock", XFER_NOTIFY_PROGRESS, true, 1010, 5000, 0, 10000, "5000", "50", 50,
         "1000", "0", "6", true},
        {"4 s after the restart", XFER_NOTIFY_PROGRESS, false, 1014, 9000, 0, 10000, "9000", "90", 90, "2250",
         "0", "0", true},
        {"complete", XFER_NOTIFY_PROGRESS, false, 1020, 10000, 0, 10000, "10000", "100", 100, "2250", "0",
         "0", true},
        {"overrun clamped", XFER_NOTIFY_PROGRESS, false, 1021, 12000, 0, 10000, "10000", "100", 100, "2250",
         "0", "0", true},
    };
    CTransferDlg* dlg = Open();
    line_->nProtocol = PROT_ZMODEM;
    line_->nDirection = XFER_RECEIVE;
    std::strcpy(line_->szFileName, "/home/u/down/DATA.LZH");
    dlg->UpdateTitle();
    EXPECT_EQ(dlg->windowTitle().toStdString(), "ZMODEM受信");
    EXPECT_EQ(Text(*dlg, 126), "/home/u/down/DATA.LZH");
    EXPECT_FALSE(Shown(*dlg, 145));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        now_ = s.clock;
        // The notification calls carry no counts, so the line has to be filled in before the call.
        line_->nBytesDone = s.done;
        line_->nResumeOffset = s.resume;
        line_->nTotalSize = s.total;
        if (s.code == XFER_NOTIFY_TOTALSIZE)
            dlg->ShowTotalSize();
        else
            dlg->UpdateProgress(s.restart);
        EXPECT_EQ(Text(*dlg, 130), s.bytes);
        EXPECT_EQ(Text(*dlg, 639), s.percent);
        EXPECT_EQ(Control<QProgressBar>(*dlg, 622)->value(), s.bar);
        EXPECT_EQ(Text(*dlg, 330), s.speed);
        EXPECT_EQ(Text(*dlg, 144), s.minutes);
        EXPECT_EQ(Text(*dlg, 143), s.seconds);
        for (int id : {145, 144, 143, 1006, 1007, 1008}) EXPECT_EQ(Shown(*dlg, id), s.totalShown) << id;
    }
    EXPECT_EQ(Text(*dlg, 145), "10000");
    EXPECT_EQ(dlg->m_nPercent, 100);

    // The next file of a batch starts with empty figures.
    std::strcpy(line_->szFileName, "NEXT.TXT");
    // Gives label 438 a text, so that the reset has something to clear there.
    dlg->ShowMessage("\x8e\xf3\x90\x4d\x92\x86");  // "受信中"
    dlg->ResetProgress();
    // The reset clears the count in the line as well as the labels.
    EXPECT_EQ(line_->nBytesDone, 0);
    for (int id : {130, 438, 144, 143, 330}) EXPECT_EQ(Text(*dlg, id), "") << id;
    dlg->ShowFileName();
    EXPECT_EQ(Text(*dlg, 126), "NEXT.TXT");
    Destroy(dlg);
}

TEST_F(TransferDlgTest, UnknownSizeShowsBytesAndSpeedOnly) {
    // Zero and XFER_UNKNOWN_SIZE must both be taken as no known size.
    for (int64_t unknown : {int64_t{0}, XFER_UNKNOWN_SIZE}) {
        SCOPED_TRACE(unknown);
        CTransferDlg* dlg = Open();
        line_->nTotalSize = unknown;
        dlg->ShowTotalSize();
        // 50000 bytes in these 5 s give the speed of 10000. The clock runs on from one pass to the
        // next, and the new window of each pass measures from its own start.
        now_ += 5;
        line_->nBytesDone = 50000;
        dlg->UpdateProgress(false);
        EXPECT_EQ(Text(*dlg, 130), "50000");
        EXPECT_EQ(Text(*dlg, 330), "10000");
        EXPECT_EQ(Text(*dlg, 639), "");
        EXPECT_EQ(Control<QProgressBar>(*dlg, 622)->value(), 0);
        for (int id : {145, 144, 143, 1006, 1007, 1008}) EXPECT_FALSE(Shown(*dlg, id)) << id;
        EXPECT_EQ(Text(*dlg, 144), "");
        Destroy(dlg);
    }
}

TEST_F(TransferDlgTest, ResumedBytesCountButAreNoSpeed) {
    CTransferDlg* dlg = Open();
    line_->nTotalSize = 100000;
    line_->nResumeOffset = 60000;
    dlg->ShowTotalSize();
    now_ += 10;
    // Added to the 60000 resumed bytes this makes 80000, or 80 percent. The speed counts only the
    // 20000 bytes moved in 10 s, which is 2000 a second, so the remaining 20000 need 10 s.
    // Counting the resumed part would give 8000 a second and too short a time.
    line_->nBytesDone = 20000;
    dlg->UpdateProgress(false);
    EXPECT_EQ(Text(*dlg, 130), "80000");
    EXPECT_EQ(Text(*dlg, 639), "80");
    EXPECT_EQ(Text(*dlg, 330), "2000");
    EXPECT_EQ(Text(*dlg, 144), "0");
    EXPECT_EQ(Text(*dlg, 143), "10");
    Destroy(dlg);
}

TEST_F(TransferDlgTest, FilesPastFourGibibytes) {
    if constexpr (sizeof(line_->nTotalSize) < 8 || sizeof(line_->nBytesDone) < 8 ||
                  sizeof(line_->nResumeOffset) < 8) {
        GTEST_SKIP() << "the line keeps its counts in 32 bits";
    } else {
        CTransferDlg* dlg = Open();
        line_->nTotalSize = 10'000'000'000;
        line_->nResumeOffset = 5'000'000'000;
        dlg->ShowTotalSize();
        EXPECT_EQ(Text(*dlg, 145), "10000000000");
        // 3,000,000,000 bytes in 1000 s make 3,000,000 a second. With the resumed part the count
        // is 8,000,000,000, which does not fit in 32 bits.
        now_ += 1000;
        line_->nBytesDone = 3'000'000'000;
        dlg->UpdateProgress(false);
        EXPECT_EQ(Text(*dlg, 130), "8000000000");
        EXPECT_EQ(Text(*dlg, 639), "80");
        EXPECT_EQ(Text(*dlg, 330), "3000000");
        // 2,000,000,000 bytes left at 3,000,000 a second: 666 s.
        EXPECT_EQ(Text(*dlg, 144), "11");
        EXPECT_EQ(Text(*dlg, 143), "6");
        Destroy(dlg);
    }
}

TEST_F(TransferDlgTest, CancelAsksTheTransferToStopAndTheWindowStays) {
    CTransferDlg* dlg = Open();
    // Cleared first, so that finding the event set afterwards shows that the click set it.
    line_->hDataEvent.Reset();
    QTest::mouseClick(Control<QPushButton>(*dlg, 2), Qt::LeftButton);
    EXPECT_TRUE(line_->bCancel.load());
    EXPECT_TRUE(line_->hDataEvent.IsSet());
    EXPECT_TRUE(dlg->isVisible());

    // Escape and the title bar's close box ask the same, and close nothing either.
    for (int how = 0; how < 2; ++how) {
        // Cleared on each pass, so that each way of closing has to raise the flag by itself.
        line_->bCancel = false;
        if (how == 0)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
        EXPECT_TRUE(line_->bCancel.load()) << how;
        EXPECT_TRUE(dlg->isVisible()) << how;
    }
    Destroy(dlg);
}

TEST_F(TransferDlgTest, KeepsItsPositionAcrossTransfers) {
    CTransferDlg* first = Open();
    EXPECT_EQ(first->frameGeometry().topLeft(), QPoint(18, 48));  // the default place
    first->move(120, 90);
    Destroy(first);
    // Asserted, because the lines below dereference the stored values.
    ASSERT_TRUE(OnDisk("Window", "TransferX"));
    // The value is four bytes, lowest first: 120 is 0x78 and 90 is 0x5a. The length is passed
    // explicitly because the string would otherwise end at its first zero byte.
    EXPECT_EQ(OnDisk("Window", "TransferX")->data, std::string("\x78\0\0\0", 4));
    EXPECT_EQ(OnDisk("Window", "TransferY")->data, std::string("\x5a\0\0\0", 4));
    EXPECT_EQ(OnDisk("Window", "TransferIcon")->data, std::string("\0\0\0\0", 4));

    CTransferDlg* second = Open();
    EXPECT_EQ(second->frameGeometry().topLeft(), QPoint(120, 90));
    EXPECT_FALSE(second->isMinimized());
    second->showMinimized();
    Destroy(second);
    EXPECT_EQ(OnDisk("Window", "TransferIcon")->data, std::string("\1\0\0\0", 4));

    // Saved minimised, it comes back minimised.
    CTransferDlg* third = Open();
    EXPECT_TRUE(third->isMinimized());
    Destroy(third);
}

TEST_F(TransferDlgTest, TheAnimationPlaysOnlyWhenSwitchedOn) {
    CTransferDlg* with = Open();
    EXPECT_TRUE(with->m_bShowAnimation);
    // The cast checks the type as well as the name: control 214 must be the animation itself and
    // not some other widget.
    auto* clip = dynamic_cast<CTransferAnimation*>(with->findChild<QWidget*>(QStringLiteral("214")));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->parentWidget(), Control<QWidget>(*with, 1031));
    EXPECT_TRUE(clip->IsPlaying());  // opened by the start of the file
    const int frame = clip->Frame();
    // The frames advance in real time through the event loop. The fixture's clock stands still
    // here and has no part in it.
    QTest::qWait(3 * CTransferAnimation::kFrameMs);
    EXPECT_NE(clip->Frame(), frame);
    QPointer<CTransferAnimation> alive(clip);
    // Called directly instead of through Destroy, to look at the moment between the two steps: the
    // clip is already stopped and closed, but the object still exists until the deferred deletion
    // is delivered.
    with->DestroyWindow();
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(clip->IsPlaying());
    EXPECT_FALSE(clip->IsOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());

    // Has to be changed before the next window is opened, which takes the setting over into
    // m_bShowAnimation.
    app_->m_bShowTransferAVI = false;
    CTransferDlg* without = Open();
    EXPECT_FALSE(without->m_bShowAnimation);
    EXPECT_EQ(without->findChild<QWidget*>(QStringLiteral("214")), nullptr);
    // The frame for the animation is still there when it is switched off, only empty.
    EXPECT_TRUE(Control<QWidget>(*without, 1031)->findChildren<QWidget*>().isEmpty());
    Destroy(without);
}

TEST_F(TransferDlgTest, StartsWithNothingDoneAndTitleOfEachDirection) {
    line_->nBytesDone = 777;
    // Built without Open(), whose ResetProgress would clear the count too and hide whether the
    // constructor does so.
    CTransferDlg* dlg = new CTransferDlg(line_.get());
    EXPECT_EQ(line_->nBytesDone, 0);
    EXPECT_EQ(Control<QProgressBar>(*dlg, 622)->maximum(), 100);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "プロトコル転送");
    // The title is the protocol's name followed by the word for sending or receiving. XFER_BY_HOST
    // adds no word, and PROT_ASK has a name of its own.
    struct {
        int protocol, direction;
        const char* title;
    } titles[] = {{PROT_XMODEM_1K, XFER_SEND, "XMODEM 1K/CRC送信"},
                  {PROT_KERMIT, XFER_RECEIVE, "Kermit受信"},
                  {PROT_BPLUS, XFER_BY_HOST, "B Plus"},
                  {PROT_ASK, XFER_SEND, "未設定送信"}};
    for (const auto& t : titles) {
        line_->nProtocol = t.protocol;
        line_->nDirection = t.direction;
        dlg->UpdateTitle();
        EXPECT_EQ(dlg->windowTitle().toStdString(), t.title);
    }
    // A name that fills its whole buffer is shown up to the buffer's end.
    std::memset(line_->szFileName, 'A', sizeof(line_->szFileName));
    dlg->ShowFileName();
    EXPECT_EQ(Text(*dlg, 126), std::string(sizeof(line_->szFileName), 'A'));
    Destroy(dlg);
}

}  // namespace

namespace {

// The document knows the window only as its TransferProgress; a deletion through it ends the window
// as DestroyWindow does.
TEST_F(TransferDlgTest, TheDocumentDrivesItThroughItsProgressInterface) {
    CTransferDlg* dlg = Open();
    TransferProgress* progress = dlg;
    line_->nTotalSize = 2000;
    progress->ShowTotalSize();
    line_->nBytesDone = 500;
    progress->UpdateProgress(false);
    EXPECT_EQ(Text(*dlg, 639), "25");
    progress->ShowMessage("ok");
    EXPECT_EQ(Text(*dlg, 438), "ok");
    dlg->move(200, 100);
    // No DestroyWindow and no deferred event here: the deletion happens at once and must itself
    // save the position. The x of 200 is stored as 0xc8.
    delete progress;
    EXPECT_EQ(OnDisk("Window", "TransferX")->data, std::string("\xc8\0\0\0", 4));
}

}  // namespace

namespace {

// Percentages are rounded down and must neither fall back nor skip a value. A hundred times the
// byte count passes the 32-bit range well before the end of this file, so arithmetic of that width
// would wrap and make the bar drop.
TEST_F(TransferDlgTest, A100MegabyteFileClimbsSteadilyTo100) {
    CTransferDlg* dlg = Open();
    const int64_t total = 100'000'000;
    line_->nTotalSize = total;
    dlg->ShowTotalSize();
    QProgressBar* bar = Control<QProgressBar>(*dlg, 622);
    int last = 0;
    // One step is about 0.07 percent of the file, so the bar can rise by 1 at most. The last pass
    // stands at 1525 × 65536 = 99,942,400 bytes, which is 99.94 percent and shows as 99. Only the
    // full count, set after the loop, gives 100.
    for (int64_t done = 0; done < total; done += 65536) {
        line_->nBytesDone = done;
        dlg->UpdateProgress(false);
        ASSERT_GE(bar->value(), last) << done;
        ASSERT_LE(bar->value() - last, 1) << done;
        last = bar->value();
        ASSERT_EQ(Text(*dlg, 639), std::to_string(last));
    }
    EXPECT_EQ(last, 99);
    line_->nBytesDone = total;
    dlg->UpdateProgress(false);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(Text(*dlg, 639), "100");
    Destroy(dlg);
}

}  // namespace
