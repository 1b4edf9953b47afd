/*
 * Drives the folder dialog without showing it: the test fills a temporary store, builds the dialog
 * on it, reads or changes the edits, clicks a button and then looks at the result and the store.
 * Widgets are found by object name, which is the control's number as text. Texts are Unicode in
 * the edits and code page 932 bytes in the store.
 */
#include "admin/ui/admin_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace {

using platform::HiveAccess;
using platform::RegistryHive;

constexpr char kDirectory[] = "Software\\Brasko\\Kovlin\\Directory";

TEST(AdminFolderDlgTest, TheEditsShowTheStoreAndOkStoresWhatWasTypedAsCodePage932) {
    kvtest::TempFolder tmp("kvadmin_dlg");
    {
        // This hive ends with its block, before the dialog's store is loaded, so the second hive
        // finds the value on disk.
        RegistryHive seed(tmp / "m", HiveAccess::ReadWrite, 0644);
        ASSERT_TRUE(seed.Load());
        platform::RegKey k = seed.CreateKey(kDirectory);
        ASSERT_TRUE(k.SetValue("Log", platform::RegValue::String("/var/\x83\x8d\x83\x4f")));  // ログ
    }
    RegistryHive store(tmp / "m", HiveAccess::ReadWrite, 0644);
    ASSERT_TRUE(store.Load());
    CAdminFolderDlg dialog(store, "/common/");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("コンピュータ全体のパスの設定"));

    // The page's identifiers, labels and order.
    const struct {
        const char* id;
        const char* label;
        QString shown;
    } expected[] = {
        {"152", "Kovlin ファイル(&E):", "/common/Kovlin/Kvl"},
        {"148", "テキスト ファイル(&T):", "/common/Kovlin/Text"},
        {"149", "アップロード(&U):", "/common/Kovlin/Up"},
        {"150", "ダウンロード(&D):", "/common/Kovlin/Down"},
        {"151", "書庫ファイル解凍(&X):", "/common/Kovlin/Extract"},
        {"164", "ログ ファイル(&L):", QStringLiteral("/var/ログ")},
        {"165", "マクロ ファイル(&M):", "/common/Kovlin/Macro"},
    };
    // The table follows the folder indexes: the edit found by its number must be the very one that
    // Edit(i) returns.
    for (std::size_t i = 0; i < kFolderCount; ++i) {
        QLineEdit* edit = dialog.findChild<QLineEdit*>(expected[i].id);
        ASSERT_NE(edit, nullptr) << expected[i].id;
        EXPECT_EQ(edit, dialog.Edit(i));
        EXPECT_EQ(edit->text(), expected[i].shown) << expected[i].id;
        QLabel* label = nullptr;
        // The label is found through its buddy, the link that lets the letter after & move the
        // focus to the edit.
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->buddy() == edit) label = l;
        ASSERT_NE(label, nullptr) << expected[i].id;
        EXPECT_EQ(label->text(), QString::fromUtf8(expected[i].label));
    }

    dialog.Edit(3)->setText(QStringLiteral("/home/共有/受信"));
    // Button "1" is OK and "2" is Cancel. The click runs its handler before it returns, so the
    // result can be read at once.
    dialog.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dialog.result(), CAdminFolderDlg::IDOK);
    EXPECT_TRUE(dialog.Saved()) << dialog.SaveError();

    RegistryHive after(tmp / "m", HiveAccess::ReadOnly);
    ASSERT_TRUE(after.Load());
    platform::RegKey dir = after.OpenKey(kDirectory);
    // 共有 becomes 8B A4 97 4C: a second byte can lie in the ASCII range, as 4C does here.
    EXPECT_EQ(dir.QueryValue("Receive"),
              platform::RegValue::String("/home/\x8b\xa4\x97\x4c/\x8e\xf3\x90\x4d"));
    // Log was not edited, so its bytes must survive the way into the edit and back.
    EXPECT_EQ(dir.QueryValue("Log"), platform::RegValue::String("/var/\x83\x8d\x83\x4f"));
    // A default that was only shown is stored by OK as well.
    EXPECT_EQ(dir.QueryValue("Kovlin"), platform::RegValue::String("/common/Kovlin/Kvl"));
}

TEST(AdminFolderDlgTest, CancelLeavesTheStoreAsItWas) {
    kvtest::TempFolder tmp("kvadmin_dlg");
    RegistryHive store(tmp / "m", HiveAccess::ReadWrite, 0644);
    ASSERT_TRUE(store.Load());
    CAdminFolderDlg dialog(store, "/common/");
    dialog.Edit(0)->setText("/changed");
    dialog.findChild<QPushButton*>("2")->click();
    EXPECT_EQ(dialog.result(), CAdminFolderDlg::IDCANCEL);
    EXPECT_FALSE(store.HasUnsavedChanges());
    // The store began without a file, and Cancel must not create one.
    EXPECT_FALSE(std::filesystem::exists(tmp / "m/registry.reg"));
}

}  // namespace
