/*
 * Sends a text or a file to a terminal line by line, at the pace the terminal's settings ask for.
 * Start opens the source and posts OnNext, which sends line after line, or a single one in wait
 * mode, where OnReceiveData sends the next when the wait character arrives and Skip sends it by
 * hand. SendNextLine takes its data from GetNextLine, which wraps what ReadSourceLine delivers.
 * Waiting and sending can let other events in, so the stop flags and m_pDoc are tested again
 * afterwards. An end during sending is posted through PostFinish, and Finish then closes the file,
 * tells the document and closes the display.
 */
#include "editor/text_sender.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/text_utils.h"
#include "editor/com_line.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "resources/string_table.h"
#include "terminal/kvl_doc.h"
#include "terminal/line_host.h"
#include "terminal/line_messages.h"
#include "terminal/terminal_host.h"

namespace {

constexpr unsigned kIdsOpenForReadFailed = 18209;
constexpr unsigned kIdsReadFailed = 18210;
constexpr unsigned kIdsFileEmpty = 18211;
// At most this many bytes of a line are read at once; a longer line goes out in several parts.
constexpr std::size_t kReadPiece = 1998;
constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

TextSendFormat TextSendFormatOf(const CKvlDoc& doc) {
    TextSendFormat f;
    if (doc.m_bTextSendFollowText) {
        f.wrapWidth = g_nMarginNormal;
        f.quoteWidth = g_nMarginQuote;
        f.quoteMark = g_strQuotePrefix;
        f.wordWrap = g_bWordWrap;
        f.faceWrap = g_bFaceWrap;
        f.kinsokuWrap = g_bKinsokuWrap;
    } else {
        // A width of 0 turns wrapping off, since GetNextLine splits lines for widths of 1 and up.
        f.wrapWidth = doc.m_bAutoLineBreak ? doc.m_nLineWidth : 0;
        f.quoteWidth = doc.m_bAutoLineBreak ? doc.m_nQuoteLineWidth : 0;
        f.quoteMark = doc.m_strQuoteMark;
        f.wordWrap = doc.m_bWordWrap;
        f.faceWrap = doc.m_bNoSplitWordWrap;
        f.kinsokuWrap = doc.m_bKinsoku;
    }
    // A tab setting of 0 in the document keeps tabs as they are, even when the other values follow
    // the text settings.
    if (doc.m_nTabSpaces == 0) f.tabWidth = 0;
    else f.tabWidth = doc.m_bTextSendFollowText ? g_nTabSpace : doc.m_nTabSpaces;
    return f;
}

void TextSendDisplay::WaitPumping(int ms) {
    GetLineHost().WaitPumpingMessages(ms);
}

void TextSendDisplay::Sleep(int ms) {
    GetLineHost().Sleep(ms);
}

CTextSender::CTextSender(CKvlDoc& doc, TextSendRequest request, TextSendFormat format, TextSendDisplay& display)
    : m_pDoc(&doc), m_request(std::move(request)), m_format(std::move(format)), m_display(display) {
    // Without widths GetNextLine passes source lines on unsplit; tabs are still expanded.
    if (m_request.keepLines) {
        m_format.wrapWidth = 0;
        m_format.quoteWidth = 0;
    }
    // These settings are copied, so a change in the document during the transfer does not alter
    // them. The character delay is read from the document instead.
    m_bWaitMode = doc.m_bWaitForChar;
    m_chWait = static_cast<uint8_t>(doc.m_chWaitChar);
    m_wLineDelay = doc.m_wLineDelay;
    doc.m_pTextSender = this;
}

// Clearing the token first turns calls still waiting in the event loop into no-ops. End, unlike
// Finish, does not close the display.
CTextSender::~CTextSender() {
    *m_alive = false;
    if (m_pFile) std::fclose(m_pFile);
    if (!m_bEnded) End();
}

bool CTextSender::Start() {
    // A non-empty text wins over a path; the path is then not opened.
    m_bFile = m_request.text.empty() && !m_request.path.empty();
    m_display.ShowSource(m_request.path, m_request.fromClipboard);
    if (m_bFile) {
        // Read as it lies on disk: the line ends are taken apart here, whatever they are.
        m_pFile = std::fopen(platform::fs::ToNativePath(m_request.path).c_str(), "rb");
        struct stat st {};
        // A folder or a device can open without an error but has no usable size, so it is treated
        // like a file that did not open.
        if (m_pFile && (::fstat(fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode))) {
            std::fclose(m_pFile);
            m_pFile = nullptr;
        }
        if (!m_pFile) {
            GetTerminalHost().MessageBox(FormatLineMessage(kIdsOpenForReadFailed, {m_request.path}), MsgButtons::Ok,
                                         MsgIcon::Stop);
            Finish();
            return false;
        }
        m_nTotal = static_cast<int64_t>(st.st_size);
        if (m_nTotal == 0) {
            GetTerminalHost().MessageBox(FormatLineMessage(kIdsFileEmpty, {m_request.path}), MsgButtons::Ok,
                                         MsgIcon::Exclamation);
            Finish();
            return false;
        }
    } else {
        m_nTotal = static_cast<int64_t>(m_request.text.size());
        if (m_nTotal == 0) {
            Finish();
            return false;
        }
    }
    m_bHasSource = true;
    m_display.ShowTotal(m_nTotal);
    m_display.ShowProgress(0, 0);
    m_display.EnableSkip(m_bWaitMode);
    // Counts source lines, not wrapped pieces. The skipped bytes remain part of the progress, and
    // running out of lines is left for the first SendNextLine to notice.
    for (int i = 0; i < m_request.linesToSkip; ++i) {
        if (!ReadSourceLine()) break;
    }
    Post([this] { OnNext(); });
    return true;
}

void CTextSender::Post(std::function<void()> call) {
    // The call may run after this object is gone, so it holds a weak reference to the token and
    // checks it before touching the sender. Without an event loop the call runs at once, inside
    // the caller.
    std::weak_ptr<bool> alive = m_alive;
    auto guarded = [alive, call = std::move(call)] {
        if (const auto token = alive.lock(); token && *token) call();
    };
    if (platform::EventLoop* loop = GetLineHost().Loop()) loop->Post(std::move(guarded));
    else guarded();
}

void CTextSender::OnNext() {
    const uint16_t charDelay = m_pDoc ? m_pDoc->m_wCharDelay : 0;
    for (;;) {
        if (m_bFinished || m_bStopping) return;
        if (m_wLineDelay != 0) {
            if (m_bWaitMode) m_display.EnableSkip(false);
            // The delay is in units of 10 ms, so 5 waits 50 ms, and it comes before the first line
            // too. Skip is off meanwhile, so that it cannot send a line during the wait.
            m_display.WaitPumping(m_wLineDelay * 10);
            if (m_bFinished || m_bStopping) return;
            if (m_bWaitMode) m_display.EnableSkip(true);
        } else if (charDelay == 0) {
            // With no delay at all the loop would not let events in, and Stop could not take
            // effect before the last line.
            m_display.Pump();
            if (m_bFinished || m_bStopping) return;
        }
        if (!SendNextLine() || m_bWaitMode) return;
    }
}

// Returns a line with its end reduced to a single CR, or without one when the source has none
// there, and nullopt at the end. m_nConsumed counts source bytes, so a CR LF counts as two.
std::optional<std::string> CTextSender::ReadSourceLine() {
    std::string line;
    if (!m_bFile) {
        const std::string& text = m_request.text;
        if (m_nTextPos >= text.size()) return std::nullopt;
        const std::size_t end = text.find_first_of("\r\n", m_nTextPos);
        if (end == std::string::npos) {
            line = text.substr(m_nTextPos);
            m_nTextPos = text.size();
        } else {
            line = text.substr(m_nTextPos, end - m_nTextPos);
            // CR LF, a lone CR or a lone LF (a text from this system's clipboard) all end a line.
            m_nTextPos = end + (text[end] == kCr && end + 1 < text.size() && text[end + 1] == kLf ? 2 : 1);
            line.push_back(kCr);
        }
        m_nConsumed = static_cast<int64_t>(m_nTextPos);
        return line;
    }
    if (!m_pFile) return std::nullopt;
    // A file line ends at an LF, at kReadPiece bytes or at the end of the file. A piece cut by the
    // limit gets no CR, so the parts join up again on the line.
    while (line.size() < kReadPiece) {
        const int c = std::fgetc(m_pFile);
        if (c == EOF) break;
        if (c == kLf) {
            // A CR LF or a lone LF: one CR goes out, never a CR CR pair.
            if (!line.empty() && line.back() == kCr) line.pop_back();
            line.push_back(kCr);
            m_nConsumed = std::ftell(m_pFile);
            return line;
        }
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(m_pFile)) {
        ReadFailed();
        return std::nullopt;
    }
    // A CR LF cut by the piece's end still counts as one line end.
    if (!line.empty() && line.back() == kCr) {
        // With 1997 characters before a CR LF the piece is full at the CR. The LF is swallowed
        // here, or the next call would return an extra empty line; another byte is put back for
        // that call.
        const int next = std::fgetc(m_pFile);
        if (next == kLf) {
            m_nConsumed = std::ftell(m_pFile);
            return line;
        }
        if (next != EOF) std::ungetc(next, m_pFile);
    }
    m_nConsumed = std::ftell(m_pFile);
    if (line.empty()) return std::nullopt;
    return line;
}

std::string CTextSender::ExpandTabs(std::string_view piece) const {
    if (m_format.tabWidth <= 0 || m_request.wide || piece.find('\t') == std::string_view::npos)
        return std::string(piece);
    std::string out;
    AppendTabsExpanded(out, piece, m_format.tabWidth);
    return out;
}

// The offsets in m_breaks cut m_line into one piece more than there are breaks: {40, 80} in 100
// characters gives 0-40, 40-80 and 80-100. Tabs are expanded after the cut, because the offsets
// count the unexpanded bytes.
std::optional<std::string> CTextSender::NextPiece() {
    const auto piece = static_cast<std::size_t>(m_nNextPiece);
    const std::size_t start = piece == 0 ? 0 : m_breaks[piece - 1];
    std::string out;
    if (piece < m_breaks.size()) {
        out = ExpandTabs(std::string_view(m_line).substr(start, m_breaks[piece] - start));
        out.push_back(kCr);
        ++m_nNextPiece;
    } else {
        out = ExpandTabs(std::string_view(m_line).substr(start));
        // The last piece gets the end the source line had, which may be none; the pieces before it
        // get a CR of their own.
        out += m_lineEnd;
        // Tells GetNextLine to read a new source line next time.
        m_nNextPiece = -1;
    }
    return out;
}

std::optional<std::string> CTextSender::GetNextLine() {
    // Pieces left from the last source line go out before another is read.
    if (m_nNextPiece >= 0) {
        ShowProgress();
        return NextPiece();
    }
    std::optional<std::string> line = ReadSourceLine();
    if (!line) return std::nullopt;
    ShowProgress();
    if (m_format.wrapWidth < 1 || m_request.wide) return ExpandTabs(*line);
    const bool ended = !line->empty() && line->back() == kCr;
    // The CR is taken off so that it does not count as a character when the break points are
    // sought; NextPiece puts it back.
    m_line.assign(*line, 0, line->size() - (ended ? 1 : 0));
    m_lineEnd = ended ? std::string(1, kCr) : std::string();
    FindWrapPoint(m_line, m_breaks, m_format.wrapWidth, m_format.quoteWidth, m_format.quoteMark,
                  m_format.tabWidth > 0 ? m_format.tabWidth : 8, m_format.wordWrap, m_format.faceWrap,
                  m_format.kinsokuWrap);
    m_nNextPiece = 0;
    return NextPiece();
}

// For a file this compares the bytes consumed with the size found at opening.
bool CTextSender::AtSourceEnd() const {
    if (!m_bFile) return m_nTextPos >= m_request.text.size();
    return m_nConsumed >= m_nTotal;
}

void CTextSender::ShowProgress() {
    const int percent = m_nTotal > 0 ? static_cast<int>(m_nConsumed * 100 / m_nTotal) : 100;
    m_display.ShowProgress(m_nConsumed, std::clamp(percent, 0, 100));
}

// Returns true while there is more to send. False also covers an end already reached or posted, so
// callers stop their loops on it.
bool CTextSender::SendNextLine() {
    if (m_bFinished || !m_bHasSource || !m_pDoc) return false;
    const std::optional<std::string> line = GetNextLine();
    if (m_bFinished) return false;  // a read error ended it
    if (!line) {
        m_nConsumed = m_nTotal;
        ShowProgress();
        m_bReachedEnd = true;
        PostFinish();
        return false;
    }
    // Sending with a character delay lets events in, and a press of Skip would then start a second
    // line in the middle of this one.
    const bool holdSkip = m_bWaitMode && m_pDoc->m_wCharDelay != 0;
    if (holdSkip) m_display.EnableSkip(false);
    m_pDoc->Line().SendData(line->data(), static_cast<int>(line->size()), false);
    if (holdSkip && !m_bStopping) m_display.EnableSkip(true);
    if (!m_pDoc) return false;  // the terminal went while the characters were paced
    // The end is recognised right after the last piece. In wait mode the sender would otherwise
    // wait for one more wait character before finding that nothing is left.
    if (m_nNextPiece < 0 && AtSourceEnd()) {
        m_nConsumed = m_nTotal;
        ShowProgress();
        m_bReachedEnd = true;
        PostFinish();
        return false;
    }
    return true;
}

void CTextSender::ReadFailed() {
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    GetTerminalHost().MessageBox(FormatLineMessage(kIdsReadFailed, {m_request.path}), MsgButtons::Ok,
                                 MsgIcon::Stop);
    m_bStopping = true;
    PostFinish();
}

void CTextSender::OnReceiveData(const char* bytes, int count) {
    if (!m_bWaitMode || m_bFinished) return;
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        // A second byte that happens to be the wait character is no wait character.
        if (m_chWait > 32) {
            if (m_bLeadByte) {
                m_bLeadByte = false;
                continue;
            }
            if (platform::codepage::IsLeadByte(b)) {
                m_bLeadByte = true;
                continue;
            }
        }
        if (b != m_chWait) continue;
        if (m_wLineDelay != 0) {
            m_display.EnableSkip(false);
            m_display.Sleep(m_wLineDelay * 10);
            if (m_bStopping || m_bFinished) return;
            m_display.EnableSkip(true);
        }
        // Each wait character releases one line, so two in the same data send two.
        if (!SendNextLine()) return;
    }
}

void CTextSender::OnTerminalGone() {
    // Cleared at once, so that neither a line being sent nor End touches the document again; it
    // gets no OnTextSendFinished call.
    m_pDoc = nullptr;
    m_bStopping = true;
    PostFinish();
}

void CTextSender::Skip() {
    // The line goes out without a wait character, and the tracking of double-byte characters
    // starts afresh.
    m_bLeadByte = false;
    if (SendNextLine() && m_wLineDelay != 0) {
        m_display.EnableSkip(false);
        m_display.Sleep(m_wLineDelay * 10);
        if (!m_bStopping) m_display.EnableSkip(true);
    }
}

void CTextSender::Stop() {
    m_bStopping = true;
    PostFinish();
}

void CTextSender::PostFinish() {
    // Stop, the end of the source and the loss of the terminal may each ask for the end; one
    // Finish is posted for them.
    if (m_bFinishPosted || m_bFinished) return;
    m_bFinishPosted = true;
    Post([this] { Finish(); });
}

void CTextSender::Finish() {
    if (m_bFinished) return;
    m_bFinished = true;
    // The file is closed before End, because the document is handed its path and delete mode
    // there.
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    End();
    m_display.Close();
}

void CTextSender::End() {
    if (m_bEnded) return;
    // The flag and the pointer are settled before the document is called, so a call that comes
    // back into this object finds the work done. A document that already has another sender is not
    // told.
    m_bEnded = true;
    CKvlDoc* doc = m_pDoc;
    m_pDoc = nullptr;
    if (!doc || doc->m_pTextSender != this) return;
    // Only a file sent to its end counts as completed: a memory text is never deleted.
    doc->OnTextSendFinished(m_bFile && m_bReachedEnd, m_bFile ? m_request.path : std::string(), m_request.deleteMode);
}
