/*
 * Builds the text view's context menu as a tree of items, returned by value and made anew on each
 * call. The entries hold just a command id and a label, so what a command does is decided wherever
 * its id is handled.
 */
#include "editor/ui/text_context_menu.h"

#include "editor/com_view_state.h"
#include "gui/sentence_menu.h"

namespace {

constexpr unsigned kIdFileNewText = 32791;
constexpr unsigned kIdFileOpenText = 32813;
constexpr unsigned kIdFileSave = 57603;
// The macro window code defines the same number for its own save-as command, so a change here has
// to be made there too.
constexpr unsigned kIdFileSaveAs = 57604;
constexpr unsigned kIdUuencodeFile = 33001;
constexpr unsigned kIdSendText = 32797;

}  // namespace

MenuItem TextContextMenu() {
    using namespace edit_keys;
    // The outer popup has no label. The nested one for phrases starts with a single placeholder
    // entry at ID_SENTENCE_FIRST.
    return PopupItem(QString(),
                     {
                         CommandItem(ID_EDIT_CUT, QStringLiteral("切り取り")),
                         CommandItem(ID_EDIT_COPY, QStringLiteral("コピー")),
                         CommandItem(ID_EDIT_PASTE, QStringLiteral("貼り付け")),
                         CommandItem(ID_EDIT_SELECT_ALL, QStringLiteral("すべて選択")),
                         SeparatorItem(),
                         CommandItem(ID_EDIT_UNDO, QStringLiteral("元に戻す")),
                         CommandItem(ID_EDIT_REDO, QStringLiteral("やり直し")),
                         SeparatorItem(),
                         CommandItem(kIdUuencodeFile, QStringLiteral("uuencodeで挿入...")),
                         SeparatorItem(),
                         PopupItem(QStringLiteral("短文の挿入"), {ListItem(ID_SENTENCE_FIRST, QStringLiteral("(なし)"))}),
                         SeparatorItem(),
                         CommandItem(kIdFileNewText, QStringLiteral("テキストの新規作成")),
                         CommandItem(kIdFileOpenText, QStringLiteral("テキストを開く...")),
                         CommandItem(kIdFileSave, QStringLiteral("上書き保存")),
                         CommandItem(kIdFileSaveAs, QStringLiteral("名前を付けて保存")),
                         SeparatorItem(),
                         CommandItem(kIdSendText, QStringLiteral("このファイルを送信...")),
                     });
}
