#include "app/ui/function_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/bars/function_key_table.h"
#include "gui/qt_text.h"

namespace {

// The gap between two groups of keys, in multiples of the layout's spacing.
constexpr int kGroupGap = 3;

QPushButton* MakeButton(QWidget* parent, const QString& text, const QString& name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The keys act for the window behind them: a click must not take the keyboard away from it, nor
    // may Enter press a key as a dialog's default button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setDefault(false);
    // The keys share what width the window has: a narrow window makes them narrow, it is not held wide.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setMinimumWidth(8);
    return button;
}

}  // namespace

CFunctionBar::CFunctionBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("FunctionBar"));
    setWindowTitle(ToQString(platform::codepage::FromUtf8("ﾌｧﾝｸｼｮﾝ ｷｰ")));
    setAccessibleName(windowTitle());
    setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    setFloatable(false);
}

void CFunctionBar::SetFaceAndSize(std::string face, int points) {
    m_strFace = std::move(face);
    m_nPoints = points;
}

bool CFunctionBar::Create(bool groupsOfFive) {
    clear();
    delete m_pButtons;
    m_keys.fill(nullptr);
    m_bGroupsOfFive = groupsOfFive;
    QFont font(ToQString(m_strFace));
    if (m_nPoints > 0) font.setPointSize(m_nPoints);
    m_pButtons = new QWidget(this);
    m_pButtons->setFont(font);
    m_pButtons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(m_pButtons);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    const QString up = QString(QChar(0x2191));
    for (int n = 0; n < 2; ++n) {
        m_shift[static_cast<std::size_t>(n)] =
            MakeButton(m_pButtons, up, QStringLiteral("Shift%1").arg(n + 1));
        m_shift[static_cast<std::size_t>(n)]->setCheckable(true);
        // Narrow and of one width: the keys between them take what is left.
        m_shift[static_cast<std::size_t>(n)]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_shift[static_cast<std::size_t>(n)]->setFixedWidth(QFontMetrics(font).height() * 2);
        m_shift[static_cast<std::size_t>(n)]->setAccessibleName(QStringLiteral("Shift"));
        const unsigned id = n == 0 ? IDC_FKEY_SHIFT1 : IDC_FKEY_SHIFT2;
        connect(m_shift[static_cast<std::size_t>(n)], &QPushButton::clicked, this, [this, id] {
            if (onCommand) onCommand(id);
        });
    }
    const int keys = groupsOfFive ? 15 : 12;
    const int group = groupsOfFive ? 5 : 4;
    row->addWidget(m_shift[0]);
    for (int key = 0; key < keys; ++key) {
        if (key % group == 0) row->addSpacing(row->spacing() * kGroupGap);
        QPushButton* button = MakeButton(m_pButtons, QStringLiteral("F%1").arg(key + 1),
                                         QStringLiteral("F%1").arg(key + 1));
        const unsigned id = ID_FKEY_F1 + static_cast<unsigned>(key);
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (onCommand) onCommand(id);
        });
        m_keys[static_cast<std::size_t>(key)] = button;
        row->addWidget(button, 1);
    }
    row->addSpacing(row->spacing() * kGroupGap);
    row->addWidget(m_shift[1]);
    addWidget(m_pButtons);
    return true;
}

QPushButton* CFunctionBar::KeyButton(int key) const {
    return key >= 0 && key < 15 ? m_keys[static_cast<std::size_t>(key)] : nullptr;
}

void CFunctionBar::SetKeyState(int key, const QString& caption, bool enabled) {
    QPushButton* button = KeyButton(key);
    if (button == nullptr) return;
    if (button->text() != caption) button->setText(caption);
    if (button->isEnabled() != enabled) button->setEnabled(enabled);
}

void CFunctionBar::SetShiftShown(bool shown) {
    for (QPushButton* button : m_shift)
        if (button && button->isChecked() != shown) button->setChecked(shown);
}
