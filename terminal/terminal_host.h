// What a terminal document asks of the program around it: message boxes, the other open documents and
// running instances, the telephony layer's devices, the main window's function keys. The application
// installs its own host; until it does, the default answers are those of a program with no windows, no
// other documents, no other instance and no telephony device, and messages go to standard error.
#pragma once

#include <string_view>

#include "terminal/function_keys.h"

class CKvlDoc;

enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgIcon { None, Information, Exclamation, Question, Stop };
enum class MsgResult { Ok, Cancel, Yes, No };

class TerminalHost {
  public:
    virtual ~TerminalHost() = default;

    // A message box with a code page 932 text. The default writes the text to standard error and
    // answers No or Cancel where there is a choice, so nothing is done that nobody confirmed.
    virtual MsgResult MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon);
    // A Yes / No question with a do-not-ask-again box; *dontAskAgain tells whether it was ticked.
    // The default answers No, unticked.
    virtual bool Confirm(std::string_view text, bool* dontAskAgain);
    // The class library's out-of-memory message.
    virtual void OutOfMemory();
    // A document file could not be read; `reason` says why (for the log, not for the user).
    virtual void OpenFailed(std::string_view path, std::string_view reason);

    // This program already holds the terminal file open.
    virtual bool FindOpenDocument(std::string_view path);
    // Another running instance holds the terminal file open.
    virtual bool AskOtherInstances(std::string_view path);

    // The telephony layer is initialised and has at least one line device.
    virtual bool TapiHasLineDevice();

    // The main window's terminal function-key set, which a new terminal copies; null when there is none.
    virtual const FunctionKeySet* TerminalFunctionKeys();

    // A terminal document is being destroyed: the host forgets every reference to it.
    virtual void OnTerminalDestroyed(CKvlDoc* doc);
};

// The host in use: the one last installed, or the default.
TerminalHost& GetTerminalHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetTerminalHost(TerminalHost* host);
