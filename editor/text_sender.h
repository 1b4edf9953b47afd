// The text sender of a terminal: a text file or a memory text sent line by line through the terminal's
// ordinary send path, the lines broken again to a width with the editor's wrap rules, with a wait after
// each line and, in wait mode, each next line only after the host sent the wait character back.
// Everything runs on the user-interface thread; its window (editor/ui/text_send_dlg.h) shows the
// progress and carries Skip and Cancel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/text_send.h"

class CKvlDoc;

// How the lines are broken and tabs expanded.
struct TextSendFormat {
    int wrapWidth = 0;  // below 1: lines go out as they are
    int quoteWidth = 0;
    std::string quoteMark;
    int tabWidth = 0;  // 0: tabs go out as tabs (counted 8 wide by the wrap rules)
    bool wordWrap = false;
    bool faceWrap = false;
    bool kinsokuWrap = false;
};
// The format a terminal's text-send settings give: the editor's text settings when it follows them,
// else its own line widths (none without automatic line breaks), quote mark and rules.
TextSendFormat TextSendFormatOf(const CKvlDoc& doc);

// What the sender's window shows and does; the defaults show nothing and wait through the line host.
class TextSendDisplay {
  public:
    virtual ~TextSendDisplay() = default;
    // The file's path, or the clipboard.
    virtual void ShowSource(std::string_view /*path*/, bool /*clipboard*/) {}
    virtual void ShowTotal(int64_t /*bytes*/) {}
    virtual void ShowProgress(int64_t /*sent*/, int /*percent*/) {}
    virtual void EnableSkip(bool /*on*/) {}
    // Waits while the window's messages (received data, Cancel) are dispatched.
    virtual void WaitPumping(int ms);
    // Dispatches what is waiting once.
    virtual void Pump() {}
    // Waits without dispatching anything.
    virtual void Sleep(int ms);
    // The sender finished: the window goes.
    virtual void Close() {}
};

class CTextSender : public TextSendSink {
  public:
    // Becomes the terminal's sender at once.
    CTextSender(CKvlDoc& doc, TextSendRequest request, TextSendFormat format, TextSendDisplay& display);
    // A sender that goes before it finished tells the terminal it ended, not completed.
    ~CTextSender() override;
    CTextSender(const CTextSender&) = delete;
    CTextSender& operator=(const CTextSender&) = delete;

    // Opens the source, shows the totals, drops the lines to skip and posts the first send. False when
    // it finished at once (a file that cannot be read or is empty, an empty text).
    bool Start();
    // The next lines (command 141): one in wait mode, else as long as lines go and nobody stops.
    void OnNext();
    // Sends the next line; false when there was none or it was the last.
    bool SendNextLine();
    // The next piece to send with its line end (CR), or none at the end of the text.
    std::optional<std::string> GetNextLine();
    // Received bytes: in wait mode, each wait character sends the next line.
    void OnReceiveData(const char* bytes, int count) override;
    void OnTerminalGone() override;
    // Skip (button 110): the next line now, without waiting for the character.
    void Skip();
    // Cancel: stops after the current line.
    void Stop();

    bool IsFinished() const { return m_bFinished; }
    bool ReachedEnd() const { return m_bReachedEnd; }
    int64_t BytesConsumed() const { return m_nConsumed; }
    int64_t TotalBytes() const { return m_nTotal; }
    bool WaitMode() const { return m_bWaitMode; }

  protected:
    // Runs `call` later on the user-interface thread (the line host's loop); never after this object
    // has gone.
    virtual void Post(std::function<void()> call);

  private:
    std::optional<std::string> ReadSourceLine();
    std::string ExpandTabs(std::string_view piece) const;
    std::optional<std::string> NextPiece();
    bool AtSourceEnd() const;
    void ShowProgress();
    void PostFinish();
    void Finish();
    void End();
    void ReadFailed();

    CKvlDoc* m_pDoc;
    TextSendRequest m_request;
    TextSendFormat m_format;
    TextSendDisplay& m_display;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // The source: the memory text, or the file.
    bool m_bFile = false;
    std::FILE* m_pFile = nullptr;
    std::size_t m_nTextPos = 0;
    int64_t m_nTotal = 0;
    int64_t m_nConsumed = 0;
    bool m_bHasSource = false;

    // The pieces of the source line being sent.
    std::string m_line;
    std::string m_lineEnd;
    std::vector<uint32_t> m_breaks;
    int m_nNextPiece = -1;

    bool m_bWaitMode = false;
    uint8_t m_chWait = 10;
    uint16_t m_wLineDelay = 0;
    bool m_bLeadByte = false;

    bool m_bFinished = false;
    bool m_bStopping = false;
    bool m_bReachedEnd = false;
    bool m_bEnded = false;
    bool m_bFinishPosted = false;
};
