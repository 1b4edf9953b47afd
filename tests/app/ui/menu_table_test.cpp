// The menus of the real main window over a real terminal window: each window kind shows the items its
// parts give, each enabled, checked and titled as its update rule says in the states that matter (no
// window; a terminal off line, on line over a pseudo-terminal, receiving a file), the terminal view's
// context menu likewise without mnemonics, and the commands of parts not built stay out of the menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "terminal/ui/kvl_view.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/program_run.h"
#include "tests/app/ui/scripted_terminal_host.h"
#include "tests/peers/pty_pair.h"

namespace {

constexpr int kPort = 5;

enum class State { kNoWindow, kOffLine, kOnLine, kReceiving, kText };
enum class Where { kMenuBar, kContextMenu };
// Any: the item's state is the terminal document's own rule's, which the document's commands decide
// once they are its own; the table then does not hold it.
enum Want { No, Yes, Any };

struct Row {
    State state;
    Where where;
    unsigned id;
    bool shown;
    Want enabled;
    Want checked;
    const char* text;  // UTF-8; null: not looked at
};

constexpr Where M = Where::kMenuBar;
constexpr Where C = Where::kContextMenu;

// The commands whose parts are not there yet, or that only a window's own view carries: the macro
// window's own commands, replace (a text window's only), archive extraction.
constexpr unsigned kNotBuilt[] = {32972, 32981, 32980, 57641, 32971, 32834,
                                  57643, 57644, 57635, 32893, 33009};

const Row kTable[] = {
    // ---- No window: File, Tools, Options, Help.
    {State::kNoWindow, M, 57600, true, Yes, No, "新規作成(&N)\tCtrl+N"},
    {State::kNoWindow, M, 57601, true, Yes, No, "開く(&O)...\tCtrl+O"},
    {State::kNoWindow, M, 32812, true, Yes, No, "ログを開く(&L)..."},
    // The monthly log archives want the archiver library, which this run has not got.
    {State::kNoWindow, M, 32833, true, No, No, "ログの圧縮(&M)..."},
    {State::kNoWindow, M, 32835, true, No, No, "ログの解凍(&D)..."},
    {State::kNoWindow, M, 32791, true, Yes, No, "テキストの新規作成(&E)"},
    {State::kNoWindow, M, 32813, true, Yes, No, "テキストを開く(&I)..."},
    // No file used yet: the recently used files have no entry.
    {State::kNoWindow, M, 57616, false, Any, Any, nullptr},
    {State::kNoWindow, M, 57665, true, Yes, No, "終了(&X)"},
    {State::kNoWindow, M, 57602, false, Any, Any, nullptr},
    {State::kNoWindow, M, 32978, false, Any, Any, nullptr},
    {State::kNoWindow, M, 57603, false, Any, Any, nullptr},
    {State::kNoWindow, M, 57607, false, Any, Any, nullptr},
    {State::kNoWindow, M, 33001, false, Any, Any, nullptr},
    {State::kNoWindow, M, 32770, false, Any, Any, nullptr},
    {State::kNoWindow, M, 57634, false, Any, Any, nullptr},
    {State::kNoWindow, M, 57648, false, Any, Any, nullptr},
    // The macro menu with no macro chosen: run asks for one, step has none to step.
    {State::kNoWindow, M, 32886, true, Yes, No, "選択(&L)..."},
    {State::kNoWindow, M, 32842, true, Yes, No, "実行(&R)\t"},
    {State::kNoWindow, M, 32885, true, No, No, "ステップ実行(&S)\t"},
    // The debugger's commands need a running macro; break points a chosen one; Edit always works.
    {State::kNoWindow, M, 32841, true, Yes, No, "編集(&E)\t"},
    {State::kNoWindow, M, 32888, true, No, No, "一時停止(&P)"},
    {State::kNoWindow, M, 32887, true, No, No, "中止(&A)"},
    {State::kNoWindow, M, 32891, true, No, No, nullptr},
    {State::kNoWindow, M, 32892, true, No, No, nullptr},
    {State::kNoWindow, M, 32998, true, No, No, nullptr},
    {State::kOffLine, M, 32888, true, No, No, nullptr},
    {State::kOffLine, M, 32887, true, No, No, nullptr},
    {State::kOffLine, M, 32886, true, Yes, No, "選択(&L)..."},
    {State::kOffLine, M, 32842, true, Yes, No, "実行(&R)\t"},
    {State::kNoWindow, M, 32792, true, Yes, No, "エクスプローラ(&E)"},
    {State::kNoWindow, M, 32984, true, Yes, No, "ターミナル(&K)"},
    {State::kNoWindow, M, 32990, true, Yes, No, "マクロ(&M)"},
    {State::kNoWindow, M, 32790, true, Yes, No, "固定幅フォントを変更(&F)..."},
    {State::kNoWindow, M, 33007, true, Yes, Yes, "固定幅フォントを選択(&S)"},
    // With no terminal active the proportional choices keep their enabling.
    {State::kNoWindow, M, 33008, true, Yes, No, "プロポーショナル フォント[VT-100とUTF-8を利用時] (&R)"},
    {State::kNoWindow, M, 33011, true, Yes, No, nullptr},
    {State::kNoWindow, M, 32977, true, Yes, No, "カスタマイズ(&C)..."},
    {State::kNoWindow, M, 33012, true, Yes, No, "プロポーショナル フォントの幅(&W)..."},
    {State::kNoWindow, M, 32994, false, Any, Any, nullptr},
    {State::kNoWindow, M, 57670, true, Yes, No, "ヘルプ(&H)\tF1"},
    {State::kNoWindow, M, 57664, true, Yes, No, "バージョン情報(&A)..."},

    // ---- A terminal window, off line.
    {State::kOffLine, M, 57600, true, Yes, No, "新規作成(&N)\tCtrl+N"},
    {State::kOffLine, M, 32791, true, Yes, No, "テキストの新規作成(&E)"},
    {State::kOffLine, M, 32813, true, Yes, No, "テキストを開く(&I)..."},
    {State::kOffLine, M, 32978, true, Yes, No, "設定(&S)...\tAlt+Enter"},
    {State::kOffLine, M, 57602, true, Yes, No, "閉じる(&C)"},
    {State::kOffLine, M, 57603, true, Yes, No, "上書き保存(&S)\tCtrl+S"},
    {State::kOffLine, M, 57604, true, Yes, No, "名前を付けて保存(&A)..."},
    {State::kOffLine, M, 32975, true, No, No, "すべて保存(&V)"},
    // No log is set for a new terminal.
    {State::kOffLine, M, 32789, true, No, No, "ログの記録(&G)"},
    {State::kOffLine, M, 32815, true, No, No, "今日のログを開く(&T)"},
    {State::kOffLine, M, 32833, true, No, No, "ログの圧縮(&M)..."},
    {State::kOffLine, M, 32835, true, No, No, "ログの解凍(&D)..."},
    {State::kOffLine, M, 57605, true, Yes, No, "ページ設定(&U)..."},
    {State::kOffLine, M, 57607, true, Yes, No, "印刷(&P)..."},
    {State::kOffLine, M, 57634, true, No, No, "コピー(&C)"},
    {State::kOffLine, M, 57637, true, No, No, "貼り付け(&P)"},
    {State::kOffLine, M, 32808, true, No, No, nullptr},
    {State::kOffLine, M, 32824, true, No, No, nullptr},
    {State::kOffLine, M, 57642, true, Yes, No, "すべて選択(&A)"},
    // No ISH library on this system.
    {State::kOffLine, M, 32954, true, No, No, "ISH復元(&I)..."},
    {State::kOffLine, M, 32994, true, Yes, No, "短文の登録(&G)..."},
    {State::kOffLine, M, 32977, true, Yes, No, "カスタマイズ(&C)..."},
    {State::kOffLine, M, 32802, true, Yes, No, "画面のログを消去する(&E)"},
    {State::kOffLine, M, 32803, true, Any, No, nullptr},
    {State::kOffLine, M, 32952, true, Any, No, nullptr},
    {State::kOffLine, M, 32959, true, Yes, No, "バック スクロール(&B)\tShift+Esc"},
    // Find: the dialog at once; find next and previous once there is something to look for.
    {State::kOffLine, M, 57636, true, Yes, No, "検索(&F)..."},
    {State::kOffLine, M, 57640, true, No, No, "次を検索(&N)\tF3"},
    {State::kOffLine, M, 32982, true, No, No, "前を検索(&V)\tShift+F3"},
    {State::kOffLine, M, 32770, true, Yes, No, "接続する(&C)"},
    {State::kOffLine, M, 32979, true, Yes, No, "アドレスを指定して接続(&A)..."},
    // No access point has an address in a new terminal.
    {State::kOffLine, M, 32816, true, No, No, nullptr},
    {State::kOffLine, M, 32849, true, No, No, nullptr},
    {State::kOffLine, M, 32836, true, Yes, No, "オンライン(&O)"},
    {State::kOffLine, M, 32773, true, Yes, No, "モデムの初期化(&I)"},
    {State::kOffLine, M, 32783, true, No, No, "ブレーク信号送出(&K)"},
    {State::kOffLine, M, 32781, true, No, No, "ダウンロード(&L) - 未設定"},
    {State::kOffLine, M, 32782, true, No, No, "アップロード(&U) - 未設定"},
    {State::kOffLine, M, 32797, true, No, No, "テキストを送信(&T)..."},
    {State::kOffLine, M, 33001, true, No, No, "uuencodeで送る(&E)..."},
    {State::kOffLine, M, 33008, true, No, No, nullptr},
    {State::kOffLine, M, 33011, true, No, No, nullptr},
    {State::kOffLine, M, 57648, true, Yes, No, "新しいウィンドウを開く(&N)"},
    {State::kOffLine, M, 57651, true, Yes, No, "上下に並べて表示(&H)"},
    {State::kOffLine, M, 57652, true, Yes, No, "左右に並べて表示(&V)"},
    {State::kOffLine, M, 57653, true, Yes, No, "分割(&P)"},
    {State::kOffLine, M, 57680, true, No, No, "ウィンドウ枠の切り替え(&E)"},
    {State::kOffLine, M, 32974, true, Yes, No, "すべて閉じる(&L)"},
    {State::kOffLine, M, 32896, true, Yes, No, "チャット(&T)\tAlt+1"},
    {State::kOffLine, M, 65280, true, Yes, Yes, "&1 t1.kvl"},
    {State::kOffLine, M, 33536, true, Yes, No, nullptr},
    {State::kOffLine, C, 32770, true, Yes, No, "接続する"},
    {State::kOffLine, C, 57634, true, No, No, "コピー"},
    {State::kOffLine, C, 32836, true, Yes, No, "オンライン"},
    {State::kOffLine, C, 32781, true, No, No, "ダウンロード - 未設定"},
    {State::kOffLine, C, 32959, true, Yes, No, "バック スクロール"},

    // ---- On line: the pseudo-terminal reports carrier, so the terminal is connected.
    {State::kOnLine, M, 32836, true, Yes, Yes, "オンライン(&O)"},
    {State::kOnLine, M, 32770, true, Yes, Yes, "切断する(&D)"},
    {State::kOnLine, M, 32979, true, No, No, nullptr},
    {State::kOnLine, M, 32978, true, Yes, No, "設定(&S)...\tAlt+Enter"},
    {State::kOnLine, M, 32773, true, Yes, No, nullptr},
    {State::kOnLine, M, 32783, true, Yes, No, nullptr},
    {State::kOnLine, M, 57637, true, Any, No, nullptr},
    {State::kOnLine, M, 32781, true, Yes, No, "ダウンロード(&L) - 未設定"},
    {State::kOnLine, M, 32782, true, Yes, No, "アップロード(&U) - 未設定"},
    {State::kOnLine, M, 32797, true, Yes, No, nullptr},
    {State::kOnLine, M, 33001, true, Yes, No, nullptr},
    {State::kOnLine, M, 57634, true, No, No, nullptr},
    {State::kOnLine, C, 32770, true, Yes, Yes, "切断する"},
    {State::kOnLine, C, 32836, true, Yes, Yes, "オンライン"},
    {State::kOnLine, C, 32781, true, Yes, No, "ダウンロード - 未設定"},

    // ---- Receiving a file: the transfer owns the line.
    {State::kReceiving, M, 32781, true, No, Yes, "ダウンロード(&L) - 未設定"},
    {State::kReceiving, M, 32782, true, No, No, nullptr},
    {State::kReceiving, M, 32797, true, No, No, nullptr},
    {State::kReceiving, M, 33001, true, No, No, nullptr},
    {State::kReceiving, M, 32770, true, No, Yes, "切断する(&D)"},
    {State::kReceiving, M, 32836, true, No, Yes, nullptr},
    {State::kReceiving, M, 32773, true, No, No, nullptr},
    {State::kReceiving, M, 57637, true, No, No, nullptr},
    {State::kReceiving, M, 57602, true, Yes, No, nullptr},
    {State::kReceiving, C, 32781, true, No, Yes, "ダウンロード - 未設定"},
    {State::kReceiving, C, 32770, true, No, Yes, "切断する"},

    // ---- A new text window: nothing to undo, copy or cut yet; find and replace at once.
    {State::kText, M, 57600, true, Yes, No, "新規作成(&N)\tCtrl+N"},
    {State::kText, M, 57602, true, Yes, No, "閉じる(&C)"},
    {State::kText, M, 57603, true, Yes, No, "上書き保存(&S)\tCtrl+S"},
    {State::kText, M, 57604, true, Yes, No, "名前を付けて保存(&A)..."},
    {State::kText, M, 32791, true, Yes, No, nullptr},
    {State::kText, M, 57643, true, No, No, "元に戻す(&U)\tCtrl+Z"},
    {State::kText, M, 57644, true, No, No, "やり直し(&R)\tCtrl+A"},
    {State::kText, M, 57635, true, No, No, "切り取り(&T)\tCtrl+X"},
    {State::kText, M, 57634, true, No, No, "コピー(&C)\tCtrl+C"},
    {State::kText, M, 57637, true, Any, No, "貼り付け(&P)\tCtrl+V"},
    {State::kText, M, 57642, true, Yes, No, "すべて選択(&A)"},
    {State::kText, M, 33001, true, Yes, No, "uuencodeで挿入(&D)..."},
    {State::kText, M, 57636, true, Yes, No, "検索(&F)...\tAlt+F3"},
    {State::kText, M, 57641, true, Yes, No, "置換(&E)...\tCtrl+H"},
    {State::kText, M, 57640, true, Yes, No, "次を検索(&N)\tF3"},
    {State::kText, M, 32982, true, Yes, No, "前を検索(&V)\tShift+F3"},
    {State::kText, M, 57648, true, Yes, No, "新しいウィンドウを開く(&N)"},
    {State::kText, M, 32770, false, Any, Any, nullptr},
    {State::kText, M, 32978, false, Any, Any, nullptr},
    {State::kText, M, 32789, false, Any, Any, nullptr},
    {State::kText, M, 57607, false, Any, Any, nullptr},
};

const char* Name(State s) {
    switch (s) {
        case State::kNoWindow:
            return "no window";
        case State::kOffLine:
            return "off line";
        case State::kOnLine:
            return "on line";
        case State::kReceiving:
            return "receiving";
        case State::kText:
            return "text";
    }
    return "";
}

void Expect(Want want, bool actual, const std::string& what) {
    if (want != Any) {
        EXPECT_EQ(actual, want == Yes) << what;
    }
}

void CheckState(CMainFrame& main, State state) {
    for (const Row& row : kTable) {
        if (row.state != state) continue;
        const std::string what = std::string(Name(state)) + (row.where == C ? ", context menu" : "") +
                                 ", item " + std::to_string(row.id);
        QAction* action = nullptr;
        if (row.where == M) {
            action = main.MenuItemOf(row.id);
        } else {
            QMenu* menu = main.TerminalContextMenu();
            UpdateCommandMenu(*menu);
            action = FindCommandAction(*menu, row.id);
        }
        EXPECT_EQ(action != nullptr, row.shown) << what << " shown";
        if (!action || !row.shown) continue;
        Expect(row.enabled, action->isEnabled(), what + " enabled");
        Expect(row.checked, action->isChecked(), what + " checked");
        if (row.text) {
            EXPECT_EQ(action->text().toStdString(), row.text) << what;
        }
    }
    for (unsigned id : kNotBuilt) {
        const bool shownHere = std::any_of(std::begin(kTable), std::end(kTable), [&](const Row& row) {
            return row.state == state && row.where == M && row.id == id && row.shown;
        });
        if (shownHere) continue;
        EXPECT_EQ(main.MenuItemOf(id), nullptr) << Name(state) << ": " << id << " shown";
    }
}

std::vector<std::string> MenuTitles(CMainFrame& main) {
    std::vector<std::string> titles;
    for (QAction* a : main.menuBar()->actions()) titles.push_back(a->text().toStdString());
    return titles;
}

class MenuTableTest : public AppTestEnv {
  protected:
    // Modified terminals are not kept at the exit.
    MsgResult saveAnswer = MsgResult::No;

    void Run(const std::function<void(QtAppUi&, CKvlApp&)>& during) {
        kvtest::RunAssembledProgram(Options(), saveAnswer, [&](QtAppUi& ui, CKvlApp& app) {
            ui.MainFrame()->resize(1200, 900);
            during(ui, app);
        });
    }

    peers::PtyPair pty;
};

TEST_F(MenuTableTest, EachWindowKindAndStateShowsItsItemsAsTheirRulesSay) {
    const std::string path = root_ + "/home/t1.kvl";
    std::ofstream(path).flush();
    WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
    Run([&](QtAppUi& ui, CKvlApp& app) {
        CMainFrame& main = *ui.MainFrame();
        EXPECT_EQ(MenuTitles(main),
                  (std::vector<std::string>{"ファイル(&F)", "マクロ(&M)", "ツール(&T)", "オプション(&O)", "ヘルプ(&H)"}));
        CheckState(main, State::kNoWindow);

        ASSERT_NE(app.OpenDocumentFile(path), nullptr);
        auto* frame = qobject_cast<CTermFrame*>(main.MdiArea()->currentSubWindow());
        ASSERT_NE(frame, nullptr);
        CKvlDoc& doc = *frame->GetTermDocument();
        doc.Line().m_line.bTelnet = false;
        doc.Line().m_line.nPort = kPort;
        EXPECT_EQ(MenuTitles(main),
                  (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "通信(&C)", "マクロ(&M)", "ツール(&T)",
                                            "オプション(&O)", "ウィンドウ(&W)", "ヘルプ(&H)"}));
        CheckState(main, State::kOffLine);

        ASSERT_TRUE(main.RouteCommand(32836));
        ASSERT_TRUE(doc.IsLineOpen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc.m_bConnected; }, 5000)) << "no carrier";
        CheckState(main, State::kOnLine);

        ASSERT_EQ(doc.StartDownload("", PROT_ZMODEM, -1), 0);
        CheckState(main, State::kReceiving);
        doc.Line().m_line.bCancel = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc.m_bBusy; }, 30000)) << "the transfer did not end";
        doc.Line().m_line.bCancel = false;
        if (doc.IsLineOpen()) doc.Line().ClosePort();

        // The last window closed: the menus of no window again.
        frame->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return main.MdiArea()->subWindowList().isEmpty(); }, 2000));
        main.OnIdleUpdate(0);
        EXPECT_EQ(main.CurrentMenuKind(), MenuKind::kNoWindow);
        CheckState(main, State::kNoWindow);

        // A text window: its own menu bar.
        ASSERT_NE(app.Templates()[DOCKIND_TEXT]->OpenDocumentFile({}), nullptr);
        EXPECT_EQ(MenuTitles(main),
                  (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "マクロ(&M)", "ツール(&T)", "オプション(&O)",
                                            "ウィンドウ(&W)", "ヘルプ(&H)"}));
        CheckState(main, State::kText);
    });
}

}  // namespace
