// The chat bar: a line composed whole and sent to the active terminal with Enter, the lines sent before
// in its drop-down list (kept in section Chat between runs), docked at the bottom of the main window.
// The edit line keeps its own keys: Enter sends, Esc goes back to the terminal, and the view's scroll
// keys still scroll the terminal behind it.
#pragma once

#include <QLineEdit>
#include <QToolBar>
#include <string>
#include <string_view>

#include "app/bars/chat_line.h"

class CMainFrame;
class CProfileApp;
class QComboBox;

// The combo box's edit line.
class CChatEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit CChatEdit(QWidget* parent = nullptr);
};

class CChatBar : public QToolBar {
    Q_OBJECT

  public:
    explicit CChatBar(CMainFrame& frame);

    // The history read (with `autoLoad`), the empty entry first.
    void OnInitialUpdate(CProfileApp& app, bool autoLoad);
    // Section Chat rewritten from the list (only with `autoLoad`), as the bar goes.
    void SaveHistory(CProfileApp& app, bool autoLoad) const;

    // As much of `text` (code page 932) as fits after the edit line; a final CR sends the line.
    void InsertText(std::string_view text);
    // The edit line and a CR to the active terminal; a beep when there is none or it is transferring.
    void SendLine();
    // The edit line, code page 932.
    std::string EditText() const;
    void SetEditText(std::string_view text);
    // The keyboard into the edit line, the caret at its end.
    void FocusEdit();

    QComboBox* ComboBox() const { return m_combo; }
    CChatEdit* Edit() const { return m_wndEdit; }
    const CChatHistory& History() const { return m_history; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillList();
    // The edit line's text as the user typed it, cut to 250 bytes without half a character.
    void OnTextEdited();

    CMainFrame& m_frame;
    QComboBox* m_combo;
    CChatEdit* m_wndEdit;
    CChatHistory m_history;
};
