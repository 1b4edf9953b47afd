// The box in which the user picks the macro to run or to edit: an open box of macro files whose OK
// reads "実行(&R)" and whose Edit button (255) ends it the same way, remembering that the file is to be
// opened in a macro window instead.
#pragma once

#include <vector>

#include "gui/file_dialog.h"

class QPushButton;

class CMacroFileDialog : public CMySortFileDialog {
    Q_OBJECT

  public:
    static constexpr int IDC_EDIT = 255;
    static constexpr unsigned kCustomTemplate = 20542;

    CMacroFileDialog(std::vector<FileFilter> filters, QWidget* parent, bool customTemplate);

    // Set when the box was ended by Edit.
    bool m_bEdit = false;
    QPushButton* EditButton() const { return m_edit; }
    void OnEdit();
    // Run (OK): a stale Edit choice is cleared first.
    void accept() override;

  private:
    QPushButton* m_edit;
    bool m_bEditEnding = false;
};
