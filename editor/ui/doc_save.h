// What the editor's document windows share of saving: the name to save under and the question before a
// changed document closes.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class CComDoc;
class QWidget;

// Where `doc` is to be saved: its own path, or, when a name is asked for or it has none, the name
// `prompt` gives (when set) or the save dialog over `parent` with `filter`; an untitled document is
// offered its title with `extension`. Nothing when the user gave no name.
std::optional<std::string> ChooseSavePath(const CComDoc& doc, bool askName,
                                          const std::function<std::optional<std::string>(std::string_view)>& prompt,
                                          QWidget* parent, std::string_view extension, const QString& filter);

// Before a changed document titled `title` closes: whether it may close (saved through `save` on Yes,
// left as it is on No; Cancel keeps it open).
bool SaveModifiedDocument(const CComDoc& doc, std::string_view title, const std::function<bool()>& save);
