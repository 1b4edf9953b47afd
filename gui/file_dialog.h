// The open and save boxes of the program: one file dialog for every document kind and for the other
// callers, in two styles. The old style (Settings UseCustomTemplate) lists the files sorted by date,
// newest first, or by name, as its box 102 says; the newer style keeps the toolkit's order. Both can
// switch to the default folder of the chosen document kind (box 548) and carry the choice whether the
// kind's external program is to be used (box 569).
//
// Names inside are code page 932; they are converted to the file system's names and to the toolkit's
// text at the edge, here.
#pragma once

#include <QFileDialog>
#include <array>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QSortFilterProxyModel;

// The flags of an open or save box, as the callers pass them.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_ALLOWMULTISELECT = 0x200;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

// Settings OpenFileSort: the old-style list is sorted by date.
extern bool g_bSortByDate;

// One entry of a filter list: its name as shown and its patterns ("*.LZH;*.ZIP").
struct FileFilter {
    std::string name;
    std::string pattern;
    bool operator==(const FileFilter&) const = default;
};
// A filter string in the class library's form, "name|pattern|name|pattern||"; a name without a pattern
// ends the list.
std::vector<FileFilter> ParseFilterString(std::string_view filter);
// The filter as the toolkit reads it: the name without its own "(...)" part, then the patterns in
// parentheses, separated by blanks.
QString ToQtNameFilter(const FileFilter& filter);

class CMySortFileDialog : public QFileDialog {
    Q_OBJECT

  public:
    // flags as OFN_...; filters in list order (the box shows the first unless told otherwise).
    CMySortFileDialog(unsigned flags, bool open, std::string_view defaultExtension, std::string_view fileName,
                      std::vector<FileFilter> filters, QWidget* parent, bool oldStyle);
    ~CMySortFileDialog() override;

    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    // Runs the box; IDOK or IDCANCEL.
    int DoModal();

    // The chosen path (code page 932), and every chosen path of a box with several.
    std::string GetPathName() const;
    std::vector<std::string> GetPathNames() const;
    // 1-based index of the filter in use.
    int FilterIndex() const;

    // Before DoModal.
    int m_nFilterIndex = 1;
    std::string m_strInitialDir;

    bool m_bOldStyle;
    bool m_bOpen;
    // 0 a save or plain box, 1 an open box of one kind prepared by its caller, 2 an open box over every
    // document kind.
    int m_nDialogMode = 0;
    // Per filter: the kind's folder followed by "/*", empty for none.
    std::array<std::string, 5> m_aTypeFolderMask;
    // Per filter: whether box 569 is ticked for it; after OK entry 0 holds the box's state.
    std::array<int, 5> m_aUseTool{};
    int m_nCurrentType = 0;
    bool m_bSwitchingFolder = false;

    // The list view's proxy of the old style (null in the newer style), for tests.
    QSortFilterProxyModel* SortProxy() const { return m_proxy; }
    QCheckBox* ControlBox(int id) const;

  protected:
    void done(int result) override;

  private:
    void OnInitDialog();
    void OnTypeChange(int type);
    void OnFolderControlClicked(bool checked);
    void OnSortClicked(bool checked);
    // Changes to the folder of the kind's mask (box 548 on and a mask for the kind).
    void SwitchToTypeFolder(int type);
    bool HasTypeFolders() const;

    unsigned m_flags;
    std::vector<FileFilter> m_filters;
    QCheckBox* m_folderControl = nullptr;  // 548
    QCheckBox* m_useTool = nullptr;        // 569
    QCheckBox* m_sortByDate = nullptr;     // 102, old style only
    QSortFilterProxyModel* m_proxy = nullptr;
};
