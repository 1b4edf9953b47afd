// A recently used files list as the class library keeps it: the newest first, a fixed number of
// entries, stored as "File1", "File2", ... in one profile section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CProfileApp;

// A path shortened to at most `maxBytes` for a menu: the root, "...", and as many of its last folders as
// fit before the file name; the file name alone when even that is too long.
std::string AbbreviatePath(std::string_view path, int maxBytes);

class CRecentFileList {
  public:
    // `firstMenuNumber` is the number of the first entry in its menu; `maxDisplayChars` the length the
    // menu shortens names to.
    CRecentFileList(int firstMenuNumber, std::string section, std::string entryFormat, int size,
                    int maxDisplayChars);

    // Puts the path first; a path already listed moves up instead of appearing twice.
    void Add(std::string_view path);
    void Remove(int index);
    int GetSize() const { return static_cast<int>(m_arrNames.size()); }
    // The entry, or empty.
    const std::string& operator[](int index) const { return m_arrNames[static_cast<std::size_t>(index)]; }

    void ReadList(CProfileApp& app);
    // Empty entries are removed from the section.
    void WriteList(CProfileApp& app) const;

    // The entry's item in its menu: "&" and its number (the list's first number for entry 0, counted on
    // modulo 10), a blank and the shortened path, whose own "&" are doubled. Empty for an empty entry.
    std::string GetMenuText(int index) const;

    int FirstMenuNumber() const { return m_nStart; }
    int MaxDisplayChars() const { return m_nMaxDisplayLength; }
    const std::string& SectionName() const { return m_strSectionName; }

  private:
    std::string EntryName(int index) const;

    int m_nStart;
    std::string m_strSectionName;
    std::string m_strEntryFormat;  // "File%d"
    int m_nMaxDisplayLength;
    std::vector<std::string> m_arrNames;
};
