// Sending text in the program: the terminals' text senders are windows over the main window, the text
// to send is chosen in the text folder, a text open in a text window is sent as the window has it, and
// text pasted or dropped on a terminal goes out through the sender.
#pragma once

#include "terminal/text_send.h"

class CKvlApp;
class QtAppUi;
class QWidget;

class ProgramTextSend : public TextSendHost {
  public:
    ProgramTextSend(CKvlApp& app, QtAppUi& ui);
    ~ProgramTextSend() override;
    ProgramTextSend(const ProgramTextSend&) = delete;
    ProgramTextSend& operator=(const ProgramTextSend&) = delete;

    std::optional<std::string> AskTextFile(CKvlDoc& doc) override;
    std::string MakeTextPath(std::string_view name) override;
    std::optional<std::string> AskUuencodeFile(CKvlDoc& doc) override;
    std::optional<std::string> UuencodeText(std::string_view path) override;
    bool CreateTextSender(CKvlDoc& doc, const TextSendRequest& request) override;
    void CloseTextWindowOf(std::string_view path) override;

  private:
    CKvlApp& m_app;
    QtAppUi& m_ui;
};

// Pasted and dropped text of the terminal views goes out through the sender (on), or straight to the
// line (off). Its own file: the terminal views' headers and the editor's do not go together.
void SetTerminalTextSending(bool on);

// The file box of a file to uuencode, for the terminals and the text windows alike: the upload folder,
// the archive and text filter, the filter index kept in Settings/SendProtIndex. None when cancelled.
std::optional<std::string> AskUuencodeFile(CKvlApp& app, QWidget* parent);
