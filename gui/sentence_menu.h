// The short phrases (sentences) of the Sentence menu: kept in section Sentence, shown one line each,
// at most twenty, with mnemonics unless the menu is a view's context menu.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CProfileApp;
class QMenu;

inline constexpr unsigned ID_SENTENCE_FIRST = 33792;
inline constexpr int kSentenceMenuMax = 20;

// Every CR and every LF becomes a blank.
std::string ToOneLine(std::string_view text);
// The menu entry of sentence `index` (from 0), code page 932.
std::string SentenceMenuText(std::string_view text, int index, bool contextMenu);

// Section Sentence: `Max`, then "Sentence%d" from 0.
std::vector<std::string> LoadSentences(CProfileApp& app);
// The section is deleted and written again with the sentences given.
void SaveSentences(CProfileApp& app, const std::vector<std::string>& sentences);

// The entries of commands ID_SENTENCE_FIRST .. +19 are taken out of the menu and put in again at the
// top: one greyed "(なし)" without sentences. Choosing entry i calls onSend(i).
void FillSentenceMenu(QMenu& menu, const std::vector<std::string>& sentences, bool contextMenu,
                      const std::function<void(int)>& onSend);
