/*
 * Fills combo boxes with faces, point sizes and character sets, presets them from a LogFont and
 * turns the choices back into one. The constructor does all the filling; from then on the combo
 * boxes hold the state, and GetLogFont builds its result from them and the untouched copy m_lf at
 * each call. UpdateSample draws with that same result, so the sample shows what a caller would
 * get. A caller runs DoModal and reads GetLogFont after IDOK.
 */
#include "gui/font_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "gui/qt_text.h"
#include "gui/screen_fonts.h"
#include "platform/codepage.h"

namespace {

// The class library's font dialog template.
constexpr unsigned kFontDialogTemplate = 1543;

// A label and its combo box share one help id: 1088 and 1136 both lead to 4500. The control ids
// must match the object names set in the constructor.
constexpr std::pair<unsigned, unsigned> kHelpIds[] = {
    {1088, 4500}, {1136, 4500}, {1090, 4501}, {1138, 4501}, {1092, 4502}, {1094, 4503}, {1140, 4503},
};

// One entry for each point size, both limits included: 20 - 3 + 1 = 18 entries, from 3 to 20.
constexpr auto kSizes = [] {
    std::array<int, kFontDialogMaxPoints - kFontDialogMinPoints + 1> sizes{};
    for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = kFontDialogMinPoints + static_cast<int>(i);
    return sizes;
}();

struct CharSetName {
    uint8_t charSet;
    const char* name;
};
constexpr CharSetName kCharSets[] = {{128, "日本語"}, {0, "欧文"}};

// a * b / c rounded to the nearest, halves away from zero, for a positive c. The product is 64
// bits wide so that it cannot overflow. For 13 pixels at 96 per inch: 13 * 72 = 936, plus 48 is
// 984, divided by 96 gives 10 points.
int MulDivRound(int a, int b, int c) {
    if (c == 0) return 0;
    long long v = static_cast<long long>(a) * b;
    return static_cast<int>(v >= 0 ? (v + c / 2) / c : (v - c / 2) / c);
}

// Fixed pitch as the views use it: every half-width character one cell. Faces with full-width
// characters twice as wide (the Japanese fixed faces) count, which the font database may not say.
bool IsFixedFace(const QString& family) {
    if (QFontDatabase::isFixedPitch(family)) return true;
    QFont font(family);
    font.setPixelSize(16);
    QFontMetrics m(font);
    int cell = m.horizontalAdvance(QLatin1Char('0'));
    // A zero width for '0' is refused, as a face that measures nothing would otherwise pass with
    // all widths equal.
    return cell > 0 && m.horizontalAdvance(QLatin1Char('i')) == cell &&
           m.horizontalAdvance(QLatin1Char('W')) == cell && m.horizontalAdvance(QLatin1Char('m')) == cell;
}

// A face the settings can hold: its code page 932 name comes back as the same face, in 31 bytes.
bool IsStorableFace(const QString& family) {
    bool lossless = true;
    std::string cp932 = platform::codepage::FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(family.utf16()), family.size()), &lossless);
    // Full-width characters take two bytes in code page 932: a name of 15 of them fits in 30
    // bytes, one of 16 needs 32 and is left out.
    return lossless && !cp932.empty() && cp932.size() <= kMaxFaceNameBytes;
}

std::string ToCp932(const QString& text) {
    return platform::codepage::FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

}  // namespace

// The forced flags are added to the caller's and show up in Flags(); only CF_FIXEDPITCHONLY
// changes the list here. A resolution of zero or less is replaced by the screen's.
CMyFontDialog::CMyFontDialog(unsigned flags, const LogFont& lf, QWidget* parent, int pixelsPerInchY)
    : CMyHelpDialog(kFontDialogTemplate, parent),
      m_nFlags(flags | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | CF_FORCEFONTEXIST | CF_NOVERTFONTS),
      m_lf(lf),
      m_nPixelsPerInchY(pixelsPerInchY > 0 ? pixelsPerInchY : ScreenDpiY()) {
    setWindowTitle(QStringLiteral("フォント"));
    m_faceLabel = new QLabel(QStringLiteral("フォント名(&F):"), this);
    m_faceLabel->setObjectName(QStringLiteral("1088"));
    m_face = new QComboBox(this);
    m_face->setObjectName(QStringLiteral("1136"));
    m_faceLabel->setBuddy(m_face);
    m_sizeLabel = new QLabel(QStringLiteral("サイズ(&S):"), this);
    m_sizeLabel->setObjectName(QStringLiteral("1090"));
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("1138"));
    m_sizeLabel->setBuddy(m_size);
    auto* sampleBox = new QGroupBox(QStringLiteral("サンプル"), this);
    sampleBox->setObjectName(QStringLiteral("1092"));
    m_sample = new QLabel(QStringLiteral("AaBbYyZz あア亜"), sampleBox);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setMinimumSize(220, 60);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->addWidget(m_sample);
    m_charSetLabel = new QLabel(QStringLiteral("文字セット(&R):"), this);
    m_charSetLabel->setObjectName(QStringLiteral("1094"));
    m_charSet = new QComboBox(this);
    m_charSet->setObjectName(QStringLiteral("1140"));
    m_charSetLabel->setBuddy(m_charSet);

    bool fixedOnly = (m_nFlags & CF_FIXEDPITCHONLY) != 0;
    for (const QString& family : QFontDatabase::families()) {
        if (family.startsWith(QLatin1Char('@'))) continue;  // vertical faces
        if (QFontDatabase::isPrivateFamily(family) || !IsStorableFace(family)) continue;
        // Last of the tests, since it may have to build the font and measure it.
        if (fixedOnly && !IsFixedFace(family)) continue;
        m_face->addItem(family);
    }
    // The points are also the item's data, which the preset below searches and GetLogFont reads.
    for (int points : kSizes) m_size->addItem(QString::number(points), points);
    for (const CharSetName& c : kCharSets) m_charSet->addItem(QString::fromUtf8(c.name), c.charSet);
    // A character set outside the two named ones is offered as its number, so that it can be
    // preset and comes back unchanged when the user leaves it alone.
    if (m_charSet->findData(m_lf.lfCharSet) < 0)
        m_charSet->addItem(QString::number(m_lf.lfCharSet), m_lf.lfCharSet);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_faceLabel, 0, 0);
    grid->addWidget(m_face, 1, 0);
    grid->addWidget(m_sizeLabel, 0, 1);
    grid->addWidget(m_size, 1, 1);
    grid->addWidget(sampleBox, 2, 0, 1, 2);
    grid->addWidget(m_charSetLabel, 3, 0);
    grid->addWidget(m_charSet, 4, 0);
    grid->addWidget(buttons, 5, 0, 1, 2);

    // Started from the LOGFONT: a stored Windows face shows as the face that draws it.
    bool fixed = (m_lf.lfPitchAndFamily & 3) == kFixedPitch || fixedOnly;
    int face = m_face->findText(ResolveFaceName(m_lf.lfFaceName, fixed), Qt::MatchFixedString);
    // A face not in the list gives -1 and falls back to the first one. With an empty list nothing
    // is selected, and GetLogFont keeps the stored face.
    m_face->setCurrentIndex(std::max(0, face));
    // The sign of the height is dropped: -16 and 16 at 96 pixels per inch both give 12 points, as
    // does a height of 0.
    int points = m_lf.lfHeight == 0 ? 12 : MulDivRound(std::abs(m_lf.lfHeight), 72, m_nPixelsPerInchY);
    // Kept within the offered sizes so that findData finds an entry: a height of -40 at 96 pixels
    // per inch is 30 points and becomes 20.
    points = std::clamp(points, kFontDialogMinPoints, kFontDialogMaxPoints);
    m_size->setCurrentIndex(m_size->findData(points));
    m_charSet->setCurrentIndex(m_charSet->findData(m_lf.lfCharSet));

    // Connected after the presets, so that filling the boxes does not redraw the sample; the call
    // below draws it once.
    connect(m_face, &QComboBox::currentIndexChanged, this, &CMyFontDialog::UpdateSample);
    connect(m_size, &QComboBox::currentIndexChanged, this, &CMyFontDialog::UpdateSample);
    UpdateSample();
}

int CMyFontDialog::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

LogFont CMyFontDialog::GetLogFont() const {
    // Fields the dialog has no control for keep the values of the LOGFONT given.
    LogFont lf = m_lf;
    if (m_face->currentIndex() >= 0) {
        QString family = m_face->currentText();
        lf.lfFaceName = ToCp932(family);
        // Keep the family bits; the pitch is the chosen face's.
        lf.lfPitchAndFamily = static_cast<uint8_t>((lf.lfPitchAndFamily & ~3u) |
                                                   (IsFixedFace(family) ? kFixedPitch : kVariablePitch));
    }
    // A negative LOGFONT height is the character height without internal leading: 12 points at 96
    // pixels per inch give -16. The width of 0 leaves the proportions to the face.
    lf.lfHeight = -MulDivRound(m_size->currentData().toInt(), m_nPixelsPerInchY, 72);
    lf.lfWidth = 0;
    lf.lfCharSet = static_cast<uint8_t>(m_charSet->currentData().toInt());
    return lf;
}

QStringList CMyFontDialog::Faces() const {
    QStringList faces;
    for (int i = 0; i < m_face->count(); ++i) faces << m_face->itemText(i);
    return faces;
}

std::span<const int> CMyFontDialog::Sizes() const {
    return kSizes;
}

std::span<const std::pair<unsigned, unsigned>> CMyFontDialog::GetHelpIds() const {
    return kHelpIds;
}

void CMyFontDialog::UpdateSample() {
    LogFont lf = GetLogFont();
    m_sample->setFont(QFontFromLogFont(lf, this));
}
