// The function-key bar: a button for each function key (F1-F12 in groups of four, or F1-F15 in groups of
// five) between two Shift buttons, docked at the bottom or the top of the main window, in the face and
// size the user chose. Its buttons send the key commands; what each shows comes from the command update
// (app/bars/function_key_dispatch.h).
#pragma once

#include <QToolBar>
#include <array>
#include <functional>
#include <string>

class QPushButton;

class CFunctionBar : public QToolBar {
    Q_OBJECT

  public:
    explicit CFunctionBar(QWidget* parent = nullptr);

    // The face (code page 932) and point size the next Create takes.
    void SetFaceAndSize(std::string face, int points);
    // The buttons anew: twelve keys grouped by four, or with `groupsOfFive` fifteen grouped by five.
    bool Create(bool groupsOfFive);
    bool GroupsOfFive() const { return m_bGroupsOfFive; }

    // Key 0 (F1) to 14; null for a key without a button.
    QPushButton* KeyButton(int key) const;
    // The Shift button 0 (left) or 1 (right).
    QPushButton* ShiftButton(int n) const { return m_shift[static_cast<std::size_t>(n & 1)]; }
    // A button's text is replaced only when it differs, so that an idle update does not repaint.
    void SetKeyState(int key, const QString& caption, bool enabled);
    void SetShiftShown(bool shown);

    // A button was pressed: ID_FKEY_F1 + key, or IDC_FKEY_SHIFT1 / IDC_FKEY_SHIFT2.
    std::function<void(unsigned id)> onCommand;

  private:
    std::string m_strFace;
    int m_nPoints = 8;
    bool m_bGroupsOfFive = false;
    QWidget* m_pButtons = nullptr;
    std::array<QPushButton*, 15> m_keys{};
    std::array<QPushButton*, 2> m_shift{};
};
