// Text pasted into a terminal on line goes out through the text sender's window, line by line, with
// one CR per line; in wait mode each next line waits for the host's LF, and the window goes at the end.
// A file chosen in the upload folder goes out uuencoded and the host's uudecode restores it; an
// editor's text goes to the terminal chosen among those with a line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/core/kvl_app.h"
#include "app/program/log_setup.h"
#include "app/program/text_send_setup.h"
#include "app/program/text_setup.h"
#include "editor/ui/com_view.h"
#include "editor/ui/select_terminal_dlg.h"
#include "editor/ui/text_send_dlg.h"
#include "editor/ui/text_window.h"
#include "gui/qt_text.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_routes.h"
#include "terminal/ui/kvl_view.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/ui/program_on_line.h"

namespace kvtest {
namespace {

constexpr unsigned kIdPaste = 57637;
constexpr unsigned kIdSendText = 32797;
constexpr unsigned kIdUuencodeFile = 33001;

// Runs `answer` on the first modal window of type T that shows, once.
template <typename T>
void AnswerModal(std::function<void(T&)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* box = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(*box);
        }
    });
    timer->start();
}

class TextSendWindowTest : public ProgramOnLineTest {
  protected:
    // What the host reads while the program's loop runs, until it holds `needle`.
    bool HostReads(std::string& got, std::string_view needle, int timeoutMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                char buffer[256];
                const std::ptrdiff_t n = pty.Read(buffer, sizeof buffer, 0);
                if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
                return got.find(needle) != std::string::npos;
            },
            timeoutMs);
    }
    // Each line goes out as soon as the one before it (no waiting for the host, no delays, no echo),
    // formatted by the terminal's own settings rather than the text editor's.
    static void SendAtOnce(Program& p) {
        p.doc.m_bWaitForChar = false;
        p.doc.m_wLineDelay = 0;
        p.doc.m_wCharDelay = 0;
        p.doc.m_bLocalEcho = false;
        p.doc.m_bTextSendFollowText = false;
    }
    static CTextSendDlg* SenderWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CTextSendDlg*>(w); dlg && dlg->isVisible()) return dlg;
        return nullptr;
    }
};

TEST_F(TextSendWindowTest, PastedTextGoesOutLineByLineAndWaitsForTheHostsLf) {
    RunOnLine(
        "paste.kvl",
        [](Program& p) {
            p.doc.m_bWaitForChar = true;
            p.doc.m_chWaitChar = '\n';
            p.doc.m_wLineDelay = 0;
            p.doc.m_wCharDelay = 0;
            p.doc.m_bLocalEcho = false;
        },
        [&](Program& p) {
            ProgramTextSend textSend(p.app, p.ui);
            CKvlView* view = p.frame.ActiveTermView();
            ASSERT_NE(view, nullptr);
            // This system's clipboard ends its lines with LF alone.
            QApplication::clipboard()->setText(QStringLiteral("first\nsecond\nthird"));
            ASSERT_TRUE(view->OnCommand(kIdPaste));
            EXPECT_TRUE(p.doc.m_bBusy);
            std::string got;
            ASSERT_TRUE(HostReads(got, "first\r")) << got;
            CTextSendDlg* window = SenderWindow();
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->windowTitle(), QStringLiteral("貼り付け"));
            // Nothing more until the host's LF.
            got.clear();
            EXPECT_FALSE(HostReads(got, "s", 300)) << got;
            ASSERT_TRUE(pty.Write("first\r\n", 2000));
            got.clear();
            ASSERT_TRUE(HostReads(got, "second\r")) << got;
            EXPECT_EQ(got, "second\r");
            // Skip sends the last line without waiting; then the window goes and the terminal is free.
            QTest::mouseClick(window->findChild<QPushButton*>(QString::number(CTextSendDlg::IDC_SKIP)),
                              Qt::LeftButton);
            got.clear();
            ASSERT_TRUE(HostReads(got, "third")) << got;
            EXPECT_EQ(got, "third");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !p.doc.m_bBusy && SenderWindow() == nullptr; }, 5000));
        });
}

TEST_F(TextSendWindowTest, AFileChosenInTheUploadFolderGoesOutUuencodedAndTheHostsUudecodeRestoresIt) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    RunOnLine(
        "uu.kvl",
        [](Program& p) {
            SendAtOnce(p);
            // Far narrower than a data line: the lines must still go out whole.
            p.doc.m_bAutoLineBreak = true;
            p.doc.m_nLineWidth = 20;
            p.doc.m_nQuoteLineWidth = 20;
            p.app.WriteProfileInt("Settings", "SendProtIndex", 2);
        },
        [&](Program& p) {
            ProgramTextSend textSend(p.app, p.ui);
            const std::string path = p.app.MakeSendPath("data.bin");
            WriteFileBytes(path, bytes);
            QString title, folder, filter;
            AnswerModal<QFileDialog>([&](QFileDialog& box) {
                title = box.windowTitle();
                folder = box.directory().absolutePath();
                filter = box.selectedNameFilter();
                box.selectNameFilter(box.nameFilters().value(2));
                box.selectFile(QString::fromStdString(platform::codepage::ToUtf8(path)));
                QMetaObject::invokeMethod(&box, "accept");
            });
            CMainFrame& main = *p.ui.MainFrame();
            // Offered once the line reports carrier.
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.doc.m_bConnected; }, 5000)) << "no carrier";
            CommandUi item;
            ASSERT_TRUE(main.UpdateCommand(kIdUuencodeFile, item));
            EXPECT_TRUE(item.enabled);
            ASSERT_TRUE(main.RouteCommand(kIdUuencodeFile));
            EXPECT_EQ(title, QStringLiteral("Uuencode"));
            std::string upload = platform::codepage::ToUtf8(p.app.MakeSendPath(""));
            if (upload.size() > 1 && upload.back() == '/') upload.pop_back();
            EXPECT_EQ(folder.toStdString(), upload);
            EXPECT_TRUE(filter.startsWith(QStringLiteral("テキスト ファイル"))) << filter.toStdString();
            std::string got;
            ASSERT_TRUE(HostReads(got, "end\r")) << got.substr(0, 200);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !p.doc.m_bBusy; }, 5000));
            // The host's tty makes each CR a line end.
            std::replace(got.begin(), got.end(), '\r', '\n');
            EXPECT_TRUE(got.starts_with("begin 600 data.bin\n")) << got.substr(0, 40);
            TempFolder out("uu_host");
            WriteFileBytes(out / "heard.uu", got);
            const std::string command =
                "uudecode -o '" + (out / "data.bin") + "' '" + (out / "heard.uu") + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            EXPECT_EQ(ReadFileBytes(out / "data.bin"), bytes);
            EXPECT_EQ(p.app.GetProfileInt("Settings", "SendProtIndex", 0), 3);
        });
}

// The text file box and the uuencode file box differ only in what they start with and where they keep
// the filter chosen; an index kept outside a box's filters shows the first, and Cancel keeps nothing.
TEST_F(TextSendWindowTest, EachFileToSendBoxStartsWhereItsSettingsSayAndKeepsTheFilterChosen) {
    struct Case {
        const char* name;
        bool uuencode;
        int stored;
        const char* shownFilter;  // the start of the filter shown
        int choose;               // 0-based filter chosen; -1 cancels
        int kept;                 // the index in Settings afterwards
    };
    const Case cases[] = {
        {"text, its second filter", false, 2, "すべてのファイル", 0, 1},
        {"text, an index it has not", false, 3, "テキスト ファイル", 1, 2},
        {"text, cancelled", false, 2, "すべてのファイル", -1, 2},
        {"uuencode, its third filter", true, 3, "すべてのファイル", 1, 2},
        {"uuencode, an index below the first", true, 0, "書庫 ファイル", 2, 3},
        {"uuencode, cancelled", true, 4, "書庫 ファイル", -1, 4},
    };
    RunOnLine(
        "boxes.kvl", [](Program&) {},
        [&](Program& p) {
            ProgramTextSend textSend(p.app, p.ui);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // A file of the folder the box starts in.
                const std::string file =
                    c.uuencode ? p.app.MakeSendPath("PICK.TXT") : p.app.MakeTextPath("PICK.TXT");
                WriteFileBytes(file, "x");
                const char* key = c.uuencode ? "SendProtIndex" : "SendTextIndex";
                p.app.WriteProfileInt("Settings", key, c.stored);
                QString title, folder, filter, suffix;
                bool seen = false;
                QTimer answer;
                answer.setInterval(20);
                QObject::connect(&answer, &QTimer::timeout, [&] {
                    auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    if (!box) return;
                    if (!seen) {
                        seen = true;
                        title = box->windowTitle();
                        folder = box->directory().absolutePath();
                        filter = box->selectedNameFilter();
                        suffix = box->defaultSuffix();
                    }
                    if (c.choose < 0) {
                        QMetaObject::invokeMethod(box, "reject");
                        return;
                    }
                    // Typed, as a user would: a file picked in the list may not count while a new filter
                    // reloads it. Again on the next tick until the box takes it.
                    box->selectNameFilter(box->nameFilters().value(c.choose));
                    if (auto* name = box->findChild<QLineEdit*>("fileNameEdit")) name->setText("PICK.TXT");
                    QMetaObject::invokeMethod(box, "accept");
                });
                answer.start();
                const std::optional<std::string> chosen =
                    c.uuencode ? textSend.AskUuencodeFile(p.doc) : textSend.AskTextFile(p.doc);
                answer.stop();
                EXPECT_EQ(title, c.uuencode ? QStringLiteral("Uuencode") : QStringLiteral("テキストを送信"));
                std::string start =
                    platform::codepage::ToUtf8(c.uuencode ? p.app.MakeSendPath("") : p.app.MakeTextPath(""));
                if (start.size() > 1 && start.back() == '/') start.pop_back();
                EXPECT_EQ(folder.toStdString(), start);
                EXPECT_TRUE(filter.startsWith(QString::fromUtf8(c.shownFilter))) << filter.toStdString();
                EXPECT_EQ(suffix, c.uuencode ? QString() : QStringLiteral("TXT"));
                EXPECT_EQ(chosen, c.choose < 0 ? std::nullopt : std::optional<std::string>(file));
                EXPECT_EQ(p.app.GetProfileInt("Settings", key, 0), c.kept);
            }
        });
}

TEST_F(TextSendWindowTest, AnEditorsTextGoesToTheTerminalChosenAmongThoseWithALine) {
    RunOnLine(
        "chosen.kvl",
        [](Program& p) {
            SendAtOnce(p);
            p.doc.m_bAutoLineBreak = false;
        },
        [&](Program& p) {
            ProgramTextSend textSend(p.app, p.ui);
            SetTextWindowHooks(p.app, p.ui);
            CComDoc text;
            text.OnNewDocument();
            CComView view(text);
            text.InsertText({0, 0}, "hello\r\nworld");
            // A second terminal whose telnet connection is being made: listed after the COM line.
            CKvlDoc other;
            other.SetTitle("other host");
            LineRoutes& routes = p.lines.Routes();
            routes.sockets.Add(4242, &other);
            CommandUi item;
            ASSERT_TRUE(view.OnUpdateCommand(kIdSendText, item));
            EXPECT_TRUE(item.enabled);

            // Cancelled: nothing goes out.
            QStringList listed;
            AnswerModal<CSelectTerminalDlg>([&](CSelectTerminalDlg& box) {
                auto* list = box.findChild<QListWidget*>(QString::number(CSelectTerminalDlg::kTerminalList));
                for (int i = 0; list && i < list->count(); ++i) listed << list->item(i)->text();
                EXPECT_EQ(list ? list->currentRow() : -1, 0);
                QMetaObject::invokeMethod(&box, "reject");
            });
            ASSERT_TRUE(view.OnCommand(kIdSendText));
            EXPECT_EQ(listed, (QStringList{ToQString(p.doc.GetTitle()), QStringLiteral("other host")}));
            EXPECT_FALSE(p.doc.m_bBusy);
            EXPECT_FALSE(other.m_bBusy);

            // The first entry, the COM terminal, chosen.
            AnswerModal<CSelectTerminalDlg>(
                [](CSelectTerminalDlg& box) { QMetaObject::invokeMethod(&box, "accept"); });
            ASSERT_TRUE(view.OnCommand(kIdSendText));
            std::string got;
            ASSERT_TRUE(HostReads(got, "world")) << got;
            EXPECT_EQ(got, "hello\rworld");
            EXPECT_FALSE(other.m_bBusy);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !p.doc.m_bBusy; }, 5000));

            // The chosen terminal lost its line while the box was up: nothing is sent to it.
            AnswerModal<CSelectTerminalDlg>([&](CSelectTerminalDlg& box) {
                routes.sockets.Remove(4242);
                auto* list = box.findChild<QListWidget*>(QString::number(CSelectTerminalDlg::kTerminalList));
                list->setCurrentRow(1);
                QMetaObject::invokeMethod(&box, "accept");
            });
            ASSERT_TRUE(view.OnCommand(kIdSendText));
            EXPECT_FALSE(other.m_bBusy);
            EXPECT_EQ(other.m_pTextSender, nullptr);

            // No terminal with a line: not offered.
            p.doc.Line().ClosePort();
            ASSERT_TRUE(view.OnUpdateCommand(kIdSendText, item));
            EXPECT_FALSE(item.enabled);
            ClearTextWindowHooks();
        });
}

// A file open in a text window and as another kind at once: the text window's own text is what goes
// out, and the end of the send closes that window alone.
TEST_F(TextSendWindowTest, AFileOpenAsTextAndAsAnotherKindSendsTheTextWindowsText) {
    struct Case {
        const char* name;
        DocKind other;
    };
    const Case cases[] = {
        {"a terminal file, open as its terminal", DOCKIND_TERMINAL},
        {"a log file, open in a log window", DOCKIND_LOG},
    };
    RunOnLine("both.kvl", SendAtOnce, [&](Program& p) {
        ProgramTextSend textSend(p.app, p.ui);
        ProgramLogWindows logWindows(p.app, p.ui);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AppDocTemplate& others = *p.app.Templates()[c.other];
            AppDocTemplate& texts = *p.app.Templates()[DOCKIND_TEXT];
            std::string path = p.doc.GetPathName();
            if (c.other == DOCKIND_LOG) {
                path = root_ + "/home/both.log";
                WriteFileBytes(path, "from the file\r\n");
                ASSERT_NE(others.OpenDocumentFile(path), nullptr);
            }
            ASSERT_EQ(others.GetDocuments().size(), 1u);
            auto* text = dynamic_cast<CTextDocument*>(texts.OpenDocumentFile(path));
            ASSERT_NE(text, nullptr);
            text->Doc().InsertText({0, 0}, "edited\r\n");

            TextSendRequest request;
            request.path = path;
            ASSERT_TRUE(textSend.CreateTextSender(p.doc, request));
            std::string got;
            EXPECT_TRUE(HostReads(got, "edited\r")) << got;
            EXPECT_TRUE(got.starts_with("edited\r")) << got;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !p.doc.m_bBusy && SenderWindow() == nullptr; }, 5000));

            text->Doc().SetModifiedFlag(false);
            textSend.CloseTextWindowOf(path);
            EXPECT_TRUE(texts.GetDocuments().empty());
            EXPECT_EQ(others.GetDocuments().size(), 1u);
            if (c.other == DOCKIND_LOG) others.GetDocuments().front()->OnCloseDocument();
        }
    });
}

}  // namespace
}  // namespace kvtest
