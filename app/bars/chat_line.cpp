/*
 * Supplies the text handling, key rules and history behind a chat input line. ChatFit enforces the
 * byte limit for the composed line and for the entries read from the profile, while the history's
 * Add stores a line as it comes. The history lives in memory newest first and reaches the profile
 * only through Load and Save, which number the entries from 1.
 */
#include "app/bars/chat_line.h"

#include <algorithm>

#include "base/profile.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"

namespace {

constexpr std::string_view kSection = "Chat";

std::string HistoryName(std::size_t n) {
    return "History" + std::to_string(n);
}

}  // namespace

// Steps from the start, one character at a time, because a byte alone does not show whether it is
// the second half of a character. With 249 single bytes and then a double-byte character, 249 + 2
// exceeds 250 and the result is 249 bytes. The result is a view into text and must not outlive it.
std::string_view ChatFit(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = platform::codepage::CharLength(text, end);
        if (end + length > limit) break;
        end += length;
    }
    return text.substr(0, end);
}

std::string ChatAppend(std::string_view edit, std::string_view text) {
    std::string line(ChatFit(edit));
    // The subtraction cannot wrap, since the line above has already cut line to kChatEditMax.
    // After 248 bytes, only the first of two double-byte characters is added.
    line += ChatFit(text, kChatEditMax - line.size());
    return line;
}

bool ChatSendToTerminal(CKvlDoc* terminal, std::string_view edit) {
    if (terminal == nullptr || terminal->Line().m_line.bTransfer) return false;
    std::string line(edit);
    // An empty edit line still sends the CR alone.
    line.push_back('\r');
    terminal->Line().SendData(line.data(), static_cast<int>(line.size()), false);
    return true;
}

// The modifier rule differs by key: the arrows scroll the view only with Shift, the page keys
// unless Ctrl is held, Home and End only with Ctrl. Other combinations stay with the edit line.
ChatKeyAction ChatEditKey(ChatKey key, bool shift, bool ctrl, bool alt) {
    // The view's commands: line up and down, page up and down, top and bottom of the back-scroll.
    constexpr unsigned kLineUp = 32821, kLineDown = 32778, kPageUp = 32775, kPageDown = 32776;
    constexpr unsigned kTop = 32779, kBottom = 32780;
    using A = ChatKeyAction;
    if (alt) return {};
    switch (key) {
        case ChatKey::kReturn:
            return ctrl ? A{} : A{A::kSend, 0};
        case ChatKey::kEscape:
            return {A::kBackToView, 0};
        case ChatKey::kUp:
            return shift ? A{A::kViewCommand, kLineUp} : A{};
        case ChatKey::kDown:
            return shift ? A{A::kViewCommand, kLineDown} : A{};
        case ChatKey::kPageUp:
            return ctrl ? A{} : A{A::kViewCommand, kPageUp};
        case ChatKey::kPageDown:
            return ctrl ? A{} : A{A::kViewCommand, kPageDown};
        case ChatKey::kHome:
            return ctrl ? A{A::kViewCommand, kTop} : A{};
        case ChatKey::kEnd:
            return ctrl ? A{A::kViewCommand, kBottom} : A{};
        default:
            return {};
    }
}

void CChatHistory::Add(std::string_view line) {
    if (line.empty()) return;
    // Removal comes before the size check, so sending a known line again from a full list of 63
    // drops no other entry. The line must not be a view into a stored entry, because the removal
    // moves or destroys those strings before the copy is made.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), line), m_entries.end());
    if (m_entries.size() >= kChatHistoryMax) m_entries.resize(kChatHistoryMax - 1);
    m_entries.insert(m_entries.begin(), std::string(line));
}

void CChatHistory::Load(CProfileApp& app, bool autoLoad) {
    m_entries.clear();
    if (!autoLoad) return;
    for (std::size_t n = 1; n <= kChatHistoryMax; ++n) {
        const std::string entry = app.GetProfileString(kSection, HistoryName(n), "");
        if (entry.empty()) break;
        m_entries.emplace_back(ChatFit(entry));
    }
}

void CChatHistory::Save(CProfileApp& app, bool autoLoad) const {
    // Deleting first clears higher numbers left by a longer list: with 5 entries stored and 3 now,
    // Load would otherwise go on to History4 and History5.
    app.UserHive().DeleteKey(app.AppKeyPath() + "\\" + std::string(kSection));
    if (!autoLoad) return;
    for (std::size_t n = 1; n <= m_entries.size(); ++n) app.WriteProfileString(kSection, HistoryName(n), m_entries[n - 1]);
}
