// The bases of the program's dialogs: centred on their owner, with a context-help id from their
// template. Controls carry their control id as object name, so that code and tests find them by it.
#pragma once

#include <QDialog>
#include <span>
#include <utility>

class QDialogButtonBox;
class QLabel;
class QLayout;
class QListWidget;
class QPushButton;

// Controls named by their control ids (0: unnamed). A label shows its text as plain text; a button
// does not become the default by taking the focus.
QLabel* NamedLabel(int id, QWidget* parent, const QString& text = {});
QPushButton* NamedButton(int id, const QString& text, QWidget* parent);

class CMyDialog : public QDialog {
    Q_OBJECT

  public:
    // The results of the two standard buttons.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    CMyDialog(unsigned templateId, QWidget* parent);

    unsigned TemplateId() const { return m_nTemplateId; }
    // The class library's convention for the help id of a dialog resource; 0 when cleared.
    unsigned HelpId() const { return m_nHelpId; }
    void ClearHelpId() { m_nHelpId = 0; }

  protected:
    void showEvent(QShowEvent* event) override;
    // OK (the default button) and "キャンセル" at the end of `layout`, named by their results and
    // ending the dialog through accept() and reject().
    QDialogButtonBox* AddOkCancelButtons(QLayout* layout);
    // The whole layout of a dialog that picks one item of a list: the list under its caption (whose
    // mnemonic focuses it), named `listId`, then OK and Cancel; a double-click on an item is OK.
    QListWidget* BuildChoiceList(const QString& caption, int listId);
    // Before the first showing, after the controls exist; the base centres the dialog on its owner.
    virtual void OnInitDialog();

  private:
    unsigned m_nTemplateId;
    unsigned m_nHelpId;
    bool m_bInitialised = false;
};

// A dialog with context help on its controls.
class CMyHelpDialog : public CMyDialog {
    Q_OBJECT

  public:
    CMyHelpDialog(unsigned templateId, QWidget* parent);
    // Pairs of control id and help context id.
    virtual std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const = 0;
};
