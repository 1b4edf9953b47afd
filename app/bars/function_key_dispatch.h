// What a function key does: the main window's commands F1 to F15 (ID_FKEY_F1 ... ID_FKEY_F15) and the
// two Shift buttons, the state of the Shift group between them, and what the function-key bar shows
// for each key. The windows around it come in through FunctionKeyHost, so that all of it runs headless.
#pragma once

#include <string>
#include <string_view>

#include "app/bars/function_key_table.h"

class CKvlDoc;

class FunctionKeyHost {
  public:
    virtual ~FunctionKeyHost() = default;
    // The terminal document of the active document window, or null.
    virtual CKvlDoc* ActiveTerminal() = 0;
    // 0 terminal, 1 text, 2 macro, 3 log view; -1 no view or another kind.
    virtual int ActiveViewKind() = 0;
    // The Shift key is down and the main window (or a floating chat bar) is the active window.
    virtual bool IsShiftGroup() = 0;
    // The main window takes the keyboard focus.
    virtual void TakeFocus() = 0;
    virtual bool ChatBarVisible() = 0;
    // The chat bar's InsertText, the focus to the chat bar.
    virtual void InsertIntoChatBar(std::string_view text) = 0;
    // The text or macro view's insertion at its caret.
    virtual void InsertIntoView(std::string_view text) = 0;
    // A menu command to the main window.
    virtual void SendCommand(unsigned id) = 0;
    // The application's exit at its next idle moment.
    virtual void RequestExit() = 0;
    // The macro folder's path of a macro file name.
    virtual std::string MacroPath(std::string_view file) = 0;
    // Starts a macro on a terminal (null: the active one). The host says itself when it cannot.
    virtual void StartMacro(const std::string& path, CKvlDoc* terminal) = 0;
    virtual void ShowStatusMessage(unsigned id, int sound) = 0;
    // Whether a terminal opened from a file may run its macro and command keys; the default asks the
    // active-content rule.
    virtual bool MayRunTerminalKeys(CKvlDoc& terminal);
};

// How a key's button looks after a command update.
struct FunctionKeyUi {
    std::string caption;
    bool enabled = false;
};

class CFunctionKeyDispatch {
  public:
    CFunctionKeyDispatch(MainFunctionKeys& keys, FunctionKeyHost& host) : m_keys(keys), m_host(host) {}

    // The command of a key, id ID_FKEY_F1 ... ID_FKEY_F15; other ids do nothing.
    void OnFunctionKey(unsigned id);
    // The command update of a key: the Shift state first (releasing Shift cancels a toggle), then the
    // key's caption and enabling. `shiftShownChanged` tells the bar to redraw its Shift buttons.
    FunctionKeyUi OnUpdateFunctionKey(unsigned id, bool* shiftShownChanged = nullptr);
    // A Shift button: the next key uses the other group.
    void OnFunctionShift();

    bool m_bShiftToggled = false;
    bool m_bShiftShown = false;
    bool m_bShiftDown = false;
    // A key's command is being sent: views that act only with the focus take it too.
    bool m_bFuncKeyCommand = false;

  private:
    // True when the key acted (and so ends a Shift toggle).
    bool RunTerminalKey(CKvlDoc& terminal, int index);
    bool RunMainKey(int windowKind, int index);
    bool RunCommand(uint16_t command);
    bool RunMacro(const std::string& file, CKvlDoc* terminal);

    MainFunctionKeys& m_keys;
    FunctionKeyHost& m_host;
};

// The string a terminal's string key sends: the key's bytes, and one LF after a final CR when the
// terminal turns a sent CR into CR LF.
std::string TerminalKeyBytes(std::string_view text, bool sendCrLf);
