/*
 * Keeps the user's phrases in the profile and turns them into menu entries. LoadSentences and
 * SaveSentences move the whole list between the section and a vector; FillSentenceMenu rebuilds
 * the menu's block of entries from such a list, with SentenceMenuText flattening, shortening and
 * numbering each label. A chosen entry reports only its index, so the shortening never reaches the
 * stored text.
 */
#include "gui/sentence_menu.h"

#include <QAction>
#include <QMenu>

#include "gui/qt_text.h"
#include "base/profile.h"
#include "platform/registry.h"

namespace {

constexpr std::string_view kSection = "Sentence";
constexpr unsigned kIdsNone = 16650;
// A longer entry is cut here, never inside a double-byte character.
constexpr std::size_t kMenuTextBytes = 40;

}  // namespace

std::string ToOneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

std::string SentenceMenuText(std::string_view text, int index, bool contextMenu) {
    std::string line = ToOneLine(text);
    if (line.size() > kMenuTextBytes) {
        std::size_t cut = 0;
        while (cut < line.size()) {
            // Steps by whole characters: after 39 single bytes a double-byte one would end at 41,
            // so the cut stays at 39.
            const std::size_t next = cut + platform::codepage::CharLength(line, cut);
            if (next > kMenuTextBytes) break;
            cut = next;
        }
        line.resize(cut);
        line += "...";
    }
    if (contextMenu) return line;
    std::string prefix = "&";
    // Indexes 0 to 8 get the keys 1 to 9, index 9 gets 0, and 10 to 19 get A to J.
    if (index < 9) {
        prefix += static_cast<char>('1' + index);
    } else if (index == 9) {
        prefix += '0';
    } else {
        prefix += static_cast<char>('A' + (index - 10));
    }
    return prefix + " " + line;
}

std::vector<std::string> LoadSentences(CProfileApp& app) {
    std::vector<std::string> sentences;
    const int count = app.GetProfileInt(kSection, "Max", 0);
    for (int i = 0; i < count; ++i)
        sentences.push_back(app.GetProfileString(kSection, "Sentence" + std::to_string(i), ""));
    return sentences;
}

void SaveSentences(CProfileApp& app, const std::vector<std::string>& sentences) {
    // Deleted first, since a shorter list would otherwise leave the old higher-numbered values
    // behind.
    app.UserHive().DeleteKey(app.AppKeyPath() + "\\" + std::string(kSection));
    platform::RegKey key = app.GetSectionKey(kSection);
    WriteKeyDword(key, "Max", static_cast<uint32_t>(sentences.size()));
    for (std::size_t i = 0; i < sentences.size(); ++i)
        WriteKeyString(key, "Sentence" + std::to_string(i), sentences[i]);
}

void FillSentenceMenu(QMenu& menu, const std::vector<std::string>& sentences, bool contextMenu,
                      const std::function<void(int)>& onSend) {
    for (QAction* action : menu.actions()) {
        bool ok = false;
        const unsigned id = action->data().toUInt(&ok);
        if (ok && id >= ID_SENTENCE_FIRST && id < ID_SENTENCE_FIRST + kSentenceMenuMax) {
            menu.removeAction(action);
            delete action;
        }
    }
    // Read after the removal, so it is the first action that is not a sentence; inserting each
    // entry before it keeps list order. In an empty menu it is null and the entries are appended.
    QAction* before = menu.actions().value(0, nullptr);
    if (sentences.empty()) {
        auto* none = new QAction(LoadQString(kIdsNone), &menu);
        // Carries the first sentence id, so the next fill removes it like an entry.
        none->setData(ID_SENTENCE_FIRST);
        none->setEnabled(false);
        menu.insertAction(before, none);
        return;
    }
    const int count = std::min(static_cast<int>(sentences.size()), kSentenceMenuMax);
    for (int i = 0; i < count; ++i) {
        auto* entry = new QAction(
            ToQString(SentenceMenuText(sentences[static_cast<std::size_t>(i)], i, contextMenu)), &menu);
        entry->setData(ID_SENTENCE_FIRST + static_cast<unsigned>(i));
        QObject::connect(entry, &QAction::triggered, &menu, [onSend, i] {
            if (onSend) onSend(i);
        });
        menu.insertAction(before, entry);
    }
}
