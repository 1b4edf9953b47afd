// The file boxes' filter lists, and their form for the toolkit.
#include "gui/file_dialog.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/codepage.h"

namespace {

// Converts literals from UTF-8 to the program's code page, so that filter names reach
// ParseFilterString and ToQtNameFilter as bytes, while the expected toolkit strings are QStrings
// built from UTF-8. The one test checks parsing first and then the form for Qt.
std::string Cp932(const std::string& utf8) {
    return platform::codepage::FromUtf8(utf8);
}

TEST(FileDialogTextTest, FilterStringsAndTheToolkitsForm) {
    EXPECT_EQ(ParseFilterString(Cp932(
                  "LHA ファイル (*.LZH) |*.LZH|ISH ファイル (*.ISH) |*.ISH|すべてのファイル (*.*) |*.*||")),
              (std::vector<FileFilter>{{Cp932("LHA ファイル (*.LZH) "), "*.LZH"},
                                       {Cp932("ISH ファイル (*.ISH) "), "*.ISH"},
                                       {Cp932("すべてのファイル (*.*) "), "*.*"}}));
    EXPECT_EQ(ParseFilterString("a|*.a|b"),
              (std::vector<FileFilter>{{"a", "*.a"}}));  // a name without pattern ends it
    EXPECT_EQ(ParseFilterString("a|*.a"), (std::vector<FileFilter>{{"a", "*.a"}}));
    EXPECT_TRUE(ParseFilterString("").empty());

    // The patterns in the name's brackets are replaced, not repeated, and the name's trailing
    // space goes.
    EXPECT_EQ(ToQtNameFilter({Cp932("書庫 ファイル (*.LZH;*.ZIP;*.ARJ) "), "*.LZH;*.ZIP;*.ARJ"}),
              QString::fromUtf8("書庫 ファイル (*.LZH *.ZIP *.ARJ)"));
    EXPECT_EQ(ToQtNameFilter({"Plain", "*.txt"}), QStringLiteral("Plain (*.txt)"));
    // In Qt `*.*` would match only names with a dot, so it becomes `*`, which matches every file.
    EXPECT_EQ(ToQtNameFilter({Cp932("すべてのファイル (*.*) "), "*.*"}),
              QString::fromUtf8("すべてのファイル (*)"));
    EXPECT_EQ(ToQtNameFilter({"Mixed", "*.log; *.*"}), QStringLiteral("Mixed (*.log *)"));
}

}  // namespace
