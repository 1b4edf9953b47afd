// Opening a file through its template: the external program the user chose gets the file as one
// argument of its own and no window opens; a missing text or macro file becomes a new document of that
// name, after the question while it is asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/document_prompts.h"
#include "gui/message_dialogs.h"
#include "app/ui/qt_app_ui.h"
#include "platform/codepage.h"
#include "tests/app/core/app_test_env.h"

namespace {

// Builds document templates around an opener that only takes notes, then checks which of three
// things a path leads to: an external program started, a document made by the opener, or nothing.
// The fixture keeps the opener's record of paths and the documents it made, and tests read both
// after calling OpenDocumentFile. Two globally reachable settings steer the outcome, the app's
// tool tables and g_bPromptOpenNewFile, so they must be set before the call. Paths go in as code
// page 932, while script output and dialog texts are compared as UTF-8.
std::string Cp932(const std::string& utf8) {
    return platform::codepage::FromUtf8(utf8);
}

// A document that just stores what it is given. It reports itself unmodified and agrees to
// SaveModified, so closing it raises no question.
class OpenedDocument : public AppDocument {
  public:
    explicit OpenedDocument(DocKind k) : kind(k) {}
    DocKind GetDocKind() const override { return kind; }
    std::string GetPathName() const override { return path; }
    // The recent flag is kept because the opener writes path directly: a true addedToRecent proves
    // that the template itself called SetPathName.
    void SetPathName(std::string_view p, bool recent) override {
        path = p;
        addedToRecent = recent;
    }
    bool IsModified() const override { return false; }
    bool SaveModified() override { return true; }
    void OnCloseDocument() override {}
    void UpdateAllViews() override {}
    void OnFileSave() override {}
    DocKind kind;
    std::string path;
    bool addedToRecent = false;
};

class DocTemplateOpenTest : public AppTestEnv {
  protected:
    void SetUp() override {
        AppTestEnv::SetUp();
        MakeApp();
        // The flag is global and one test ends with it false, so it is set here and again in
        // TearDown to keep tests independent of their order.
        g_bPromptOpenNewFile = true;
    }
    void TearDown() override {
        g_bPromptOpenNewFile = true;
        AppTestEnv::TearDown();
    }
    // A template whose opener records each path it is asked for and makes a document for it.
    std::unique_ptr<CMyDocTemplate> Template(DocKind kind) {
        auto t = std::make_unique<CMyDocTemplate>(kind, app_.get());
        // The lambda holds the fixture's this, so a template must not be used after the fixture is
        // gone. An empty path is recorded like any other, which is how tests recognise a request
        // for a new document.
        t->SetDocumentOpener([this](CMyDocTemplate& tmpl, std::string_view path) -> AppDocument* {
            opened.push_back(std::string(path));
            docs.push_back(std::make_unique<OpenedDocument>(tmpl.GetDocKind()));
            docs.back()->path = path;
            // The template receives a raw pointer; docs keeps ownership until the fixture is
            // destroyed.
            tmpl.AddDocument(docs.back().get());
            return docs.back().get();
        });
        return t;
    }
    // A program that writes each of its arguments, NUL-terminated, to `out`, complete or not at all.
    std::string Recorder(const std::string& out) {
        // The shell's printf repeats its format for each argument, so two arguments a and b would
        // give "a\0b\0". Writing to a .part file and renaming it within the same directory means
        // the final name appears only once the content is whole.
        const std::string path = root_ + "/prog/record";
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\000' \"$@\" > \"" << out << ".part\" && mv \"" << out
                            << ".part\" \"" << out << "\"\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Polls because the started program may still be running when OpenDocumentFile returns. It
    // gives up after 1000 waits of 10 ms, about 10 seconds, and then returns an empty string,
    // which the caller's comparison rejects.
    static std::string WaitForFile(const std::string& path) {
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    std::vector<std::string> opened;
    std::vector<std::unique_ptr<OpenedDocument>> docs;
};

TEST_F(DocTemplateOpenTest, TheChosenExternalProgramGetsTheFileAsItsOwnArgument) {
    struct Case {
        DocKind kind;
        ExternalTool tool;
        const char* name;
    };
    const Case cases[] = {
        {DOCKIND_TEXT, TOOL_TEXT, "my notes; rm -rf $HOME `id` 'q' \"d\".txt"},
        {DOCKIND_MACRO, TOOL_MACRO, "接続 & ログイン|a.mac"},
        {DOCKIND_LOG, TOOL_LOG, "0303 $(touch pwned).log"},
    };
    // Numbers the output files args0, args1 and args2, so a result left by an earlier case cannot
    // satisfy the wait of a later one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = root_ + "/home/args" + std::to_string(n++);
        // %FILE stands unquoted although the names contain spaces and quotes: the file name must
        // be put in as one argument, not split again afterwards.
        app_->m_strToolCommand[c.tool] = Cp932("\"" + Recorder(out) + "\" %FILE");
        app_->m_strToolDir[c.tool] = Cp932(root_ + "/home");
        app_->m_bToolEnable[c.tool] = true;
        const std::string path = root_ + "/home/" + c.name;
        std::ofstream(path) << "x";
        auto t = Template(c.kind);
        EXPECT_EQ(t->OpenDocumentFile(Cp932(path)), nullptr) << c.name;
        // The single trailing NUL proves there was exactly one argument. The path went in as code
        // page 932 and is expected here in UTF-8.
        EXPECT_EQ(WaitForFile(out), path + '\0') << c.name;
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(t->GetDocuments().empty());
        // Leaves the tool off for the checks after the loop, which need the log template to open
        // the file itself.
        app_->m_bToolEnable[c.tool] = false;
    }
    // Had a shell expanded the log's name, touch would have left this file in the tool's directory
    // or in the test's own.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/home/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // Switched off, or for a terminal: the template opens the file itself.
    const std::string file = Cp932(root_ + "/home/0303 $(touch pwned).log");
    EXPECT_NE(Template(DOCKIND_LOG)->OpenDocumentFile(file), nullptr);
    app_->m_bToolEnable[TOOL_TEXT] = true;
    EXPECT_NE(Template(DOCKIND_TERMINAL)->OpenDocumentFile(file), nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{file, file}));
}

TEST_F(DocTemplateOpenTest, AnExternalProgramThatCannotStartIsReported) {
    // This test creates no a.txt and runs no QuestionAnswerer, so the tool has to be tried before
    // any question about a missing file.
    app_->m_strToolCommand[TOOL_TEXT] = "NOTEPAD.EXE %FILE";
    app_->m_bToolEnable[TOOL_TEXT] = true;
    EXPECT_EQ(Template(DOCKIND_TEXT)->OpenDocumentFile(Cp932(root_ + "/home/a.txt")), nullptr);
    EXPECT_EQ(ui_->journal.With("message"),
              (std::vector<std::string>{"message " + Cp932("アプリケーションが起動できませんでした")}));
    EXPECT_TRUE(opened.empty());
}

// Answers the question about a missing file.
class QuestionAnswerer {
  public:
    // OpenDocumentFile blocks while the modal dialog is up, so the answer must come from a timer
    // that fires inside the dialog's own event loop. Ticks before the dialog appears do nothing.
    QuestionAnswerer(int button, bool tickBox) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, button, tickBox] {
            auto* dialog = qobject_cast<CConfirmDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            // The dialog's children are found by object names that are their numeric ids. Text and
            // check box are handled before the click, because the click ends the dialog.
            texts.push_back(dialog->findChild<QLabel*>(QStringLiteral("438"))->text().toStdString());
            dialog->findChild<QCheckBox*>(QStringLiteral("465"))->setChecked(tickBox);
            dialog->findChild<QPushButton*>(QString::number(button))->click();
        });
        timer_.start();
    }
    std::vector<std::string> texts;

  private:
    QTimer timer_;
};

TEST_F(DocTemplateOpenTest, AMissingTextFileBecomesANewDocumentOfThatName) {
    const std::string missing = Cp932(root_ + "/home/新しい メモ.txt");
    // Asked, and No: nothing opens.
    {
        QuestionAnswerer answer(IDNO, false);
        EXPECT_EQ(Template(DOCKIND_TEXT)->OpenDocumentFile(missing), nullptr);
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(answer.texts[0], root_ + "/home/新しい メモ.txt\nは存在しません。新規に作成しますか?");
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(g_bPromptOpenNewFile);
    // Yes with the box ticked: a new empty document given the path, and the question is not asked
    // again.
    {
        QuestionAnswerer answer(IDYES, true);
        AppDocument* doc = Template(DOCKIND_MACRO)->OpenDocumentFile(missing);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(answer.texts.size(), 1u);
        // The opener is asked for an empty path; the missing name is given to the document
        // afterwards through SetPathName.
        EXPECT_EQ(opened, (std::vector<std::string>{""}));
        EXPECT_EQ(doc->GetPathName(), missing);
        EXPECT_TRUE(docs.back()->addedToRecent);
    }
    EXPECT_FALSE(g_bPromptOpenNewFile);
    // The box was ticked through a macro template, yet the text template no longer asks either, as
    // both read the same flag. If the question did appear, No would yield null and fail the test
    // instead of leaving it waiting.
    QuestionAnswerer answer(IDNO, false);
    EXPECT_NE(Template(DOCKIND_TEXT)->OpenDocumentFile(missing), nullptr);
    EXPECT_TRUE(answer.texts.empty());
    EXPECT_FALSE(std::filesystem::exists(root_ + "/home/新しい メモ.txt"));  // nothing written until saved
}

TEST_F(DocTemplateOpenTest, ExistingFilesAndOtherKindsOpenAsTheyAre) {
    g_bPromptOpenNewFile = false;
    const std::string existing = root_ + "/home/a.txt";
    std::ofstream(existing) << "x";
    const std::string missingLog = root_ + "/home/none.log";
    const std::string missingTerm = root_ + "/home/none.kvl";
    EXPECT_NE(Template(DOCKIND_TEXT)->OpenDocumentFile(existing), nullptr);
    // The log and terminal documents report a missing file themselves.
    EXPECT_NE(Template(DOCKIND_LOG)->OpenDocumentFile(missingLog), nullptr);
    EXPECT_NE(Template(DOCKIND_TERMINAL)->OpenDocumentFile(missingTerm), nullptr);
    // With the question off, a missing text file would be recorded as "". The log and terminal
    // paths arriving unchanged show that these kinds skip the new-document route.
    EXPECT_EQ(opened, (std::vector<std::string>{existing, missingLog, missingTerm}));
    // Without an opener nothing opens.
    EXPECT_EQ(CMyDocTemplate(DOCKIND_TEXT, app_.get()).OpenDocumentFile(existing), nullptr);
}

TEST_F(DocTemplateOpenTest, AMissingFileOpenInThisProgramIsBroughtToTheFrontUnasked) {
    const char* args[] = {"kovlin", "/n"};
    ASSERT_TRUE(app_->InitInstance(2, args));
    const std::string missing = Cp932(root_ + "/home/unsaved.txt");
    // InitInstance has to run first, since the application's own text template is used here. The
    // cast relies on the test environment supplying StandInTemplate.
    auto* texts = static_cast<StandInTemplate*>(app_->m_pTextTemplate);
    StandInDocument& open = texts->Add("unsaved", missing);
    QuestionAnswerer answer(IDNO, false);
    // The document belongs to the text template while a macro template is asked, so the search
    // covers the application's templates and not just the one called.
    EXPECT_EQ(Template(DOCKIND_MACRO)->OpenDocumentFile(missing), &open);
    EXPECT_TRUE(answer.texts.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(ui_->journal.With("activate"), (std::vector<std::string>{"activate unsaved"}));
}

TEST(DocTemplateStringTest, EachKindNamesItsFilterAndExtension) {
    struct Case {
        DocKind kind;
        const char* filter;
        const char* ext;
    };
    const Case cases[] = {
        {DOCKIND_TERMINAL, "ターミナル ファイル (*.kvl)", ".kvl"},
        {DOCKIND_TEXT, "テキスト ファイル (*.txt)", ".txt"},
        {DOCKIND_MACRO, "マクロ ファイル (*.mac)", ".mac"},
        {DOCKIND_LOG, "ログ ファイル (*.log)", ".log"},
    };
    for (const Case& c : cases) {
        CMyDocTemplate t(c.kind);
        EXPECT_EQ(t.GetDocString(CMyDocTemplate::filterName), Cp932(c.filter));
        EXPECT_EQ(t.GetDocString(CMyDocTemplate::filterExt), c.ext);
        // Compared with DocKindExtension as well as the literal, so the two sources of the
        // extension cannot drift apart.
        EXPECT_EQ(t.GetDocString(CMyDocTemplate::filterExt), DocKindExtension(c.kind));
        EXPECT_EQ(t.GetDocString(CMyDocTemplate::windowTitle), "");
    }
}

}  // namespace
