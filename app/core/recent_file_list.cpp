/*
 * Keeps recently used paths in a vector whose length is fixed at construction, with empty strings
 * as free slots. Add and Remove reorder it in place and preserve that length, which the loops and
 * index checks rely on. ReadList and WriteList carry the slots to and from the profile, so a
 * change is stored only once WriteList is called. GetMenuText shortens a path through
 * AbbreviatePath before it escapes it.
 */
#include "app/core/recent_file_list.h"

#include <algorithm>

#include "base/profile.h"

std::string AbbreviatePath(std::string_view path, int maxBytes) {
    const std::size_t limit = static_cast<std::size_t>(std::max(maxBytes, 0));
    if (path.size() <= limit) return std::string(path);
    // '/' is never the second byte of a double-byte character, so cuts at it keep every character whole.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view root =
        !path.empty() && path.front() == '/' ? path.substr(0, 1) : std::string_view();
    const std::string_view rest = path.substr(root.size());
    constexpr std::string_view kEllipsis = ".../";
    // Cuts run from left to right, so the first tail that fits keeps the most folders.
    // "/home/user/logs/a.txt" with a limit of 16: "user/logs/a.txt" would need 1 + 4 + 15 = 20
    // bytes, "logs/a.txt" needs 15, giving "/.../logs/a.txt".
    for (std::size_t at = rest.find('/'); at != std::string_view::npos; at = rest.find('/', at + 1)) {
        const std::string_view tail = rest.substr(at + 1);
        if (root.size() + kEllipsis.size() + tail.size() <= limit)
            return std::string(root) + std::string(kEllipsis) + std::string(tail);
    }
    // The name is returned whole, even when it is longer than the limit.
    return std::string(name);
}

CRecentFileList::CRecentFileList(int firstMenuNumber, std::string section, std::string entryFormat, int size,
                                 int maxDisplayChars)
    : m_nStart(firstMenuNumber),
      m_strSectionName(std::move(section)),
      m_strEntryFormat(std::move(entryFormat)),
      m_nMaxDisplayLength(maxDisplayChars),
      m_arrNames(static_cast<std::size_t>(std::max(size, 0))) {}

std::string CRecentFileList::EntryName(int index) const {
    std::string name = m_strEntryFormat;
    std::size_t pos = name.find("%d");
    // Slots count from 0, stored names from 1: index 0 with "File%d" gives "File1".
    if (pos != std::string::npos) name.replace(pos, 2, std::to_string(index + 1));
    return name;
}

void CRecentFileList::Add(std::string_view path) {
    if (path.empty() || m_arrNames.empty()) return;
    // Paths name files exactly on this system: no case folding.
    auto it = std::find(m_arrNames.begin(), m_arrNames.end(), path);
    // A new path takes over the last slot, so a full list loses its oldest entry.
    if (it == m_arrNames.end()) it = m_arrNames.end() - 1;
    // Brings the chosen slot to the front and moves those before it down by one: A B C D with C
    // chosen becomes C A B D.
    std::rotate(m_arrNames.begin(), it, it + 1);
    m_arrNames.front() = std::string(path);
}

void CRecentFileList::Remove(int index) {
    if (index < 0 || index >= GetSize()) return;
    m_arrNames.erase(m_arrNames.begin() + index);
    // Refills the end so that the list keeps its length.
    m_arrNames.emplace_back();
}

void CRecentFileList::ReadList(CProfileApp& app) {
    for (int i = 0; i < GetSize(); ++i)
        m_arrNames[i] = app.GetProfileString(m_strSectionName, EntryName(i), "");
}

void CRecentFileList::WriteList(CProfileApp& app) const {
    platform::RegKey key = app.GetSectionKey(m_strSectionName);
    for (int i = 0; i < GetSize(); ++i) {
        if (m_arrNames[i].empty()) {
            // Without this, a value from an earlier, longer list would come back at the next
            // ReadList.
            key.DeleteValue(EntryName(i));
        } else {
            WriteKeyString(key, EntryName(i), m_arrNames[i]);
        }
    }
    key.Close();
}

std::string CRecentFileList::GetMenuText(int index) const {
    if (index < 0 || index >= GetSize() || m_arrNames[static_cast<std::size_t>(index)].empty()) return {};
    const std::string shown =
        AbbreviatePath(m_arrNames[static_cast<std::size_t>(index)], m_nMaxDisplayLength);
    // With a first number of 1, index 9 gives 10 % 10 and so the key "&0".
    std::string text = "&" + std::to_string((m_nStart + index) % 10) + " ";
    for (char c : shown) {
        if (c == '&') text += '&';
        text += c;
    }
    return text;
}
