// The one font dialog of the program: faces that exist (fixed-pitch ones only when asked), no vertical
// faces, sizes of screen-sized text (3 to 20 points) and the character set, chosen on a stored LOGFONT.
#pragma once

#include <QStringList>
#include <span>
#include <utility>

#include "base/log_font.h"
#include "gui/my_dialog.h"

class QComboBox;
class QLabel;

// The font-dialog flags the callers combine, with the values the stored dialogs know.
inline constexpr unsigned CF_SCREENFONTS = 0x00000001;
inline constexpr unsigned CF_INITTOLOGFONTSTRUCT = 0x00000040;
inline constexpr unsigned CF_LIMITSIZE = 0x00002000;
inline constexpr unsigned CF_FIXEDPITCHONLY = 0x00004000;
inline constexpr unsigned CF_FORCEFONTEXIST = 0x00010000;
inline constexpr unsigned CF_NOVERTFONTS = 0x01000000;

inline constexpr int kFontDialogMinPoints = 3;
inline constexpr int kFontDialogMaxPoints = 20;

class CMyFontDialog : public CMyHelpDialog {
    Q_OBJECT

  public:
    // Dialog results as the callers test them.
    // Starts from `lf` (a copy); `pixelsPerInchY` converts between points and the LOGFONT's height.
    CMyFontDialog(unsigned flags, const LogFont& lf, QWidget* parent = nullptr, int pixelsPerInchY = 0);

    // IDOK or IDCANCEL.
    int DoModal();
    // The chosen font: the LOGFONT given, with the face, height, character set and pitch chosen.
    LogFont GetLogFont() const;
    unsigned Flags() const { return m_nFlags; }

    // The faces offered, in the list's order.
    QStringList Faces() const;
    // The sizes offered, in points.
    std::span<const int> Sizes() const;

    std::span<const std::pair<unsigned, unsigned>> GetHelpIds() const override;

  private:
    void UpdateSample();

    unsigned m_nFlags;
    LogFont m_lf;
    int m_nPixelsPerInchY;
    QLabel* m_faceLabel;
    QComboBox* m_face;
    QLabel* m_sizeLabel;
    QComboBox* m_size;
    QLabel* m_sample;
    QLabel* m_charSetLabel;
    QComboBox* m_charSet;
};
