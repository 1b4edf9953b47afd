// The dialogs through which a running macro talks to the user: the message box with a count-down
// (modal, CMacroMsgBoxDlg, and its modeless twin CMacroModelessMsgBox), the input box (modal, can mask
// what is typed) and the modeless list box. They present, count down one second at a time and report;
// the macro host hands the results to the macro thread. Results are the message-box codes (IDOK 1 ...
// IDNO 7) or 0 for a time-out. Texts are code page 932.
#pragma once

#include <QTimer>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/my_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace macro_dlg {
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// What a message-box type (button set in bits 0-3, icon in bits 4-6, default 0x100 / 0x200) shows:
// the texts of the buttons left, middle, right (empty: hidden), their results, the default one and
// what Esc gives (-1: nothing).
struct MsgBoxLayout {
    std::array<std::string, 3> texts;
    std::array<int, 3> results{};
    int defaultButton = 2;
    int escape = -1;
    int icon = 0;  // 0x10 hand, 0x20 question, 0x30 exclamation, 0x40 asterisk, 0 none
};
MsgBoxLayout MsgBoxLayoutOf(unsigned type);
}  // namespace macro_dlg

class CMacroMsgBoxDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr int IDC_LEFT = 666, IDC_MIDDLE = 492, IDC_RIGHT = 477, IDC_TEXT = 438, IDC_SECONDS = 113;
    static constexpr int IDC_LEFT_TEXT = 663, IDC_RIGHT_TEXT = 664;
    static constexpr int IDC_HAND = 668, IDC_QUESTION = 667, IDC_ASTERISK = 669;

    CMacroMsgBoxDlg(unsigned type, int seconds, std::string text, std::string caption, QWidget* parent = nullptr);

    // One second of the count-down (the one-second timer calls it): at 0 the box ends with 0.
    void OnTimer();
    int Remaining() const { return m_nRemaining; }
    // The icon shown (0x10 ... 0x40), 0 for none.
    int IconShown() const;
    QPushButton* DefaultButton() const;

  protected:
    explicit CMacroMsgBoxDlg(unsigned templateId, unsigned type, int seconds, std::string text, std::string caption,
                             QWidget* parent);
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    // The box ends with a result.
    virtual void End(int result);

    QTimer m_timer;

  private:
    void Build();
    void ShowSeconds();

    unsigned m_nType;
    int m_nSeconds;
    int m_nRemaining;
    std::string m_strText;
    std::string m_strCaption;
    macro_dlg::MsgBoxLayout m_layout;
    std::array<QPushButton*, 3> m_buttons{};
    std::array<QLabel*, 4> m_icons{};
    QLabel* m_seconds = nullptr;
    QLabel* m_before = nullptr;
    QLabel* m_after = nullptr;
};

// The count-down box shown on the user-interface thread while the macro waits: it keeps its result,
// its position (MacroModeless) and a shown flag, and tells its end.
class CMacroModelessMsgBox : public CMacroMsgBoxDlg {
    Q_OBJECT

  public:
    CMacroModelessMsgBox(unsigned type, int seconds, std::string text, std::string caption, QWidget* parent = nullptr);
    int Result() const { return m_nResult; }
    bool IsShown() const { return m_bShown; }
    // Called once the result is stored: the macro's done event.
    std::function<void(int result)> onEnded;

  protected:
    void OnInitDialog() override;
    void End(int result) override;

  private:
    int m_nResult = 0;
    bool m_bShown = false;
};

class CMacroInputBoxDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplate = 20505;
    static constexpr int IDC_ANSWER = 255, IDC_PROMPT = 140, IDC_SECONDS = 113, IDC_LEFT_TEXT = 663,
                         IDC_RIGHT_TEXT = 664;
    static constexpr int kAnswerMax = 255;

    // `mask`: what is typed is not shown (a password).
    CMacroInputBoxDlg(std::string prompt, std::string title, std::string answer, int seconds, bool mask,
                      QWidget* parent = nullptr);
    void OnTimer();
    int Remaining() const { return m_nRemaining; }
    // The answer after the box ended (empty after Cancel or a time-out).
    const std::string& Answer() const { return m_strAnswer; }

  protected:
    void OnInitDialog() override;
    void accept() override;
    void reject() override;

  private:
    std::string m_strAnswer;
    std::string m_strPrompt;
    std::string m_strTitle;
    int m_nSeconds;
    int m_nRemaining;
    QTimer m_timer;
    QLineEdit* m_answer;
    QLabel* m_seconds;
    QLabel* m_before;
    QLabel* m_after;
};

class CMacroListBoxDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplate = 8191;
    static constexpr int IDC_LIST = 326, IDC_TITLE = 438;
    static constexpr std::array<int, 8> kButtonIds = {1, 492, 477, 478, 493, 494, 495, 496};

    explicit CMacroListBoxDlg(QWidget* parent = nullptr);

    // Before a new list: the buttons "OK" and "キャンセル", the others empty; no items.
    void Reset();
    std::vector<std::string> m_astrItems;
    int m_nSelected = 1;
    unsigned m_nFlags = 3;
    std::string m_strCaption;
    std::string m_strTitle;
    std::array<std::string, 8> m_astrButtons;

    // Shows the window with what is set (modeless).
    void ShowList();
    bool IsShown() const { return m_bShown; }
    int Code() const { return m_nCode; }
    const std::string& ChosenText() const { return m_strChosen; }
    // The box ended: its code, the selected index and its text are stored.
    std::function<void(int code, int selected, const std::string& text)> onEnded;
    // A double click on an item that is not taken as OK.
    std::function<void()> beep;

    void EndWith(int code);

  protected:
    void OnInitDialog() override;
    void reject() override;

  private:
    QLabel* m_title;
    QListWidget* m_list;
    std::array<QPushButton*, 8> m_buttons{};
    std::string m_strChosen;
    bool m_bShown = false;
    int m_nCode = 0;
};
