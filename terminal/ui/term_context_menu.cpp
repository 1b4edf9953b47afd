/*
 * Builds the popup as a plain value: an untitled menu whose entries pair a command number with a
 * fixed label, in four groups parted by separators. Nothing is enabled, checked or run here.
 */
#include "terminal/ui/term_context_menu.h"

#include "terminal/key_commands.h"

namespace {

// These four numbers are spelled out locally, while the other items take theirs from term_cmd;
// each must equal the id its command is handled under.
constexpr unsigned kIdTermConnect = 32770;
constexpr unsigned kIdTermDownload = 32781;
constexpr unsigned kIdTermUpload = 32782;
constexpr unsigned kIdTermOnline = 32836;

}  // namespace

MenuItem TerminalContextMenu() {
    using namespace term_cmd;
    // The title is empty because a popup opened by a click has no menu bar entry to label.
    return PopupItem(QString(),
                     {
                         CommandItem(kEditCopy, QStringLiteral("コピー")),
                         CommandItem(kEditQuotedCopy, QStringLiteral("引用付きコピー")),
                         CommandItem(kEditPaste, QStringLiteral("貼り付け")),
                         CommandItem(kEditCopyPaste, QStringLiteral("コピーして貼り付け")),
                         CommandItem(kEditQuotedCopyPaste, QStringLiteral("引用付きコピーして貼り付け")),
                         CommandItem(kEditSelectAll, QStringLiteral("すべて選択")),
                         SeparatorItem(),
                         CommandItem(kIdTermConnect, QStringLiteral("接続する")),
                         CommandItem(kIdTermOnline, QStringLiteral("オンライン")),
                         SeparatorItem(),
                         CommandItem(kIdTermDownload, QStringLiteral("ダウンロード")),
                         CommandItem(kIdTermUpload, QStringLiteral("アップロード")),
                         SeparatorItem(),
                         CommandItem(kBackScroll, QStringLiteral("バック スクロール")),
                     });
}
