// The keyboard side of a terminal view, without the window: key commands into key-table bytes, typed
// characters (dead keys, double-byte characters arriving byte by byte, wide characters for UTF-8
// terminals), the chat bar's claim on printable input, input-method text, and Break.
//
// Everything runs on the user-interface thread. Status texts go through the line host (the main
// window), questions through the terminal host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CKvlDoc;

// What the keyboard side asks of its view and of the windows around it. The defaults are those of a
// view with nothing to scroll and a main window without a chat bar.
class TermKeyHost {
  public:
    virtual ~TermKeyHost() = default;

    enum class Scroll {
        kLineUp,
        kLineDown,
        kPageUp,
        kPageDown,
        kTop,
        kBottom,
        kLeft,
        kRight,
        kLeftEnd,
        kRightEnd
    };

    virtual bool IsBackScroll() const { return false; }
    virtual void ToggleBackScroll() {}
    // A key that sent nothing moves the view instead.
    virtual void ScrollView(Scroll /*how*/) {}
    // To the ring line at which the current connection began, when the view has a vertical bar.
    virtual void ScrollToConnectLine() {}

    // The chat bar is shown; its edit holds text; a character (code page 932) goes into it, which takes
    // the focus.
    virtual bool IsChatBarShown() { return false; }
    virtual bool ChatBarHasText() { return false; }
    virtual void InsertIntoChatBar(std::string_view /*cp932*/) {}

    // With the Ctrl keys as shortcuts: Ctrl+C (3) copies, Ctrl+F (6) finds, Ctrl+N (14) makes a new
    // document, Ctrl+O (15) opens one, Ctrl+S (19) saves the terminal, Ctrl+V (22) pastes.
    virtual void RunCtrlShortcut(int /*control*/) {}

    // Starts the 500 ms timer that ends a break on a COM line; false when no timer can be had. The
    // default has no loop and says so.
    virtual bool StartBreakTimer() { return false; }
};

class TermKeyboard {
  public:
    TermKeyboard(CKvlDoc& doc, TermKeyHost& host) : doc_(doc), host_(host) {}
    ~TermKeyboard();
    TermKeyboard(const TermKeyboard&) = delete;
    TermKeyboard& operator=(const TermKeyboard&) = delete;

    // A key command of the view (term_cmd ids); false for an id it does not handle.
    bool OnKeyCommand(unsigned id);
    // Sends the bytes of a key (KeyIndex); false when nothing was sent, and the caller scrolls instead.
    bool SendKeySequence(int key);

    // A character typed on the keyboard: a byte (a lone lead byte waits for its trail byte), a
    // double-byte character as one value (lead byte in the low 8 bits), or, with `wide`, a UTF-16 unit
    // or a code point. A pending dead key composes with it.
    void TypeChar(uint32_t value, bool wide);
    // The typed character to the chat bar or the line, with the double BS, CR LF and local echo.
    void SendTypedChar(uint32_t value, bool wide);
    // The input method's result string: UTF-8 on UTF-8 terminals, else code page 932 (whose kanji code
    // conversion the line applies), sent at once, with local echo.
    void SendImeText(std::u16string_view text);

    // The Break command: asks when not connected, then a break on the line.
    void SendBreak();
    // The break timer fired: the COM line's break state ends.
    void EndBreak();
    bool IsBreakOn() const { return m_bBreakOn; }

    // Forgets a pending lead byte and dead key (a new view, a new document).
    void Reset();
    unsigned PendingDeadKey() const { return m_nDeadKey; }

  private:
    void Scroll(TermKeyHost::Scroll how) { host_.ScrollView(how); }
    void KeyOrScroll(int key, TermKeyHost::Scroll how);
    void StartDeadKey(unsigned id);
    void EchoTyped(const char* bytes, int count, bool insertOneCell);

    CKvlDoc& doc_;
    TermKeyHost& host_;
    uint8_t m_chPendingLead = 0;
    unsigned m_nDeadKey = 0;
    bool m_bBreakOn = false;
};

// The character a dead key (term_cmd::kDeadKeyFirst..kDeadKeyLast) makes of a typed one; 0 when it
// makes none.
char16_t ComposeDeadKey(unsigned deadKey, char16_t ch);
