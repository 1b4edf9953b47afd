/*
 * Runs documents against views that log what they are told, and saves and opens a small text
 * document in real files. Views in a test write to one log, so its order is the order of the
 * calls, and their callbacks remove views or start another update while one is under way. The file
 * tests work in a fresh temporary directory and provoke failures with a flag, stray bytes, a
 * missing file or file permissions.
 */
#include "platform/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::ArchiveError;
using platform::ArchiveReader;
using platform::ArchiveWriter;
using platform::Document;
using platform::HintObject;
using platform::View;

// One OnUpdate call: the view that got it, then the arguments as they came.
struct Received {
    View* view;
    View* sender;
    std::intptr_t hint;
    HintObject* object;
};

class LogView : public View {
  public:
    explicit LogView(std::vector<Received>* log) : log_(log) {}
    void OnUpdate(View* sender, std::intptr_t hint, HintObject* object) override {
        log_->push_back({this, sender, hint, object});
        if (onUpdate) onUpdate();
    }
    // Runs after the entry is logged, so the entries of an update started from here land behind
    // it.
    std::function<void()> onUpdate;

  private:
    // Borrowed: the vector must outlive every update that reaches this view.
    std::vector<Received>* log_;
};

// A document whose contents are one string, kept in the archive format.
class TextDocument : public Document {
  public:
    void DeleteContents() override {
        text.clear();
        ++deletes;
    }
    void Serialize(ArchiveReader& in) override {
        text = in.ReadString();
        // By now text already holds the string that was read, so a failed open has something to
        // clear again.
        if (!in.AtEnd()) throw ArchiveError("trailing bytes", in.Position());
    }
    void Serialize(ArchiveWriter& out) override {
        if (failStore) throw ArchiveError("cannot store", 0);
        out.WriteString(text);
    }
    std::string text;
    int deletes = 0;
    bool failStore = false;
};

// A view told twice appears twice.
std::vector<View*> Order(const std::vector<Received>& log) {
    std::vector<View*> views;
    for (const Received& r : log) views.push_back(r.view);
    return views;
}

TEST(Document, UpdatesReachEveryViewButTheSenderInOrder) {
    std::vector<Received> log;
    LogView a(&log), b(&log), c(&log);
    Document doc;
    doc.AddView(&a);
    doc.AddView(&b);
    doc.AddView(&c);
    doc.AddView(&b);  // already there
    struct Object : HintObject {
    } object;
    doc.UpdateAllViews(&b, 0x0A000000, &object);
    ASSERT_EQ(Order(log), (std::vector<View*>{&a, &c}));
    EXPECT_EQ(log[0].sender, &b);
    EXPECT_EQ(log[0].hint, 0x0A000000);
    EXPECT_EQ(log[1].object, &object);
    EXPECT_EQ(a.GetDocument(), &doc);
}

TEST(Document, AViewRemovedDuringAnUpdateDoesNotMakeItSkipOne) {
    std::vector<Received> log;
    LogView a(&log), b(&log), c(&log), d(&log);
    Document doc;
    for (View* v :
         {static_cast<View*>(&a), static_cast<View*>(&b), static_cast<View*>(&c), static_cast<View*>(&d)})
        doc.AddView(v);
    // b stands at index 1. Once it is gone c moves there, and a walk that simply went on to index
    // 2 would miss c.
    b.onUpdate = [&] { doc.RemoveView(&b); };  // itself
    // Removing an entry before the current one shifts the rest down too; d must still be reached.
    c.onUpdate = [&] { doc.RemoveView(&a); };  // one already told
    doc.UpdateAllViews(nullptr, 1);
    EXPECT_EQ(Order(log), (std::vector<View*>{&a, &b, &c, &d}));
    EXPECT_EQ(doc.Views(), (std::vector<View*>{&c, &d}));
    EXPECT_EQ(b.GetDocument(), nullptr);
}

TEST(Document, AnUpdateMayStartAnother) {
    std::vector<Received> log;
    LogView a(&log), b(&log), c(&log);
    Document doc;
    doc.AddView(&a);
    doc.AddView(&b);
    doc.AddView(&c);
    bool nested = false;
    a.onUpdate = [&] {
        // The nested update reaches a as well, and without this guard each one would start another
        // without end.
        if (nested) return;
        nested = true;
        doc.RemoveView(&c);
        doc.UpdateAllViews(nullptr, 2);
    };
    doc.UpdateAllViews(nullptr, 1);
    // The nested update tells a and b; the outer one then goes on with b. c, gone, is told nothing.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].view, &a);
    EXPECT_EQ(log[0].hint, 1);
    EXPECT_EQ(log[1].view, &a);
    EXPECT_EQ(log[1].hint, 2);
    EXPECT_EQ(log[2].view, &b);
    EXPECT_EQ(log[2].hint, 2);
    EXPECT_EQ(log[3].view, &b);
    EXPECT_EQ(log[3].hint, 1);
}

TEST(Document, ViewsAndDocumentsLetGoOfEachOther) {
    std::vector<Received> log;
    auto doc = std::make_unique<Document>();
    LogView kept(&log);
    {
        // Goes out of scope while still attached; if the document kept it, the next update would
        // call a dead view.
        LogView gone(&log);
        doc->AddView(&gone);
        doc->AddView(&kept);
    }
    EXPECT_EQ(doc->Views(), std::vector<View*>{&kept});
    doc->UpdateAllViews(nullptr);
    EXPECT_EQ(log.size(), 1u);
    // The other order: the document dies first, and the view must not keep a dangling pointer.
    doc.reset();
    EXPECT_EQ(kept.GetDocument(), nullptr);

    // A view moved to another document leaves the first.
    Document first, second;
    first.AddView(&kept);
    second.AddView(&kept);
    EXPECT_TRUE(first.Views().empty());
    EXPECT_EQ(kept.GetDocument(), &second);
}

TEST(Document, PathNameGivesTheTitle) {
    Document doc;
    EXPECT_TRUE(doc.GetPathName().empty());
    // The title is the part after the last slash, and bytes above 0x7f must pass through
    // unchanged.
    doc.SetPathName("/home/u/Kvl/\x8a\xbf\x8e\x9a.kvl");
    EXPECT_EQ(doc.GetTitle(), "\x8a\xbf\x8e\x9a.kvl");
    doc.SetPathName("plain");
    EXPECT_EQ(doc.GetTitle(), "plain");
    doc.SetTitle("Other");
    EXPECT_EQ(doc.GetTitle(), "Other");
    EXPECT_EQ(doc.GetPathName(), "plain");
}

class DocumentFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/kv_document_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string root_;
};

TEST_F(DocumentFiles, SaveAndOpenRoundTrip) {
    TextDocument doc;
    doc.text = "\x93\xfa\x96\x7b hello";
    doc.SetModifiedFlag(true);
    const std::string path = root_ + "/a.txt";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());

    TextDocument other;
    other.text = "old";
    ASSERT_TRUE(other.OnOpenDocument(path));
    EXPECT_EQ(other.text, doc.text);
    EXPECT_FALSE(other.IsModified());
    // The old contents are cleared exactly once on the way to the new ones.
    EXPECT_EQ(other.deletes, 1);
}

TEST_F(DocumentFiles, AFailedOpenLeavesEmptyContentsAndSaysWhy) {
    const std::string path = root_ + "/bad.txt";
    // The literal is split because a hex escape takes in all hex digits that follow, so a, b and c
    // would join it. The 3 is the string's length: abc is read and XYZ is left over.
    std::ofstream(path, std::ios::binary) << "\x03"
                                             "abcXYZ";  // a string, then bytes that do not belong
    TextDocument doc;
    doc.text = "old";
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_TRUE(doc.text.empty());
    EXPECT_FALSE(doc.IsModified());
    EXPECT_NE(doc.LastError().find("trailing"), std::string::npos);

    EXPECT_FALSE(doc.OnOpenDocument(root_ + "/missing.txt"));
    EXPECT_FALSE(doc.LastError().empty());
}

TEST_F(DocumentFiles, AFailedSaveKeepsTheOldFileWhole) {
    const std::string path = root_ + "/keep.txt";
    TextDocument doc;
    doc.text = "first";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    doc.text = "second";
    doc.failStore = true;
    doc.SetModifiedFlag(true);
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_TRUE(doc.IsModified());
    // Reads the file back through a second document, since doc itself holds "second" whatever is
    // on disk.
    TextDocument check;
    ASSERT_TRUE(check.OnOpenDocument(path));
    EXPECT_EQ(check.text, "first");
}

TEST_F(DocumentFiles, AReadOnlyFileIsNotReplaced) {
    // Writing in place would fail on such a file; the replacing store must not get round that.
    const std::string path = root_ + "/locked.txt";
    TextDocument doc;
    doc.text = "first";
    ASSERT_TRUE(doc.OnSaveDocument(path));
    // Renaming over a file needs write permission on its directory, not on the file, so this mode
    // alone would not stop a replacement.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    doc.text = "second";
    doc.SetModifiedFlag(true);
    EXPECT_FALSE(doc.OnSaveDocument(path));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_NE(doc.LastError().find("read-only"), std::string::npos) << doc.LastError();
    TextDocument check;
    ASSERT_TRUE(check.OnOpenDocument(path));
    EXPECT_EQ(check.text, "first");

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The refused save left the text in doc, so the same document can store it once the mode
    // allows.
    EXPECT_TRUE(doc.OnSaveDocument(path));
    ASSERT_TRUE(check.OnOpenDocument(path));
    EXPECT_EQ(check.text, "second");
}

TEST(Document, NewDocumentDeletesTheContents) {
    TextDocument doc;
    doc.text = "x";
    doc.SetModifiedFlag(true);
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.text.empty());
    EXPECT_FALSE(doc.IsModified());
}

}  // namespace
