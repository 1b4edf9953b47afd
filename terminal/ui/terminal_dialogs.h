// The terminal's small modal dialogs: what to do with a file dropped on a window, the special-character
// chooser of UTF-8 terminals, and the two password dialogs of protected terminal files (the password
// asked for as such a file opens, and a changed password confirmed). What they offer is the core's
// (terminal/char_chooser.h); the file password is asked for the file's reader through
// terminal/terminal_file.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/my_dialog.h"
#include "terminal/terminal_file.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// Dialog 20491: a file was dropped on a window. DoModal gives the pressed button's id, or IDCANCEL.
class CFileDropDlg : public CMyDialog {
    Q_OBJECT

  public:
    static constexpr int IDC_OPEN = 255;           // "開く(&O)"
    static constexpr int IDC_SEND_TEXT = 300;      // "無手順で送信(&S)"
    static constexpr int IDC_SEND_PROTOCOL = 297;  // "プロトコル送信(&P)"
    static constexpr int IDC_EXTRACT = 283;        // "解凍(&X)..."

    // `canSendText`: the terminal takes text now; `canSendProtocol`: a protocol transfer may start now
    // (an open line that is not connected takes text but no transfer); `canExtract`: the LZH library
    // is usable.
    CFileDropDlg(bool canSendText, bool canSendProtocol, bool canExtract, QWidget* parent = nullptr);

    int DoModal() { return exec(); }

  protected:
    void reject() override { done(IDCANCEL); }

  private:
    QPushButton* AddAction(int id, const QString& text, bool enabled);
};

// Dialog 159 "特殊文字を送信": one UTF-16 character for a UTF-8 terminal. The categories and the
// recently chosen characters come from and go to section Settings of the current settings store.
class CSpecialCharDlg : public CMyDialog {
    Q_OBJECT

  public:
    explicit CSpecialCharDlg(QWidget* parent = nullptr);

    // IDOK or IDCANCEL; after IDOK the chosen character is Chosen().
    int DoModal() { return exec(); }
    // The character chosen now (0: none); the program keeps it from one showing to the next.
    char16_t Chosen() const { return s_chosen; }

  protected:
    void OnInitDialog() override;
    void accept() override;
    void reject() override { done(IDCANCEL); }

  private:
    void FillList();
    void OnListSelection();
    void OnCodeEdited();
    // The code edit shows `ch` without taking it for typing.
    void ShowCode(char16_t ch);
    void SelectChar(char16_t ch);

    static char16_t s_chosen;
    std::vector<std::u16string> m_recent;
    QComboBox* m_category;
    QListWidget* m_list;
    QLineEdit* m_code;
    bool m_bWritingCode = false;
};

// The two password dialogs: OK only once `matches` takes the typed password (code page 932 bytes); a
// wrong one says so and empties the edit.
class CPasswordDlgBase : public CMyDialog {
    Q_OBJECT

  public:
    using Matcher = std::function<bool(std::string_view typed)>;

  protected:
    CPasswordDlgBase(unsigned templateId, Matcher matches, QWidget* parent);
    void accept() override;
    void reject() override { done(IDCANCEL); }

    QLineEdit* m_password = nullptr;

  private:
    Matcher m_matches;
};

// Dialog 230: the password of a protected terminal file as it opens. The file's reader keeps the
// stored password and only says whether a typed one is it.
class CFilePasswordDlg : public CPasswordDlgBase {
    Q_OBJECT

  public:
    CFilePasswordDlg(const std::string& userId, Matcher matches, QWidget* parent = nullptr);
    int DoModal() { return exec(); }
};

// Dialog 231 "パスワードの確認": a changed password typed once more, byte for byte.
class CConfirmPasswordDlg : public CPasswordDlgBase {
    Q_OBJECT

  public:
    explicit CConfirmPasswordDlg(const std::string& password, QWidget* parent = nullptr);
    int DoModal() { return exec(); }
};

// What reading a terminal file asks the program, answered with the windows: the password of a
// protected file through CFilePasswordDlg over the window `parent` gives. Installed for its lifetime.
class DialogTerminalFileHost : public TerminalFileHost {
  public:
    explicit DialogTerminalFileHost(std::function<QWidget*()> parent);
    ~DialogTerminalFileHost() override;
    DialogTerminalFileHost(const DialogTerminalFileHost&) = delete;
    DialogTerminalFileHost& operator=(const DialogTerminalFileHost&) = delete;

    FilePasswordAnswer AskFilePassword(std::string_view userId,
                                       const std::function<bool(std::string_view)>& matches) override;

  private:
    std::function<QWidget*()> m_parent;
};
