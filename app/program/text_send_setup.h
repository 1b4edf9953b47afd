// Sending text in the program: the terminals' text senders are windows over the main window, the text
// to send is chosen in the text folder, a text open in a text window is sent as the window has it, and
// text pasted or dropped on a terminal goes out through the sender.
#pragma once

#include "terminal/text_send.h"

class CKvlApp;
class QtAppUi;

class ProgramTextSend : public TextSendHost {
  public:
    ProgramTextSend(CKvlApp& app, QtAppUi& ui);
    ~ProgramTextSend() override;
    ProgramTextSend(const ProgramTextSend&) = delete;
    ProgramTextSend& operator=(const ProgramTextSend&) = delete;

    std::optional<std::string> AskTextFile(CKvlDoc& doc) override;
    std::string MakeTextPath(std::string_view name) override;
    bool CreateTextSender(CKvlDoc& doc, const TextSendRequest& request) override;
    void CloseTextWindowOf(std::string_view path) override;

  private:
    CKvlApp& m_app;
    QtAppUi& m_ui;
};

// Pasted and dropped text of the terminal views goes out through the sender (on), or straight to the
// line (off). Its own file: the terminal views' headers and the editor's do not go together.
void SetTerminalTextSending(bool on);
