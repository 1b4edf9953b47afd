// The terminal view's keyboard, mouse selection, clipboard, find and drop: Qt's key, input-method,
// mouse and drop events turned into the keyboard and selection cores (terminal/key_input.h,
// terminal/selection.h). One object per view, a member of CKvlView.
#pragma once

#include <QtCore/qnamespace.h>
#include <QPoint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_input.h"
#include "terminal/selection.h"

class CKvlDoc;
class CKvlView;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QTimer;

// What the view's input side hands to the rest of the program, which fills it in at start. Until it
// does: pasted and dropped text goes out through the document's own send path, files open nothing,
// there is no chat bar and no other command.
struct TermViewServices {
    // Pasted or dropped text: code page 932, or with `wide` UTF-8 for a UTF-8 terminal (the send-text
    // sender, CKvlDoc::SendText); `fromClipboard` for a paste.
    std::function<void(CKvlDoc&, const std::string& text, bool wide, bool fromClipboard)> sendText;
    // One file dropped: the dropped-file dialog's choice. Several: the main window opens them.
    std::function<void(CKvlDoc&, const std::string& path)> dropOneFile;
    std::function<void(const std::vector<std::string>& paths)> openDocuments;
    // A command of the main window (new, open, save of the terminal) sent by a Ctrl key.
    std::function<void(CKvlDoc&, unsigned command)> runCommand;
    // The chat bar: shown, holds text, takes a character (code page 932).
    std::function<bool()> chatBarShown;
    std::function<bool()> chatBarHasText;
    std::function<void(std::string_view)> insertIntoChatBar;
    // ISH restore and Base64 / uudecode of the selection: the ISH library is there; the archive
    // extraction of a file (CKvlApp::ExtractArchive); the decoding of text (CKvlApp::DecodeTextToFile).
    std::function<bool()> ishLibraryPresent;
    std::function<void(CKvlDoc&, const std::string& path)> extractArchive;
    std::function<void(CKvlDoc&, const std::string& text)> decodeText;
    // Find: the find dialog for the view (modeless, find only); the text find next and find previous
    // look for (the search box's, else the last one searched; code page 932) and the match-case choice.
    std::function<void(CKvlView&)> openFindDialog;
    std::function<std::string()> findNextText;
    std::function<bool()> findMatchCase;
    // The special-character chooser of a UTF-8 terminal: the chosen UTF-16 character, nothing when
    // cancelled.
    std::function<std::optional<char16_t>(CKvlView&)> chooseSpecialChar;
    // The view's context menu at a point of the screen; its commands go to the main window.
    std::function<void(CKvlView&, QPoint globalPos)> showContextMenu;
    // The view's first update is done: the main window's terminal panes show its terminal.
    std::function<void(CKvlView&)> terminalShown;
};
TermViewServices& GetTermViewServices();

class CKvlViewInput : private TermKeyHost {
  public:
    explicit CKvlViewInput(CKvlView& view);
    ~CKvlViewInput() override;
    CKvlViewInput(const CKvlViewInput&) = delete;
    CKvlViewInput& operator=(const CKvlViewInput&) = delete;

    // ---- Keyboard ------------------------------------------------------------------------------------

    // The accelerators of the terminal window: a key to its command id, 0 for a key that is a typed
    // character or none of the view's (function keys, Alt combinations).
    static unsigned KeyCommand(int key, Qt::KeyboardModifiers modifiers);
    // True when the event was the view's.
    bool OnKeyPress(QKeyEvent* event);
    void OnInputMethod(QInputMethodEvent* event);
    // The context menu: at the pointer, or from the keyboard at the view's top-left corner.
    void OnContextMenu(QContextMenuEvent* event);
    // A command of the view (key, clipboard, find, select all); false for one it does not handle.
    bool OnCommand(unsigned id);
    // Whether a menu or tool-bar command of the view is enabled now; nullopt for one it has no rule for.
    std::optional<bool> IsCommandEnabled(unsigned id);
    TermKeyboard* Keyboard() { return m_keyboard.get(); }

    // ---- Selection -----------------------------------------------------------------------------------

    void OnMousePress(QMouseEvent* event);
    void OnMouseDoubleClick(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseRelease(QMouseEvent* event);
    // The cell boundary nearest to a point of the view (line and column as the view shows them).
    TextPos HitTest(QPoint point) const;
    const TermSelection& Selection() const { return m_selection; }
    // The ring dropped lines, or the view dropped its selection: the core follows.
    void SyncFromView();

    // ---- Clipboard and find --------------------------------------------------------------------------

    // Copy (quoted with the terminal's quote mark); false when there was nothing to copy.
    bool Copy(bool quoted);
    // Paste: allowed while the terminal is not busy and can send.
    bool Paste();
    bool CanPaste() const;
    void SelectAll();
    // The selection (as copied, without the quote mark) to the archive extraction through a temporary
    // file, or to the decoder. ISH restore needs a selection and the ISH library.
    bool IshRestore();
    bool DecodeSelection();
    // The first line of the selection as copied (the find dialog's seed); empty without a selection.
    std::string SelectionFirstLine();
    // Searches the ring, selects and shows the match; the not-found report otherwise.
    bool FindText(std::string_view cp932, bool down, bool matchCase);

    // ---- Drop ----------------------------------------------------------------------------------------

    void OnDragEnter(QDragEnterEvent* event);
    void OnDragMove(QDragMoveEvent* event);
    void OnDrop(QDropEvent* event);

  private:
    // TermKeyHost.
    bool IsBackScroll() const override;
    void ToggleBackScroll() override;
    void ScrollView(Scroll how) override;
    void ScrollToConnectLine() override;
    bool IsChatBarShown() override;
    bool ChatBarHasText() override;
    void InsertIntoChatBar(std::string_view cp932) override;
    void RunCtrlShortcut(int control) override;
    bool StartBreakTimer() override;

    TermText Text() const;
    bool IsMinimized() const;
    bool CanSendText() const;
    // An open UTF-8 line with a screen emulation: the special-character chooser's condition.
    bool CanSendSpecialChar() const;
    void ShowContextMenu(QPoint globalPos);
    void SendText(const QString& text, bool fromClipboard = false);
    // The view's selection fields from the core's, and a repaint.
    void SyncToView();
    // No selection any more, and none shown.
    void ClearSelection();
    void AutoScroll();
    void StartDragOfSelection();

    CKvlView& view_;
    std::unique_ptr<TermKeyboard> m_keyboard;
    TermSelection m_selection;
    bool m_bSelecting = false;
    QPoint m_ptLastMouse;
    QTimer* m_pAutoScroll = nullptr;
    QTimer* m_pBreakTimer = nullptr;
};
