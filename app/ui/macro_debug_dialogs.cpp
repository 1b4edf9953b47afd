/*
 * Puts two dialogs in front of one MacroDebugger: an editor for its break points and a window for
 * its watches. A list row is passed to the debugger as an index, so the rows must stay in the same
 * order as the debugger's own lists. The break point dialog changes its list itself after each
 * successful change. The watch window only tells the debugger, and its rows are rewritten by
 * Refill alone. Text is UTF-16 in the widgets and code page 932 on the debugger's side, converted
 * on each crossing.
 */
#include "app/ui/macro_debug_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/profile.h"
#include "base/program_services.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "platform/codepage.h"

namespace {

constexpr unsigned kPlacementWatch = 2149;

std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(text.toStdU16String());
}

QListWidget* NamedList(int id, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QLineEdit* NamedEdit(int id, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

}  // namespace

// ---- break points ------------------------------------------------------------------------------------

CBreakpointDlg::CBreakpointDlg(MacroDebugger& debugger, std::string file, QWidget* parent)
    : CMyDialog(kTemplate, parent), m_debugger(debugger), m_strFile(std::move(file)) {
    setWindowTitle(QStringLiteral("ブレークポイントの設定"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(NamedLabel(0, this, QStringLiteral("ファイル(&F):")), 0, 0);
    m_file = NamedEdit(IDC_FILE, this);
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(NamedLabel(0, this, QStringLiteral("行(&L):")), 1, 0);
    m_line = NamedEdit(IDC_LINE, this);
    grid->addWidget(m_line, 1, 1);
    layout->addLayout(grid);
    m_list = NamedList(IDC_LIST, this);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_add = NamedButton(IDC_ADD, QStringLiteral("追加(&A)"), this);
    m_delete = NamedButton(IDC_DELETE, QStringLiteral("削除(&D)"), this);
    QPushButton* close = NamedButton(IDOK, QStringLiteral("閉じる"), this);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(close, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    // textEdited fires for the user's typing only, not for setText, so showing a selected break
    // point does not count as an edit.
    connect(m_line, &QLineEdit::textEdited, this, [this] { OnLineEdited(); });
}

void CBreakpointDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    m_bFilling = true;
    m_list->clear();
    for (const CMacroBreakpoint& point : m_debugger.Breakpoints())
        m_list->addItem(ToQString(MacroDebugger::BreakpointText(point)));
    m_file->setText(ToQString(m_strFile));
    m_bFilling = false;
    // Selecting row 0 runs OnSelectionChanged at once, which writes that break point's line and
    // file into the edits and leaves only Delete enabled. The steps below put the file and the
    // buttons back; the line stays, so a first point with nLine 4 leaves "5" in the edit.
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    // Whatever the selection did, the dialog starts ready to add.
    m_bFilling = true;
    m_file->setText(ToQString(m_strFile));
    m_bFilling = false;
    m_add->setEnabled(true);
    m_delete->setEnabled(false);
}

void CBreakpointDlg::OnSelectionChanged() {
    const int row = m_list->currentRow();
    // clearSelection leaves the current row in place, so the row alone does not prove that
    // something is selected.
    const bool selected = row >= 0 && !m_list->selectedItems().isEmpty();
    // OnDelete removes the debugger's entry before the list's row, so a selection signal in
    // between can carry a row past the end, such as row 1 with one break point left.
    if (selected && static_cast<std::size_t>(row) < m_debugger.Breakpoints().size()) {
        const CMacroBreakpoint& point = m_debugger.Breakpoints()[static_cast<std::size_t>(row)];
        m_bFilling = true;
        // nLine counts from 0 and the edit from 1: nLine 9 is shown as "10".
        m_line->setText(QString::number(point.nLine + 1));
        m_file->setText(ToQString(point.strFile));
        m_bFilling = false;
    }
    m_delete->setEnabled(selected);
    m_add->setEnabled(!selected);
}

void CBreakpointDlg::OnLineEdited() {
    if (m_bFilling) return;
    // Typing a line turns from the selected point to a new one. The buttons are set explicitly as
    // well, since clearing an empty selection sends no signal.
    m_list->clearSelection();
    m_add->setEnabled(true);
    m_delete->setEnabled(false);
}

// The hook goes first, then the program's message box; with neither, the message is dropped.
void CBreakpointDlg::Message(unsigned id) {
    if (showMessage) {
        showMessage(id);
    } else if (ProgramServices* services = ProgramServices::Current()) {
        services->MessageBox(resources::LoadString(id), MessageButtons::kOk, MessageIcon::kExclamation);
    }
}

void CBreakpointDlg::OnAdd() {
    const int result = m_debugger.AddBreakpoint(ToCp932(m_file->text()), ToCp932(m_line->text()));
    // A result other than 0 is the string id of the message to show. 18260 sends the focus to the
    // line edit, another id to the file edit, and both edits keep their text for correction.
    if (result != 0) {
        Message(static_cast<unsigned>(result));
        (result == 18260 ? m_line : m_file)->setFocus();
        return;
    }
    // Takes the new point to be the last one, so AddBreakpoint has to append. If it inserted
    // elsewhere, this row would show the wrong point and later deletions would hit a different
    // one.
    m_list->addItem(ToQString(MacroDebugger::BreakpointText(m_debugger.Breakpoints().back())));
    m_list->clearSelection();
    // The file name stays, so that several lines of one macro can be added in a row.
    m_line->clear();
    m_add->setEnabled(true);
    m_delete->setEnabled(false);
}

void CBreakpointDlg::OnDelete() {
    const int row = m_list->currentRow();
    if (row < 0 || m_list->selectedItems().isEmpty()) return;
    m_debugger.DeleteBreakpoint(static_cast<std::size_t>(row));
    delete m_list->takeItem(row);
    if (row > 0) {
        m_list->setCurrentRow(row - 1);
    } else {
        m_list->clearSelection();
        m_line->setFocus();
    }
    // After a deletion the row above is selected, if there is one, and can be deleted next; after
    // row 0 the dialog is back to adding.
    m_delete->setEnabled(row > 0);
    m_add->setEnabled(row <= 0);
}

// ---- the watch window ----------------------------------------------------------------------------------

CWatchDlg::CWatchDlg(MacroDebugger& debugger, QWidget* parent) : CMyDialog(kTemplate, parent), m_debugger(debugger) {
    setWindowTitle(QStringLiteral("ウォッチ"));
    setModal(false);
    // Closing destroys the window, so a pointer kept to it is dead afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_name = NamedEdit(IDC_NAME, this);
    // QLineEdit also cuts text given to setText, so the limit holds for AddName as well as for
    // typing.
    m_name->setMaxLength(static_cast<int>(macro::MacroContext::kWatchNameMax));
    row->addWidget(m_name);
    QPushButton* add = NamedButton(IDC_ADD, QStringLiteral("追加(&A)"), this);
    // Return in the name adds it, once: the edit leaves the key to the dialog's default button.
    add->setDefault(true);
    row->addWidget(add);
    layout->addLayout(row);
    m_list = NamedList(IDC_LIST, this);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_delete = NamedButton(IDC_DELETE, QStringLiteral("削除(&D)"), this);
    QPushButton* closeButton = NamedButton(IDC_CLOSE, QStringLiteral("閉じる"), this);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
}

CWatchDlg::~CWatchDlg() = default;

void CWatchDlg::OnInitDialog() {
    CMyDialog::OnInitDialog();
    WidgetPlacement placement(*this);
    RestoreWindowPlacement(placement, kPlacementWatch, false);
    Refill(m_debugger.WatchLines());
}

// QDialog's accept and reject both end in done. The placement is saved before the base call, while
// the window is still up.
void CWatchDlg::done(int result) {
    WidgetPlacement placement(*this);
    SaveWindowPlacement(kPlacementWatch, false, placement);
    CMyDialog::done(result);
}

// Keeps the selection by row number, not by text: with row 3 selected and only three new lines,
// nothing is selected afterwards. Updates are off meanwhile, so the emptied list is not painted.
void CWatchDlg::Refill(const std::vector<std::string>& lines) {
    const int selected = m_list->currentRow();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const std::string& line : lines) m_list->addItem(ToQString(line));
    if (selected >= 0 && selected < m_list->count()) m_list->setCurrentRow(selected);
    m_list->setUpdatesEnabled(true);
}

std::vector<std::string> CWatchDlg::Lines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < m_list->count(); ++i) lines.push_back(ToCp932(m_list->item(i)->text()));
    return lines;
}

// Replaces whatever was being typed in the edit.
void CWatchDlg::AddName(const std::string& name) {
    m_name->setText(ToQString(name));
    OnAdd();
}

void CWatchDlg::OnAdd() {
    const std::string name = ToCp932(m_name->text());
    if (name.empty()) return;
    // No row is added here; the new line appears with the next Refill.
    m_debugger.AddWatch(name);
    m_name->clear();
    m_name->setFocus();
}

void CWatchDlg::OnDelete() {
    const int row = m_list->currentRow();
    if (row < 0) return;
    m_debugger.DeleteWatch(static_cast<std::size_t>(row));
    // row - 1 is a valid row whether or not the list has been refilled by now: after deleting row
    // 2 of 3, row 1 exists in both lists.
    if (row > 0) {
        m_list->setCurrentRow(row - 1);
    } else {
        m_name->setFocus();
    }
}
