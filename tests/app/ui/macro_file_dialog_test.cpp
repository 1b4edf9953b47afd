// The macro file box: OK reads "実行(&R)" and runs, Edit ends the box the same way but asks for the
// file's window, and a Run press after an Edit that did not end the box runs again.
#include "app/ui/macro_file_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

TEST(MacroFileDialogTest, EditEndsTheBoxAsOkAndRunClearsIt) {
    kvtest::TempFolder dir("macro_box");
    const std::string path = dir / "pick.mac";
    std::ofstream(path) << "END\r\n";
    for (bool edit : {true, false}) {
        SCOPED_TRACE(edit);
        CMacroFileDialog box({{"macros", "*.mac"}}, nullptr, false);
        box.m_strInitialDir = dir.Path();
        EXPECT_EQ(box.labelText(QFileDialog::Accept).toStdString(), "実行(&R)");
        ASSERT_NE(box.EditButton(), nullptr);
        EXPECT_EQ(box.EditButton()->objectName().toStdString(), "255");
        // A stale Edit choice from a press that found no file.
        box.m_bEdit = !edit;
        QTimer::singleShot(0, [&] {
            box.selectFile(QString::fromStdString(path));
            if (edit) {
                QTest::mouseClick(box.EditButton(), Qt::LeftButton);
            } else {
                box.accept();
            }
        });
        EXPECT_EQ(box.DoModal(), CMySortFileDialog::IDOK);
        EXPECT_EQ(box.m_bEdit, edit);
        EXPECT_EQ(box.GetPathName(), path);
    }
}

}  // namespace
