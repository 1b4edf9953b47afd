// What a terminal document asks of the program around it: message boxes, the other open documents and
// running instances, the telephony layer's devices, the main window's function keys. The application
// installs its own host; until it does, the default answers are those of a program with no windows, no
// other documents, no other instance and no telephony device, and messages go to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // A telephony call exists (on any terminal); the default: none.
    virtual bool TapiCallInProgress();
    // The telephony modems a terminal can choose (name, code page 932, and permanent line id); the
    // default: none.
    virtual std::vector<std::pair<std::string, uint32_t>> TapiDevices();
    // Probes the telephony modem of `permanentId` as the Line page leaves it: 0 when it can dial, else
    // the string id of what is wrong (18281 unusable, 18282 in use). The default finds nothing wrong.
    virtual unsigned TapiCheckDevice(uint32_t permanentId);
    // The countries of the telephony layer as the address page lists them ("name (code)"), and its
    // displayable form of an access point's number; the defaults: none, and the number as it is.
    virtual std::vector<std::string> TapiCountries();
    virtual std::string TapiPreviewDialString(std::string_view countryText, std::string_view areaCode,
                                              std::string_view number);
    // Dial-up networking is there, and its entries (code page 932); the defaults: absent, none.
    virtual bool RasAvailable();
    virtual std::vector<std::string> RasEntries();

    // The main window's terminal function-key set, which a new terminal copies; null when there is none.
    virtual const FunctionKeySet* TerminalFunctionKeys();

    // A terminal document is being destroyed: the host forgets every reference to it.
    virtual void OnTerminalDestroyed(CKvlDoc* doc);

    // ---- Saving, closing and titles ------------------------------------------------------------------

    // The question before a modified terminal closes, its text given (code page 932): Yes saves, No
    // drops the changes, Cancel keeps the terminal open. The default answers Cancel.
    virtual MsgResult AskToSave(std::string_view text);
    // The save box of a terminal file: `name` comes in holding the suggested name (code page 932) and
    // goes out holding the chosen path. False on Cancel, which is the default's answer.
    virtual bool PromptSaveFileName(std::string& name);
    // A wait cursor around a store; the default shows none.
    virtual void BeginWaitCursor();
    virtual void EndWaitCursor();
    // A terminal got its path and asked for the recently used terminals; the default keeps no list.
    virtual void AddToRecentTermList(std::string_view path);
    // The prompts of section Prompt: Save (a modified terminal with a path is saved without asking
    // while it is off), Exit (a connected terminal asks before it closes), DeleteScreen (the clear-log
    // command asks; the question's box switches it off). The defaults are on, DeleteScreen kept here.
    virtual bool PromptSave();
    virtual bool PromptExit();
    virtual bool PromptDeleteScreen();
    virtual void SetPromptDeleteScreen(bool on);
    // Window titles show the whole path of a file (UseFullPathTitle); the default shows its name.
    virtual bool UseFullPathTitle();

    // ---- What the terminal's commands ask -----------------------------------------------------------

    // The quote mark of the text windows (section Text, Prefix), which a terminal that sends text as
    // the text windows wrap it uses too. The default is that setting's default, ">".
    virtual std::string TextQuotePrefix();
    // The status bar's total-connect-time pane shows its terminal's total again.
    virtual void RefreshTotalTimePane();

  private:
    bool m_bPromptDeleteScreen = true;
};

// The host in use: the one last installed, or the default.
TerminalHost& GetTerminalHost();
// Installs a host (null: the default again). The host must outlive its installation.
void SetTerminalHost(TerminalHost* host);
