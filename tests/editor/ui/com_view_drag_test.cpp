// Drag and drop of text in the editor views: the effect of the keys, a move or a copy inside one view
// (a drop on the selection itself changing nothing), moves and copies between views of two documents
// and of one document, and dropped text/plain arriving as code page 932 with CR LF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <memory>
#include <string>

#include "editor/ui/com_view.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace {

std::string Sj(const char* utf8) {
    return platform::codepage::FromUtf8(utf8);
}

class ComViewDragTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CKvlDoc::LoadGlobalSettings();
        g_nMarginNormal = 70;
        g_nMarginQuote = 70;
        g_nTabSpace = 8;
        g_bWordWrap = g_bFaceWrap = g_bKinsokuWrap = false;
        for (CComDoc* d : {&doc, &other}) d->OnNewDocument();
        view = Make(doc);
        second = Make(doc);
        far = Make(other);
    }
    std::unique_ptr<CComView> Make(CComDoc& d) {
        auto v = std::make_unique<CComView>(d);
        v->resize(400, 200);
        v->show();
        return v;
    }
    // The selection's text of a view.
    static std::string Selected(CComView& v) { return v.GetSelectedText(); }

    CComDoc doc, other;
    std::unique_ptr<CComView> view, second, far;
};

TEST_F(ComViewDragTest, TheKeysAndTheDragsOriginChooseTheEffect) {
    struct Case {
        Qt::KeyboardModifiers mods;
        bool here;
        Qt::DropAction effect;
    } const cases[] = {
        {Qt::NoModifier, true, Qt::MoveAction},
        {Qt::NoModifier, false, Qt::CopyAction},
        {Qt::ControlModifier, true, Qt::CopyAction},
        {Qt::ShiftModifier, false, Qt::MoveAction},
        {Qt::ControlModifier | Qt::ShiftModifier, false, Qt::CopyAction},
    };
    for (const Case& c : cases) EXPECT_EQ(CComView::DragEffect(c.mods, c.here), c.effect) << c.here;
}

TEST_F(ComViewDragTest, InsideOneViewAMoveIsOneUndoStepAndADropOnTheSelectionChangesNothing) {
    doc.InsertText({0, 0}, Sj("漢字 and more"));
    view->SetSelection({0, 0}, {4, 0});
    // On the selection itself: nothing moves, the selection goes.
    EXPECT_EQ(view->DropText({2, 0}, Sj("漢字"), Qt::MoveAction, view.get()), Qt::IgnoreAction);
    EXPECT_EQ(doc.Text(), Sj("漢字 and more"));
    EXPECT_FALSE(view->HasSelection());
    // To the end: moved, selected there, the caret at its end.
    view->SetSelection({0, 0}, {4, 0});
    EXPECT_EQ(view->DropText({13, 0}, Sj("漢字"), Qt::MoveAction, view.get()), Qt::MoveAction);
    EXPECT_EQ(doc.Text(), Sj(" and more漢字"));
    EXPECT_EQ(Selected(*view), Sj("漢字"));
    EXPECT_EQ(view->m_ptCaret, (ScreenPos{13, 0}));
    // The source's own end of the drag deletes nothing more.
    view->FinishDrag(Qt::MoveAction);
    EXPECT_EQ(doc.Text(), Sj(" and more漢字"));
    view->OnKeyCommand(edit_keys::ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), Sj("漢字 and more"));
    // With Ctrl a copy: the text stays and comes again; a drop on a trail byte lands before its character.
    view->SetSelection({5, 0}, {8, 0});
    EXPECT_EQ(view->DropText({1, 0}, "and", Qt::CopyAction, view.get()), Qt::CopyAction);
    EXPECT_EQ(doc.Text(), Sj("and漢字 and more"));
    view->FinishDrag(Qt::CopyAction);
    EXPECT_EQ(doc.Text(), Sj("and漢字 and more"));
    // Nothing dropped: a click at the pressed cell.
    view->SetSelection({0, 0}, {3, 0});
    view->FinishDrag(Qt::IgnoreAction);
    EXPECT_FALSE(view->HasSelection());
}

TEST_F(ComViewDragTest, BetweenViewsAMoveLeavesTheTextOnceAndACopyTwice) {
    doc.InsertText({0, 0}, "one two three");
    other.InsertText({0, 0}, "[]");
    // Into another document: inserted there, deleted here when the drag ends as a move.
    view->SetSelection({4, 0}, {8, 0});
    EXPECT_EQ(far->DropText({1, 0}, "two ", Qt::MoveAction, view.get()), Qt::MoveAction);
    EXPECT_EQ(other.Text(), "[two ]");
    EXPECT_EQ(Selected(*far), "two ");
    view->FinishDrag(Qt::MoveAction);
    EXPECT_EQ(doc.Text(), "one three");
    // A copy leaves the source alone.
    view->SetSelection({0, 0}, {3, 0});
    EXPECT_EQ(far->DropText({0, 0}, "one", Qt::CopyAction, view.get()), Qt::CopyAction);
    view->FinishDrag(Qt::CopyAction);
    EXPECT_EQ(doc.Text(), "one three");
    EXPECT_EQ(other.Text(), "one[two ]");
    // Into another view of the same document, before the selection: moved once, in one undo step, and
    // the source's end of the drag removes nothing else.
    view->SetSelection({4, 0}, {9, 0});
    EXPECT_EQ(second->DropText({0, 0}, "three", Qt::MoveAction, view.get()), Qt::MoveAction);
    EXPECT_EQ(doc.Text(), "threeone ");
    EXPECT_FALSE(view->HasSelection());
    view->FinishDrag(Qt::MoveAction);
    EXPECT_EQ(doc.Text(), "threeone ");
    second->OnKeyCommand(edit_keys::ID_EDIT_UNDO);
    EXPECT_EQ(doc.Text(), "one three");
}

TEST_F(ComViewDragTest, DroppedPlainTextArrivesAsCodePage932WithCrLf) {
    doc.InsertText({0, 0}, "ab");
    QMimeData data;
    data.setText(QString::fromUtf8("日本\n語"));
    const QPoint at = view->CellsRect(0, 1, 2).topLeft() + QPoint(1, 1);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->DragCaretShown());
    EXPECT_EQ(view->DragCaret(), (ScreenPos{1, 0}));
    // From outside the views: a copy.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(view->DragCaretShown());
    EXPECT_EQ(doc.Text(), Sj("a日本\r\n語b"));
    // Text that is not text/plain is refused.
    QMimeData image;
    image.setData(QStringLiteral("image/png"), QByteArray("x"));
    QDragEnterEvent refused(at, Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(ComViewDragTest, ADragNearTheBottomEdgeScrollsTheViewUntilItLeaves) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "row\r\n";
    doc.InsertText({0, 0}, text);
    QMimeData data;
    data.setText(QStringLiteral("x"));
    const QPoint low(40, view->height() - 3);
    QDragEnterEvent enter(low, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->m_ptTopLeft.row >= 3; }, 2000));
    // The drop caret follows the rows that come up under the pointer.
    EXPECT_GE(view->DragCaret().row, view->m_ptTopLeft.row);
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    const int32_t top = view->m_ptTopLeft.row;
    QTest::qWait(100);
    EXPECT_EQ(view->m_ptTopLeft.row, top);
    EXPECT_FALSE(view->DragCaretShown());
}

}  // namespace
