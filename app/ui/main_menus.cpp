/*
 * Builds the main window's menu bars and shortcut keys as plain values and keeps no state between
 * calls. MainMenus picks the pop-ups for a window kind and has one builder make each; FileMenu and
 * OptionsMenu get the kind passed on and vary their items by it. MainAccelerators makes the key
 * table for the same kinds on its own: the key names after the tab in a label are only text, so a
 * changed key has to be changed in both places.
 */
#include "app/ui/main_menus.h"

#include "app/bars/chat_line.h"
#include "app/bars/function_key_table.h"
#include "app/core/app_commands.h"
#include "app/customize/customize.h"

namespace {

using namespace app_cmd;

// The terminal document's commands.
constexpr unsigned ID_TERM_CONNECT = 32770;
constexpr unsigned ID_TERM_INIT_MODEM = 32773;
constexpr unsigned ID_TERM_DOWNLOAD = 32781;
constexpr unsigned ID_TERM_UPLOAD = 32782;
constexpr unsigned ID_TERM_SEND_TEXT = 32797;
constexpr unsigned ID_TERM_BREAK = 32783;
constexpr unsigned ID_TERM_LOG = 32789;
constexpr unsigned ID_TERM_CLEAR_LOG = 32802;
constexpr unsigned ID_TERM_RESET_CONNECT_TIME = 32803;
constexpr unsigned ID_TERM_OPEN_TODAY_LOG = 32815;
// Access points 1 to 4 take four ids in a row from here, 32816 to 32819; 5 to 8 have a second run,
// 32846 to 32849. CommunicationMenu counts both up, so none of the eight may be given to another
// command.
constexpr unsigned ID_TERM_ACCESS_POINT1 = 32816;
constexpr unsigned ID_TERM_ACCESS_POINT5 = 32846;
constexpr unsigned ID_TERM_ONLINE = 32836;
constexpr unsigned ID_TERM_RESET = 32952;
constexpr unsigned ID_TERM_BACK_SCROLL = 32959;
constexpr unsigned ID_TERM_CONNECT_ADDRESS = 32979;
constexpr unsigned ID_TERM_SETTINGS = 32978;
// Send a file uuencoded (a terminal), insert one uuencoded (a text window).
constexpr unsigned ID_UUENCODE_FILE = 33001;
// The document commands of every document.
constexpr unsigned ID_FILE_CLOSE = 57602;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_FILE_PAGE_SETUP = 57605;
constexpr unsigned ID_FILE_PRINT = 57607;
// The view's editing commands.
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_CUT = 57635;
constexpr unsigned ID_EDIT_PASTE = 57637;
constexpr unsigned ID_EDIT_UNDO = 57643;
constexpr unsigned ID_EDIT_REDO = 57644;
constexpr unsigned ID_EDIT_SELECT_ALL = 57642;
constexpr unsigned ID_EDIT_COPY_PASTE = 32808;
constexpr unsigned ID_EDIT_QUOTED_COPY = 32824;
constexpr unsigned ID_EDIT_QUOTED_COPY_PASTE = 32826;
constexpr unsigned ID_EDIT_ISH_RESTORE = 32954;
// Base64 or uudecode of the selected text.
constexpr unsigned ID_EDIT_DECODE = 33000;
// A log read again from its file.
constexpr unsigned ID_FILE_RELOAD = 32971;
// The document window's split commands.
constexpr unsigned ID_WINDOW_SPLIT = 57653;
constexpr unsigned ID_NEXT_PANE = 57680;

// Collects the items in a vector, because which of them appear depends on the kind. The items
// common to each kind keep their order, and the others are put in between.
MenuItem FileMenu(MenuKind kind) {
    // A document window's own commands: the terminal's and the text's. A log is only read: it closes.
    const bool document = kind == MenuKind::kTerminal || kind == MenuKind::kText;
    std::vector<MenuItem> items = {
        CommandItem(ID_FILE_NEW, QStringLiteral("新規作成(&N)\tCtrl+N")),
        CommandItem(ID_FILE_OPEN, QStringLiteral("開く(&O)...\tCtrl+O")),
    };
    // The document branch below adds a Close of its own, so the two tests must not both hold or
    // the item would stand twice; document is false for a log.
    if (kind == MenuKind::kLog) items.push_back(CommandItem(ID_FILE_CLOSE, QStringLiteral("閉じる(&C)")));
    if (document) {
        items.push_back(CommandItem(ID_FILE_CLOSE, QStringLiteral("閉じる(&C)")));
        items.push_back(CommandItem(ID_FILE_SAVE, QStringLiteral("上書き保存(&S)\tCtrl+S")));
        items.push_back(CommandItem(ID_FILE_SAVE_AS, QStringLiteral("名前を付けて保存(&A)...")));
        items.push_back(CommandItem(ID_FILE_SAVE_ALL, QStringLiteral("すべて保存(&V)")));
    }
    // Unconditional, because New and Open stand above it and the text commands below it in each
    // kind, so it can neither lead the menu nor meet another separator.
    items.push_back(SeparatorItem());
    items.push_back(CommandItem(ID_FILE_NEW_TEXT, QStringLiteral("テキストの新規作成(&E)")));
    items.push_back(CommandItem(ID_FILE_OPEN_TEXT, QStringLiteral("テキストを開く(&I)...")));
    items.push_back(SeparatorItem());
    if (kind == MenuKind::kTerminal) {
        items.push_back(CommandItem(ID_TERM_LOG, QStringLiteral("ログの記録(&G)")));
        items.push_back(CommandItem(ID_TERM_OPEN_TODAY_LOG, QStringLiteral("今日のログを開く(&T)")));
    }
    items.push_back(CommandItem(ID_FILE_OPEN_LOG, QStringLiteral("ログを開く(&L)...")));
    items.push_back(CommandItem(ID_LOG_COMPRESS, QStringLiteral("ログの圧縮(&M)...")));
    items.push_back(CommandItem(ID_LOG_UNCOMPRESS, QStringLiteral("ログの解凍(&D)...")));
    if (kind == MenuKind::kLog) items.push_back(CommandItem(ID_FILE_RELOAD, QStringLiteral("読み直し(&R)")));
    // The separator is added inside the branch: for a text window or none, the log items are
    // followed directly by the separator before the recent files, and one placed outside would
    // make two in a row.
    if (kind == MenuKind::kTerminal || kind == MenuKind::kLog) {
        items.push_back(SeparatorItem());
        items.push_back(CommandItem(ID_FILE_PAGE_SETUP, QStringLiteral("ページ設定(&U)...")));
        items.push_back(CommandItem(ID_FILE_PRINT, QStringLiteral("印刷(&P)...")));
    }
    items.push_back(SeparatorItem());
    // The id is the first of a run, not a single command: the four recent files of kFileMruMax
    // take 57616 to 57619. The recent terminals below have their own run from ID_FILE_MRU_TERM1.
    items.push_back(ListItem(ID_FILE_MRU_FILE1, QStringLiteral("最近使ったファイル")));
    items.push_back(SeparatorItem());
    items.push_back(ListItem(ID_FILE_MRU_TERM1, QStringLiteral("最近使ったターミナル")));
    items.push_back(SeparatorItem());
    items.push_back(CommandItem(ID_APP_EXIT, QStringLiteral("終了(&X)")));
    return PopupItem(QStringLiteral("ファイル(&F)"), std::move(items));
}

// The text window's edit menu: the editor view's edits and find and replace.
MenuItem TextEditMenu() {
    // The keys named here come from two places. Undo and the clipboard are the text view's own,
    // while Ctrl+H and Alt+F3 are bound by MainAccelerators; a key added to a label does nothing
    // until one of the two handles it.
    return PopupItem(QStringLiteral("編集(&E)"),
                     {
                         CommandItem(ID_EDIT_UNDO, QStringLiteral("元に戻す(&U)\tCtrl+Z")),
                         CommandItem(ID_EDIT_REDO, QStringLiteral("やり直し(&R)\tCtrl+A")),
                         SeparatorItem(),
                         CommandItem(ID_EDIT_CUT, QStringLiteral("切り取り(&T)\tCtrl+X")),
                         CommandItem(ID_EDIT_COPY, QStringLiteral("コピー(&C)\tCtrl+C")),
                         CommandItem(ID_EDIT_PASTE, QStringLiteral("貼り付け(&P)\tCtrl+V")),
                         CommandItem(ID_EDIT_SELECT_ALL, QStringLiteral("すべて選択(&A)")),
                         SeparatorItem(),
                         CommandItem(ID_UUENCODE_FILE, QStringLiteral("uuencodeで挿入(&D)...")),
                         SeparatorItem(),
                         CommandItem(ID_EDIT_FIND, QStringLiteral("検索(&F)...\tAlt+F3")),
                         CommandItem(ID_EDIT_REPLACE, QStringLiteral("置換(&E)...\tCtrl+H")),
                         CommandItem(ID_EDIT_REPEAT, QStringLiteral("次を検索(&N)\tF3")),
                         CommandItem(ID_EDIT_REPEAT_BACK, QStringLiteral("前を検索(&V)\tShift+F3")),
                     });
}

// The log window's edit menu: what its read-only view does with a selection, and find.
MenuItem LogEditMenu() {
    // Find shows no key here, because MainAccelerators binds Alt+F3 and Ctrl+F for a text window
    // only.
    return PopupItem(QStringLiteral("編集(&E)"),
                     {
                         CommandItem(ID_EDIT_COPY, QStringLiteral("コピー(&C)")),
                         CommandItem(ID_EDIT_QUOTED_COPY, QStringLiteral("引用付きコピー(&Q)")),
                         CommandItem(ID_EDIT_SELECT_ALL, QStringLiteral("すべて選択(&A)")),
                         SeparatorItem(),
                         CommandItem(ID_EDIT_ISH_RESTORE, QStringLiteral("ISH復元(&I)...")),
                         CommandItem(ID_EDIT_DECODE, QStringLiteral("Base64/uudecode(&B)...")),
                         SeparatorItem(),
                         CommandItem(ID_EDIT_FIND, QStringLiteral("検索(&F)...")),
                         CommandItem(ID_EDIT_REPEAT, QStringLiteral("次を検索(&N)\tF3")),
                         CommandItem(ID_EDIT_REPEAT_BACK, QStringLiteral("前を検索(&V)\tShift+F3")),
                     });
}

// The edit menu of a terminal window; MainMenus uses it for that kind alone. Copy and paste are
// listed without a key, since the Ctrl keys of a terminal window belong to the terminal.
MenuItem EditMenu() {
    return PopupItem(
        QStringLiteral("編集(&E)"),
        {
            CommandItem(ID_EDIT_COPY, QStringLiteral("コピー(&C)")),
            CommandItem(ID_EDIT_PASTE, QStringLiteral("貼り付け(&P)")),
            CommandItem(ID_EDIT_COPY_PASTE, QStringLiteral("コピーして貼り付け(&Y)")),
            CommandItem(ID_EDIT_QUOTED_COPY, QStringLiteral("引用付きコピー(&Q)")),
            CommandItem(ID_EDIT_QUOTED_COPY_PASTE, QStringLiteral("引用付きコピーして貼り付け(&W)")),
            CommandItem(ID_EDIT_SELECT_ALL, QStringLiteral("すべて選択(&A)")),
            SeparatorItem(),
            CommandItem(ID_EDIT_ISH_RESTORE, QStringLiteral("ISH復元(&I)...")),
            CommandItem(customize::ID_EDIT_PHRASES, QStringLiteral("短文の登録(&G)...")),
            SeparatorItem(),
            CommandItem(ID_EDIT_FIND, QStringLiteral("検索(&F)...")),
            CommandItem(ID_EDIT_REPEAT, QStringLiteral("次を検索(&N)\tF3")),
            CommandItem(ID_EDIT_REPEAT_BACK, QStringLiteral("前を検索(&V)\tShift+F3")),
            SeparatorItem(),
            CommandItem(ID_TERM_CLEAR_LOG, QStringLiteral("画面のログを消去する(&E)")),
            CommandItem(ID_TERM_RESET_CONNECT_TIME, QStringLiteral("合計接続時間をリセットする(&R)")),
            CommandItem(ID_TERM_RESET, QStringLiteral("端末のリセット(&T)")),
            SeparatorItem(),
            CommandItem(ID_TERM_BACK_SCROLL, QStringLiteral("バック スクロール(&B)\tShift+Esc")),
        });
}

MenuItem CommunicationMenu() {
    std::vector<MenuItem> items = {
        CommandItem(ID_TERM_CONNECT, QStringLiteral("接続する(&C)")),
        CommandItem(ID_TERM_CONNECT_ADDRESS, QStringLiteral("アドレスを指定して接続(&A)...")),
        SeparatorItem(),
    };
    // The access points' items carry their names once the document gives them.
    for (unsigned n = 1; n <= 8; ++n) {
        // Picks the run the number belongs to: 4 gives 32816 + 4 - 1 = 32819, 5 gives 32846 + 5 -
        // 5 = 32846 and 8 gives 32849. Counting on from the first run would turn 5 into 32820,
        // which is not its command.
        const unsigned id = n <= 4 ? ID_TERM_ACCESS_POINT1 + n - 1 : ID_TERM_ACCESS_POINT5 + n - 5;
        // The ampersand comes before the number, so the digit is the item's access key: for 3 the
        // text begins "<&3>", and pressing 3 in the open menu picks it.
        items.push_back(CommandItem(id, QStringLiteral("<&%1> に接続").arg(n)));
    }
    items.push_back(SeparatorItem());
    items.push_back(CommandItem(ID_TERM_ONLINE, QStringLiteral("オンライン(&O)")));
    items.push_back(CommandItem(ID_TERM_INIT_MODEM, QStringLiteral("モデムの初期化(&I)")));
    items.push_back(CommandItem(ID_TERM_BREAK, QStringLiteral("ブレーク信号送出(&K)")));
    items.push_back(SeparatorItem());
    items.push_back(CommandItem(ID_TERM_DOWNLOAD, QStringLiteral("ダウンロード(&L)")));
    items.push_back(CommandItem(ID_TERM_UPLOAD, QStringLiteral("アップロード(&U)")));
    items.push_back(CommandItem(ID_TERM_SEND_TEXT, QStringLiteral("テキストを送信(&T)...")));
    items.push_back(CommandItem(ID_UUENCODE_FILE, QStringLiteral("uuencodeで送る(&E)...")));
    return PopupItem(QStringLiteral("通信(&C)"), std::move(items));
}

// The same menu for each kind. Its breakpoint item sends ID_MACRO_BREAKPOINTS, while Ctrl+B in
// MainAccelerators sends ID_MACRO_BREAKPOINTS2, so a change to the command has to cover both ids.
// The recent macros take a run from ID_MACRO_MRU_FIRST, 33280 to 33283 for the four of
// kMacroMruMax.
MenuItem MacroMenu() {
    return PopupItem(QStringLiteral("マクロ(&M)"),
                     {
                         CommandItem(ID_MACRO_SELECT, QStringLiteral("選択(&L)...")),
                         CommandItem(ID_MACRO_RUN, QStringLiteral("実行(&R)")),
                         CommandItem(ID_MACRO_STEP, QStringLiteral("ステップ実行(&S)")),
                         CommandItem(ID_MACRO_EDIT, QStringLiteral("編集(&E)")),
                         SeparatorItem(),
                         CommandItem(ID_MACRO_PAUSE, QStringLiteral("一時停止(&P)")),
                         CommandItem(ID_MACRO_ABORT, QStringLiteral("中止(&A)")),
                         CommandItem(ID_MACRO_BREAKPOINTS, QStringLiteral("ブレークポイント(&B)...\tCtrl+B")),
                         CommandItem(ID_MACRO_WATCH, QStringLiteral("ウォッチ(&W)...")),
                         CommandItem(ID_MACRO_WATCH_WINDOW, QStringLiteral("ウォッチ ウィンドウ(&O)\tAlt+2")),
                         SeparatorItem(),
                         ListItem(ID_MACRO_MRU_FIRST, QStringLiteral("最近使ったマクロ")),
                     });
}

// The folder commands form a pop-up nested as an ordinary item. An access key needs to be unique
// only within its own pop-up, so E can stand for Explorer outside and for the extraction folder
// inside.
MenuItem ToolsMenu() {
    return PopupItem(QStringLiteral("ツール(&T)"),
                     {
                         CommandItem(ID_TOOLS_EXPLORER, QStringLiteral("エクスプローラ(&E)")),
                         PopupItem(QStringLiteral("フォルダを開く(&F)"),
                                   {
                                       CommandItem(ID_FOLDER_TERMINAL, QStringLiteral("ターミナル(&K)")),
                                       CommandItem(ID_FOLDER_TEXT, QStringLiteral("テキスト(&T)")),
                                       CommandItem(ID_FOLDER_UPLOAD, QStringLiteral("アップロード(&U)")),
                                       CommandItem(ID_FOLDER_DOWNLOAD, QStringLiteral("ダウンロード(&D)")),
                                       CommandItem(ID_FOLDER_EXTRACT, QStringLiteral("解凍(&E)")),
                                       CommandItem(ID_FOLDER_LOG, QStringLiteral("ログ(&L)")),
                                       CommandItem(ID_FOLDER_MACRO, QStringLiteral("マクロ(&M)")),
                                   }),
                         SeparatorItem(),
                         ListItem(ID_USER_TOOL_FIRST, QStringLiteral("ユーザー ツール")),
                     });
}

MenuItem OptionsMenu(MenuKind kind) {
    std::vector<MenuItem> items;
    // The terminal's settings sheet, for the active terminal.
    if (kind == MenuKind::kTerminal) {
        // MainAccelerators binds Alt+Enter to this command under the same condition, so the item
        // and its key come and go together.
        items.push_back(CommandItem(ID_TERM_SETTINGS, QStringLiteral("設定(&S)...\tAlt+Enter")));
    }
    items.push_back(CommandItem(customize::ID_CUSTOMIZE, QStringLiteral("カスタマイズ(&C)...")));
    items.push_back(SeparatorItem());
    std::vector<MenuItem> fonts = {
        CommandItem(ID_CHANGE_FIXED_FONT, QStringLiteral("固定幅フォントを変更(&F)...")),
        CommandItem(ID_CHANGE_PROP_FONT, QStringLiteral("プロポーショナル フォントを変更(&P)...")),
        CommandItem(ID_CHANGE_PRINT_FONT, QStringLiteral("印刷フォントを変更(&T)...")),
        CommandItem(customize::ID_PROP_FONT_WIDTH, QStringLiteral("プロポーショナル フォントの幅(&W)...")),
        SeparatorItem(),
        CommandItem(ID_SELECT_FIXED_FONT, QStringLiteral("固定幅フォントを選択(&S)"), true),
        CommandItem(ID_SELECT_PROP_FONT,
                    QStringLiteral("プロポーショナル フォント[VT-100とUTF-8を利用時] (&R)"), true),
        CommandItem(ID_PROP_FONT_FIXED_WIDTH,
                    QStringLiteral("プロポーショナル フォントを固定幅で利用 [VT-100とUTF-8を利用時](&X)"),
                    true),
    };
    // Moves each item out of the font list, so fonts must not be read after this loop.
    for (MenuItem& item : fonts) items.push_back(std::move(item));
    return PopupItem(QStringLiteral("オプション(&O)"), std::move(items));
}

// MainMenus leaves this menu out when no document window is active. The chat command then has no
// menu item, but Alt+1 still sends it, as MainAccelerators binds that key for each kind. The
// window list at the end takes its ids from 65280 on, up to 65288 for the nine windows of
// kWindowListMax.
MenuItem WindowMenu() {
    return PopupItem(QStringLiteral("ウィンドウ(&W)"),
                     {
                         CommandItem(ID_WINDOW_NEW, QStringLiteral("新しいウィンドウを開く(&N)")),
                         CommandItem(ID_WINDOW_CASCADE, QStringLiteral("重ねて表示(&C)")),
                         CommandItem(ID_WINDOW_TILE_HORZ, QStringLiteral("上下に並べて表示(&H)")),
                         CommandItem(ID_WINDOW_TILE_VERT, QStringLiteral("左右に並べて表示(&V)")),
                         CommandItem(ID_WINDOW_ARRANGE, QStringLiteral("アイコンの整列(&A)")),
                         CommandItem(ID_WINDOW_SPLIT, QStringLiteral("分割(&P)")),
                         CommandItem(ID_NEXT_PANE, QStringLiteral("ウィンドウ枠の切り替え(&E)")),
                         CommandItem(ID_WINDOW_CLOSE_ALL, QStringLiteral("すべて閉じる(&L)")),
                         CommandItem(ID_VIEW_CHAT, QStringLiteral("チャット(&T)\tAlt+1")),
                         SeparatorItem(),
                         ListItem(ID_WINDOW_FIRST_CHILD, QString()),
                     });
}

MenuItem HelpMenu() {
    return PopupItem(QStringLiteral("ヘルプ(&H)"),
                     {
                         CommandItem(ID_HELP, QStringLiteral("ヘルプ(&H)\tF1")),
                         SeparatorItem(),
                         CommandItem(ID_APP_ABOUT, QStringLiteral("バージョン情報(&A)...")),
                     });
}

}  // namespace

// The first four numbers are those of ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE and
// ID_EDIT_SELECT_ALL written out, so renumbering the constants would leave this menu behind. The
// last three are bare figures too, and whatever handles them has to use the same ones.
MenuItem MacroContextMenu() {
    return PopupItem(QString(),
                     {
                         CommandItem(57635, QStringLiteral("切り取り")),
                         CommandItem(57634, QStringLiteral("コピー")),
                         CommandItem(57637, QStringLiteral("貼り付け")),
                         CommandItem(57642, QStringLiteral("すべて選択")),
                         SeparatorItem(),
                         CommandItem(ID_FILE_NEW, QStringLiteral("新規作成")),
                         CommandItem(ID_FILE_OPEN, QStringLiteral("開く")),
                         CommandItem(ID_FILE_SAVE, QStringLiteral("上書き保存")),
                         CommandItem(ID_FILE_SAVE_AS, QStringLiteral("名前を付けて保存")),
                         SeparatorItem(),
                         CommandItem(ID_HELP, QStringLiteral("ヘルプ")),
                         CommandItem(ID_MACRO_WATCH, QStringLiteral("ウォッチ")),
                         CommandItem(32972, QStringLiteral("ここで停止")),
                         CommandItem(32981, QStringLiteral("このファイルを選択")),
                         CommandItem(32980, QStringLiteral("このファイルを実行")),
                     });
}

// Gives the pop-ups in the order they stand on the bar. A terminal has eight; a text or a log
// window has seven, without Communication and with an edit menu of its own; no window has five,
// with neither Edit nor Window. Each call builds the menus afresh, so changing one result does not
// touch another.
std::vector<MenuItem> MainMenus(MenuKind kind) {
    if (kind == MenuKind::kTerminal)
        return {FileMenu(kind), EditMenu(),       CommunicationMenu(), MacroMenu(),
                ToolsMenu(),    OptionsMenu(kind), WindowMenu(),        HelpMenu()};
    if (kind == MenuKind::kText)
        return {FileMenu(kind), TextEditMenu(), MacroMenu(), ToolsMenu(), OptionsMenu(kind), WindowMenu(), HelpMenu()};
    if (kind == MenuKind::kLog)
        return {FileMenu(kind), LogEditMenu(), MacroMenu(), ToolsMenu(), OptionsMenu(kind), WindowMenu(), HelpMenu()};
    // Reached for kNoWindow and for any value not tested above, so a new MenuKind gets this short
    // bar until it has a branch of its own.
    return {FileMenu(kind), MacroMenu(), ToolsMenu(), OptionsMenu(kind), HelpMenu()};
}

std::vector<Accelerator> MainAccelerators(MenuKind kind) {
    std::vector<Accelerator> keys;
    // F1 to F15, alone or with Shift, are the function keys: the group is chosen when the key acts.
    for (int k = 0; k < 15; ++k) {
        // Counts the ids up in step with the keys, so ID_FKEY_F1 and the fourteen ids after it
        // must be consecutive, as Qt's codes for F1 to F15 are. For k = 2 both F3 and Shift+F3
        // send ID_FKEY_F1 + 2: F3 arrives as a function key and not as ID_EDIT_REPEAT, though the
        // edit menus name it for find next.
        const unsigned id = ID_FKEY_F1 + static_cast<unsigned>(k);
        keys.push_back({QKeySequence(static_cast<int>(Qt::Key_F1) + k), id});
        // Shift sends the same id as the plain key, so the command alone does not tell the two
        // apart.
        keys.push_back({QKeySequence(Qt::SHIFT | static_cast<Qt::Key>(Qt::Key_F1 + k)), id});
    }
    keys.push_back({QKeySequence(Qt::ALT | Qt::Key_1), ID_VIEW_CHAT});
    keys.push_back({QKeySequence(Qt::ALT | Qt::Key_2), ID_MACRO_WATCH_WINDOW});
    // A terminal's Ctrl keys are its own.
    if (kind != MenuKind::kTerminal) keys.push_back({QKeySequence(Qt::CTRL | Qt::Key_B), ID_MACRO_BREAKPOINTS2});
    if (kind != MenuKind::kTerminal) {
        keys.push_back({QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW});
        keys.push_back({QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN});
        keys.push_back({QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE});
    }
    // The text view's Ctrl keys of the clipboard and undo are its own; find and replace are the window's.
    if (kind == MenuKind::kText) {
        // Ctrl+F and Ctrl+H have ids apart from the menu's, because Ctrl+F goes to the tool bar's
        // search box when that shows. Alt+F3 sends the menu's own ID_EDIT_FIND and so asks for the
        // dialog.
        keys.push_back({QKeySequence(Qt::CTRL | Qt::Key_F), ID_EDIT_FIND_KEY});
        keys.push_back({QKeySequence(Qt::CTRL | Qt::Key_H), ID_EDIT_REPLACE_KEY});
        keys.push_back({QKeySequence(Qt::ALT | Qt::Key_F3), ID_EDIT_FIND});
    }
    // Key_Return is the main Enter key; the keypad's is Key_Enter in Qt and is not bound.
    if (kind == MenuKind::kTerminal) keys.push_back({QKeySequence(Qt::ALT | Qt::Key_Return), ID_TERM_SETTINGS});
    return keys;
}
