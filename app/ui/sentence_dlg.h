// The two small dialogs of the Edit and Options menus: the modeless editor of the short phrases the
// main window offers on its Sentence menu, and the width step of the proportional font.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "gui/my_dialog.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;

class CSentenceDlg : public CMyHelpDialog {
    Q_OBJECT

  public:
    // Works on `sentences` directly; it must outlive the dialog.
    CSentenceDlg(std::vector<std::string>& sentences, QWidget* parent = nullptr);
    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override { return {}; }

    // Every CR and every LF becomes a blank.
    static std::string ToOneLine(const std::string& text);

    // Send: the index of the phrase to send. The main window sends it to the active terminal.
    std::function<void(int index)> m_send;
    // The dialog is closing: the main window forgets it.
    std::function<void()> m_closed;

    int Selected() const { return m_nSelected; }
    // The edit into the selected phrase, unless it is empty.
    void Commit();

  protected:
    void OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void Fill();
    void Show(int index);
    void UpdateEnables();
    void Add();
    void Delete();
    void Move(int by);

    std::vector<std::string>& m_arr;
    int m_nSelected = -1;
    bool m_bLoading = false;
    QListWidget* m_list;
    QPlainTextEdit* m_edit;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_sendButton;
};

class CPropFontWidth : public CMyDialog {
    Q_OBJECT

  public:
    // Starts from `width`, clamped to 0..10.
    explicit CPropFontWidth(int width, QWidget* parent = nullptr);
    // The chosen width after OK.
    int m_nWidth;
    QSlider* TrackBar() const { return m_track; }
    void accept() override;

  private:
    QSlider* m_track;
};
