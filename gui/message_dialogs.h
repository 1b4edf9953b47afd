// The message dialogs with a box that stops the message from being shown again. Their callers run them
// modally, read m_bDontShowAgain afterwards and switch the matching Prompt setting off.
#pragma once

#include <string>
#include <string_view>

#include "gui/my_dialog.h"

class QCheckBox;
class QLabel;

// Dialog results of the Yes and No buttons, as the callers test them.
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A notice with one OK button (dialog 20518).
class CNoticeDlg : public CMyDialog {
    Q_OBJECT

  public:
    CNoticeDlg(unsigned textId, QWidget* parent = nullptr);

    bool m_bDontShowAgain = false;

  protected:
    void OnInitDialog() override;

  private:
    unsigned m_nTextId;
    QLabel* m_text;
    QCheckBox* m_dontShowAgain;
};

// A yes/no question (dialog 20519); its result is IDYES or IDNO.
class CConfirmDlg : public CMyDialog {
    Q_OBJECT

  public:
    CConfirmDlg(unsigned textId, QWidget* parent = nullptr);
    // A text of code page 932 given as it stands.
    CConfirmDlg(std::string_view text, QWidget* parent = nullptr);

    bool m_bDontShowAgain = false;

  protected:
    void OnInitDialog() override;

  private:
    void Build();
    void End(int result);

    unsigned m_nTextId;
    std::string m_strText;
    QLabel* m_text = nullptr;
    QCheckBox* m_dontShowAgain = nullptr;
};

// A sound file of an event is missing (dialog 20533): whether to set one now; Yes is IDYES, No IDNO.
class CSoundNotFoundDlg : public CMyDialog {
    Q_OBJECT

  public:
    // Both texts code page 932.
    CSoundNotFoundDlg(std::string_view eventLabel, std::string_view file, QWidget* parent = nullptr);

    bool m_bDontShowAgain = false;

  protected:
    void OnInitDialog() override;

  private:
    void End(int result);

    std::string m_strEventLabel;
    std::string m_strFile;
    QLabel* m_text = nullptr;
    QCheckBox* m_dontShowAgain = nullptr;
};

// What the callers do after one of these dialogs: with its box ticked, the Prompt setting it stands for
// (a member of the application object, written at exit) is switched off. Returns whether it was.
bool SwitchPromptOff(bool dontShowAgain, bool& prompt);
