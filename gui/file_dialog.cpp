/*
 * Reads filter strings and runs a Qt file dialog with extra boxes for the folder of each type, the
 * external tool and, in the old style, sorting by date. Callers construct the dialog, set its
 * public fields and call DoModal, where OnInitDialog applies those fields and the profile settings
 * before the box runs. While it is open, the click and filter handlers change folder, order and
 * boxes; done() stores the choices on OK only. The result getters then turn Qt's paths back into
 * the program's code page. Old-style dialogs share the sort choice through g_bSortByDate.
 */
#include "gui/file_dialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSortFilterProxyModel>
#include <algorithm>

#include "gui/qt_text.h"
#include "base/profile.h"
#include "base/strings.h"
#include "platform/fs.h"
#include "resources/string_table.h"

// Read from the profile when an old-style box opens, changed by each click on box 102 and written
// back on OK. Without a profile application it simply keeps its last value.
bool g_bSortByDate = false;

namespace {

constexpr char kSettings[] = "Settings";
constexpr unsigned kIdsOpenFileControlDir = 1683;
constexpr unsigned kIdsOpenFileSort = 2137;

QString NativeQString(std::string_view cp932) {
    return QString::fromStdString(platform::fs::ToNativePath(cp932));
}

std::string FromQtPath(const QString& path) {
    return platform::fs::FromNativePath(path.toStdString());
}

// The old style's list: folders first, then the files newest first when box 102 is ticked; files of
// the same age, and all of them otherwise, by name with letters compared without case.
class SortFileProxy : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    bool byDate = false;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files == nullptr) return QSortFilterProxyModel::lessThan(left, right);
        const QFileInfo l = files->fileInfo(left);
        const QFileInfo r = files->fileInfo(right);
        // Folders come first only because the sort is ascending; OnSortClicked asks for that
        // order.
        if (l.isDir() != r.isDir()) return l.isDir();
        if (byDate) {
            const QDateTime lt = l.lastModified(), rt = r.lastModified();
            // True puts the left file earlier, so the later time comes first; equal times fall
            // through to the name.
            if (lt != rt) return lt > rt;
        }
        return QString::compare(l.fileName(), r.fileName(), Qt::CaseInsensitive) < 0;
    }
};


}  // namespace

std::vector<FileFilter> ParseFilterString(std::string_view filter) {
    std::vector<FileFilter> out;
    std::size_t at = 0;
    while (at < filter.size()) {
        const std::size_t bar = filter.find('|', at);
        // Stops at an empty name or at a name without a bar. "A|*.a|B|*.b||" gives (A, *.a) and
        // (B, *.b): after the second pair the position is 12, where the last bar stands at once.
        if (bar == std::string_view::npos || bar == at) break;
        const std::size_t end = filter.find('|', bar + 1);
        FileFilter f;
        f.name = std::string(filter.substr(at, bar - at));
        f.pattern = std::string(filter.substr(bar + 1, end == std::string_view::npos ? end : end - bar - 1));
        if (f.pattern.empty()) break;
        out.push_back(std::move(f));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

QString ToQtNameFilter(const FileFilter& filter) {
    QString name = ToQString(filter.name).trimmed();
    if (name.endsWith(u')')) {
        // Only a closing "(...)" is cut, from the last opening parenthesis: "Archives (*.LZH)"
        // with "*.LZH;*.ZIP" becomes "Archives (*.LZH *.ZIP)".
        const qsizetype open = name.lastIndexOf(u'(');
        if (open >= 0) name = name.left(open).trimmed();
    }
    QStringList patterns = ToQString(filter.pattern).split(u';', Qt::SkipEmptyParts);
    for (QString& p : patterns) {
        p = p.trimmed();
        // "*.*" means every file; here it would hide the names without a dot.
        if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
    }
    return name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

CMySortFileDialog::CMySortFileDialog(unsigned flags, bool open, std::string_view defaultExtension,
                                     std::string_view fileName, std::vector<FileFilter> filters,
                                     QWidget* parent, bool oldStyle)
    : QFileDialog(parent),
      m_bOldStyle(oldStyle),
      m_bOpen(open),
      m_flags(flags),
      m_filters(std::move(filters)) {
    // The proxy model and the row added to layout() below need Qt's own widgets, which a native
    // dialog does not offer, so this comes first.
    setOption(QFileDialog::DontUseNativeDialog, true);
    if (m_bOldStyle) {
        m_proxy = new SortFileProxy(this);
        setProxyModel(m_proxy);
    }
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (!open) {
        setFileMode(QFileDialog::AnyFile);
    } else if (flags & OFN_ALLOWMULTISELECT) {
        setFileMode(QFileDialog::ExistingFiles);
    } else if (flags & OFN_FILEMUSTEXIST) {
        setFileMode(QFileDialog::ExistingFile);
    } else {
        setFileMode(QFileDialog::AnyFile);
    }
    setOption(QFileDialog::DontConfirmOverwrite, (flags & OFN_OVERWRITEPROMPT) == 0);
    setViewMode(QFileDialog::List);
    if (!defaultExtension.empty()) {
        if (defaultExtension.front() == '.') defaultExtension.remove_prefix(1);
        setDefaultSuffix(ToQString(defaultExtension));
    }
    QStringList names;
    for (const FileFilter& f : m_filters) names << ToQtNameFilter(f);
    if (!names.isEmpty()) setNameFilters(names);
    if (!fileName.empty()) selectFile(NativeQString(fileName));
    if (m_bOldStyle && (flags & OFN_ALLOWMULTISELECT))
        setLabelText(QFileDialog::FileName, QString::fromUtf8("ファイル名[複数選択可](&N):"));

    m_folderControl = new QCheckBox(
        m_bOldStyle ? QString::fromUtf8("ディレクトリ制御(&C)") : QString::fromUtf8("フォルダ制御(&C)"),
        this);
    m_folderControl->setObjectName(QStringLiteral("548"));
    m_useTool = new QCheckBox(QString::fromUtf8("外部ツール使用(&U)"), this);
    m_useTool->setObjectName(QStringLiteral("569"));
    auto* row = new QHBoxLayout;
    row->addWidget(m_folderControl);
    row->addWidget(m_useTool);
    if (m_bOldStyle) {
        m_sortByDate = new QCheckBox(QString::fromUtf8("日付順ソート(&S)"), this);
        m_sortByDate->setObjectName(QStringLiteral("102"));
        row->addWidget(m_sortByDate);
        // clicked, unlike toggled, does not fire for setChecked, so filling in the boxes from code
        // does not run the handlers.
        connect(m_sortByDate, &QCheckBox::clicked, this, [this](bool on) { OnSortClicked(on); });
    }
    row->addStretch(1);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addLayout(row, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (layout()) {
        layout()->addItem(row);
    }
    connect(this, &QFileDialog::filterSelected, this,
            [this](const QString& filter) { OnTypeChange(static_cast<int>(nameFilters().indexOf(filter))); });
    connect(m_folderControl, &QCheckBox::clicked, this, [this](bool on) { OnFolderControlClicked(on); });
}

CMySortFileDialog::~CMySortFileDialog() = default;

// Box 102 exists only in the old style; asking for it in the newer one gives null.
QCheckBox* CMySortFileDialog::ControlBox(int id) const {
    switch (id) {
        case 548:
            return m_folderControl;
        case 569:
            return m_useTool;
        case 102:
            return m_sortByDate;
        default:
            return nullptr;
    }
}

bool CMySortFileDialog::HasTypeFolders() const {
    return std::any_of(m_aTypeFolderMask.begin(), m_aTypeFolderMask.end(),
                       [](const std::string& m) { return !m.empty(); });
}

int CMySortFileDialog::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CMySortFileDialog::OnInitDialog() {
    CProfileApp* app = CProfileApp::Current();
    const QStringList names = nameFilters();
    // The index counts from 1, and one out of range falls back to 1: with three filters, 0 and 4
    // both select the first. The type set below counts from 0.
    if (m_nFilterIndex < 1 || m_nFilterIndex > names.size()) m_nFilterIndex = 1;
    if (!names.isEmpty()) selectNameFilter(names[m_nFilterIndex - 1]);
    m_nCurrentType = m_nFilterIndex - 1;
    if (!m_strInitialDir.empty()) setDirectory(NativeQString(m_strInitialDir));

    const bool typeFolders = m_bOpen && HasTypeFolders();
    m_folderControl->setChecked(app ? GetProfileIntById(*app, kSettings, kIdsOpenFileControlDir, 1) != 0
                                    : true);
    // Following the type's folder needs an open box and at least one mask; otherwise the box shows
    // its stored state but cannot be changed.
    m_folderControl->setEnabled(typeFolders);
    if (m_bOldStyle) {
        if (app) g_bSortByDate = GetProfileIntById(*app, kSettings, kIdsOpenFileSort, 0) != 0;
        m_sortByDate->setChecked(g_bSortByDate);
        OnSortClicked(g_bSortByDate);
    }
    // Comes after the initial directory, so the type's folder wins over it.
    if (m_folderControl->isChecked() && typeFolders) SwitchToTypeFolder(m_nCurrentType);
    if (m_nDialogMode == 1) {
        m_useTool->setEnabled(true);
        m_useTool->setChecked(m_aUseTool[0] != 0);
    } else if (m_nDialogMode == 2) {
        m_useTool->setEnabled(m_nCurrentType >= 1 && m_nCurrentType <= 3);
        // The array has entries for types 0 to 4, while only types 1 to 3 let the user change the
        // box.
        m_useTool->setChecked(m_nCurrentType >= 0 && m_nCurrentType < 5 && m_aUseTool[m_nCurrentType] != 0);
    } else {
        m_useTool->setEnabled(false);
    }
}

// Does nothing for a type without a mask, which includes a sixth or later filter, since the masks
// end at index 4; the dialog then stays in its folder.
void CMySortFileDialog::SwitchToTypeFolder(int type) {
    if (type < 0 || type >= static_cast<int>(m_aTypeFolderMask.size()) || m_aTypeFolderMask[type].empty())
        return;
    m_bSwitchingFolder = true;
    setDirectory(NativeQString(GetFolderPart(m_aTypeFolderMask[type])));
    m_bSwitchingFolder = false;
}

void CMySortFileDialog::OnTypeChange(int type) {
    if (type < 0) return;
    m_nCurrentType = type;
    if (m_folderControl->isChecked()) SwitchToTypeFolder(type);
    if (m_nDialogMode == 2) {
        m_useTool->setChecked(type < 5 && m_aUseTool[type] != 0);
        m_useTool->setEnabled(type >= 1 && type <= 3);
    }
}

void CMySortFileDialog::OnFolderControlClicked(bool checked) {
    if (checked) SwitchToTypeFolder(FilterIndex() - 1);
}

void CMySortFileDialog::OnSortClicked(bool checked) {
    g_bSortByDate = checked;
    // The cast holds because the constructor puts nothing but a SortFileProxy here. In the newer
    // style the pointer is null and only the shared flag changes.
    if (auto* proxy = static_cast<SortFileProxy*>(m_proxy)) {
        proxy->byDate = checked;
        // The proxy cannot see byDate change, so its old order is thrown away before sorting
        // again.
        proxy->invalidate();
        proxy->sort(0, Qt::AscendingOrder);
    }
}

void CMySortFileDialog::done(int result) {
    // A cancelled box writes nothing to the profile and leaves m_aUseTool as it was. The boxes are
    // read before the base class finishes the dialog.
    if (result == QDialog::Accepted) {
        CProfileApp* app = CProfileApp::Current();
        if (m_bOldStyle && app)
            WriteProfileBoolById(*app, kSettings, kIdsOpenFileSort, g_bSortByDate ? 1 : 0);
        if (!m_bSwitchingFolder && m_bOpen) {
            if (HasTypeFolders() && app)
                WriteProfileBoolById(*app, kSettings, kIdsOpenFileControlDir,
                                     m_folderControl->isChecked() ? 1 : 0);
            // Entry 0 takes the result whatever type is chosen, so the caller reads it there and
            // not under the type's index.
            m_aUseTool[0] = m_useTool->isChecked() ? 1 : 0;
        }
    }
    QFileDialog::done(result);
}

std::string CMySortFileDialog::GetPathName() const {
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : FromQtPath(files.front());
}

std::vector<std::string> CMySortFileDialog::GetPathNames() const {
    std::vector<std::string> out;
    for (const QString& f : selectedFiles()) out.push_back(FromQtPath(f));
    return out;
}

// An unknown filter counts as the first, so the result is at least 1; OnFolderControlClicked
// subtracts 1 to get the type.
int CMySortFileDialog::FilterIndex() const {
    const qsizetype i = nameFilters().indexOf(selectedNameFilter());
    return i < 0 ? 1 : static_cast<int>(i) + 1;
}
