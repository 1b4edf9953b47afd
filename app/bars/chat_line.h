// The chat bar without its window: the line being composed (code page 932, at most 250 bytes, never
// ending in half a double-byte character), the sending of a line to a terminal, and the history of
// sent lines kept in section Chat between runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CKvlDoc;
class CProfileApp;

// The chat command (Alt+1 and the Window menu): shows or hides the chat bar.
inline constexpr unsigned ID_VIEW_CHAT = 32896;

inline constexpr std::size_t kChatEditMax = 250;
// The drop-down list holds an empty entry and then at most 63 sent lines, newest first.
inline constexpr std::size_t kChatHistoryMax = 63;

// The first bytes of `text` that fit in `limit`, without a trailing half of a double-byte character.
std::string_view ChatFit(std::string_view text, std::size_t limit = kChatEditMax);
// The edit line `edit` with as much of `text` after it as fits in 250 bytes.
std::string ChatAppend(std::string_view edit, std::string_view text);

// The keys of the chat bar's edit line that are not plain editing.
enum class ChatKey { kReturn, kEscape, kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kOther };
struct ChatKeyAction {
    enum Kind { kEdit, kSend, kBackToView, kViewCommand } kind = kEdit;
    // For kViewCommand: the terminal view's command (its scrolling, which goes on behind the bar).
    unsigned command = 0;
};
// What a key does in the edit line; kEdit leaves it to the edit line (any key with Alt among them).
ChatKeyAction ChatEditKey(ChatKey key, bool shift, bool ctrl, bool alt);

// Sends `edit` and a CR to `terminal` as typed text. False, with nothing sent, when there is no
// terminal or it runs a file transfer (the caller beeps). An off-line terminal reports that itself.
bool ChatSendToTerminal(CKvlDoc* terminal, std::string_view edit);

class CChatHistory {
  public:
    // Sent lines, newest first (the drop-down list's entries 1 to 63).
    const std::vector<std::string>& Entries() const { return m_entries; }
    // A line was sent: an equal entry goes, the oldest goes when the list is full, the line comes first.
    // An empty line leaves the list as it was.
    void Add(std::string_view line);
    // With `autoLoad`: History1, History2, ... until one is missing or empty, each cut to 250 bytes.
    void Load(CProfileApp& app, bool autoLoad);
    // Section Chat is deleted; with `autoLoad` the entries are written again as History1, History2, ...
    void Save(CProfileApp& app, bool autoLoad) const;

  private:
    std::vector<std::string> m_entries;
};
