// Sending text to a terminal without a transfer protocol: what the terminal knows of its running
// sender (CKvlDoc::m_pTextSender), and what it asks of the program to make one. The sender itself, with
// its line logic and its window, lies above the terminal (editor/text_sender.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

class CKvlDoc;

// A terminal's running text sender, as the terminal's receive path and its end see it.
class TextSendSink {
  public:
    virtual ~TextSendSink() = default;
    // Every block the terminal received while the sender exists (for its wait character).
    virtual void OnReceiveData(const char* bytes, int count) = 0;
    // The terminal goes: the sender stops and never reaches it again.
    virtual void OnTerminalGone() = 0;
};

// What a sender is asked to send.
struct TextSendRequest {
    // The text file (completed in the text folder), or empty for a memory text.
    std::string path;
    // The memory text: code page 932, or UTF-8 with `wide` (a UTF-8 terminal's text).
    std::string text;
    bool fromClipboard = false;
    bool wide = false;
    // 0 keep, 1 ask, 2 delete the file once it was sent whole.
    int deleteMode = 0;
    // Source lines read and dropped before the first one is sent.
    int linesToSkip = 0;
    // The lines go out as they are, never broken to the send width: encoded data (uuencode) broken
    // anywhere no longer decodes.
    bool keepLines = false;
};

// The program's side. The defaults make no sender and choose no file.
class TextSendHost {
  public:
    virtual ~TextSendHost() = default;
    // The file box for the text to send (the text folder, the text filter); none when cancelled.
    virtual std::optional<std::string> AskTextFile(CKvlDoc& doc);
    // A file name completed in the text folder.
    virtual std::string MakeTextPath(std::string_view name);
    // The file box for a file to send uuencoded (the upload folder, the archive and text filter); none
    // when cancelled.
    virtual std::optional<std::string> AskUuencodeFile(CKvlDoc& doc);
    // The file as uuencode text with CR LF line ends; none when it cannot be read.
    virtual std::optional<std::string> UuencodeText(std::string_view path);
    // Makes and starts the sender, which sets doc.m_pTextSender; false when none could be made.
    virtual bool CreateTextSender(CKvlDoc& doc, const TextSendRequest& request);
    // A text window that has the file open is closed (before the file is deleted).
    virtual void CloseTextWindowOf(std::string_view path);
    // A macro waiting for this terminal's text send learns how it ended. The default tells the macro
    // through the connect host (terminal/connect_host.h), as the terminal's other operations do.
    virtual void TextSendEnded(CKvlDoc& doc, bool completed);
};
TextSendHost& GetTextSendHost();
// Null restores the default host.
void SetTextSendHost(TextSendHost* host);
