// The terminal's document window: a child frame whose panes are terminal views of one document.
#pragma once

#include <functional>

#include "gui/child_frame.h"

class CKvlDoc;
class CKvlView;

class CTermFrame : public CMyChildFrame {
    Q_OBJECT

  public:
    // `appDoc` is the document as the application sees it, `doc` the terminal inside it; both must
    // outlive the frame.
    CTermFrame(AppDocument* appDoc, CKvlDoc* doc, QWidget* parent = nullptr);
    ~CTermFrame() override;

    CKvlDoc* GetTermDocument() const { return m_pDoc; }
    // The active pane's view.
    CKvlView* ActiveTermView() const;

    // The window's own commands: on line (32836) and back scroll (32959), then those of every document
    // window (split, next pane).
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // The size that shows the whole screen of the terminal (the ring's 80 columns in TTY, with room for
    // the scroll bar the ring soon needs) at the screen font, within the document area: a normal
    // window is given it when it opens.
    QSize WholeScreenSize() const;
    void FitWholeScreen();

    // Run when the frame becomes the active window, for the main window's terminal-dependent bars.
    static void SetActivationHandler(std::function<void(CTermFrame&)> handler);
    // Asked when the user closes the window: whether it may close (the document then closes with it).
    std::function<bool(CTermFrame&)> m_canClose;

  protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnActivated();

    CKvlDoc* m_pDoc;
};
