// Which template opens a file: its own kind by extension, an open document again, and a file that no
// template names as text rather than as a terminal.
#include <gtest/gtest.h>

#include <string>

#include "app/ui/qt_app_ui.h"

namespace {

class PathOnly : public AppDocument {
  public:
    explicit PathOnly(std::string p) : path(std::move(p)) {}
    DocKind GetDocKind() const override { return DOCKIND_TEXT; }
    std::string GetPathName() const override { return path; }
    void SetPathName(std::string_view p, bool) override { path = p; }
    bool IsModified() const override { return false; }
    bool SaveModified() override { return true; }
    void OnCloseDocument() override {}
    void UpdateAllViews() override {}
    void OnFileSave() override {}
    std::string path;
};

TEST(DocTemplateTest, MatchesByExtensionAndGivesForeignFilesToTheTextTemplate) {
    struct Case {
        DocKind kind;
        const char* path;
        DocMatch match;
    };
    const Case cases[] = {
        {DOCKIND_TERMINAL, "/h/Host.KVL", DocMatch::kYesAttemptNative},
        {DOCKIND_TERMINAL, "/h/notes.txt", DocMatch::kMaybeAttemptForeign},
        {DOCKIND_TERMINAL, "/h/data.csv", DocMatch::kMaybeAttemptForeign},
        {DOCKIND_TEXT, "/h/data.csv", DocMatch::kYesAttemptForeign},
        {DOCKIND_TEXT, "/h/notes.Txt", DocMatch::kYesAttemptNative},
        {DOCKIND_MACRO, "/h/login.mac", DocMatch::kYesAttemptNative},
        {DOCKIND_LOG, "/h/0303.log", DocMatch::kYesAttemptNative},
        {DOCKIND_LOG, ".log", DocMatch::kYesAttemptNative},  // a name that is all extension
    };
    for (const Case& c : cases) {
        CMyDocTemplate t(c.kind);
        AppDocument* open = reinterpret_cast<AppDocument*>(1);
        EXPECT_EQ(t.MatchDocType(c.path, &open), c.match) << c.path << " kind " << c.kind;
        EXPECT_EQ(open, nullptr);
    }
    // The best answer of the four for a foreign file is the text template's.
    EXPECT_GT(CMyDocTemplate(DOCKIND_TEXT).MatchDocType("/h/a.csv", nullptr),
              CMyDocTemplate(DOCKIND_TERMINAL).MatchDocType("/h/a.csv", nullptr));
}

TEST(DocTemplateTest, AnOpenDocumentIsFoundAgainUntilItCloses) {
    CMyDocTemplate t(DOCKIND_TEXT);
    PathOnly a("/h/a.txt"), b("/h/b.txt");
    t.AddDocument(&a);
    t.AddDocument(&b);
    t.AddDocument(&a);
    EXPECT_EQ(t.GetDocuments(), (std::vector<AppDocument*>{&a, &b}));
    AppDocument* open = nullptr;
    EXPECT_EQ(t.MatchDocType("/h/b.txt", &open), DocMatch::kYesAlreadyOpen);
    EXPECT_EQ(open, &b);
    t.RemoveDocument(&b);
    EXPECT_EQ(t.MatchDocType("/h/b.txt", &open), DocMatch::kYesAttemptNative);
    EXPECT_EQ(open, nullptr);
}

}  // namespace
