// The find and replace dialog the editor and terminal views open: modeless, one at a time for the whole
// program, placed where the user last left it (section Window, FindX and FindY) but always on the
// screen. The searching is the views'; the dialog only hands them its requests.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <functional>
#include <string>
#include <string_view>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Where a dialog of `dialog` size stored at `stored` is shown on a screen of `screen` size: moved back
// so that its right and bottom edges stay on the screen, and never above or left of it.
QPoint ClampFindDialogPos(QPoint stored, QSize dialog, QSize screen);

class CMyFindReplaceDialog : public QDialog {
    Q_OBJECT

  public:
    enum class Request { kFindNext, kReplace, kReplaceAll };
    // What the dialog asks of its view: the search text and the replacement (code page 932), the
    // direction (always down in the replace dialog) and the case switch.
    using Handler = std::function<void(Request request, const std::string& find, const std::string& replace,
                                       bool down, bool matchCase)>;

    // `findOnly`: the find dialog, else the replace dialog. Owned by `owner` (the view), whose closing
    // closes it.
    CMyFindReplaceDialog(bool findOnly, QWidget* owner, std::string_view findText, std::string_view replaceText,
                         bool down, bool matchCase, Handler handler);
    ~CMyFindReplaceDialog() override;

    bool IsFindOnly() const { return m_bFindOnly; }
    std::string FindText() const;
    std::string ReplaceText() const;
    bool SearchDown() const;
    bool MatchCase() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void Send(Request request);
    void SavePosition();
    void UpdateButtons();

    bool m_bFindOnly;
    bool m_bPlaced = false;
    bool m_bSaved = false;
    Handler m_handler;
    QLineEdit* m_pFind = nullptr;
    QLineEdit* m_pReplace = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    QRadioButton* m_pUp = nullptr;
    QRadioButton* m_pDown = nullptr;
    QPushButton* m_pFindNext = nullptr;
    QPushButton* m_pReplaceOne = nullptr;
    QPushButton* m_pReplaceAll = nullptr;
};

// The one open dialog, null when none; whether it is the find dialog.
CMyFindReplaceDialog* OpenFindDialogNow();

// Opens the find (`findOnly`) or the replace dialog for a view: an open one of the same kind is only
// activated (nothing else changes); one of the other kind is closed first. The initial texts are the
// caller's (its selection, else the last search). The shared direction and case preset the dialog.
CMyFindReplaceDialog* OpenFindDialog(bool findOnly, QWidget* owner, std::string_view findText,
                                     std::string_view replaceText, CMyFindReplaceDialog::Handler handler);
