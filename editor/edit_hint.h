// What an editor document tells its views after a change: the hint numbers and the record of
// HINT_EDIT_RECORD, which says which rows to repaint.
#pragma once

#include <cstdint>

#include "platform/document.h"

inline constexpr int EDITHINT_LAYOUT = 0;
inline constexpr int EDITHINT_ROWS = 1;
inline constexpr int EDITHINT_ROW_RELAYOUT = 2;
inline constexpr int EDITHINT_FROM_ROW = 3;
inline constexpr int EDITHINT_ROWS_BEFORE = 4;
inline constexpr int EDITHINT_ROWS_BEFORE2 = 5;
inline constexpr int EDITHINT_ROW_PLAIN = 6;

inline constexpr std::intptr_t HINT_EDIT_SETTINGS = 0;
inline constexpr std::intptr_t HINT_EDIT_RECORD = 1;
inline constexpr std::intptr_t HINT_EDIT_REWRAPPED = 2;
inline constexpr std::intptr_t HINT_EDIT_VIEW = 3;

// Made on the sender's stack and alive until UpdateAllViews returns.
class CEditHint : public platform::HintObject {
  public:
    CEditHint() = default;
    CEditHint(int32_t kind, int32_t column, int32_t row, int32_t rows)
        : m_nKind(kind), m_nColumn(column), m_nRow(row), m_nRows(rows) {}

    int32_t m_nKind = EDITHINT_LAYOUT;
    int32_t m_nColumn = 0;
    int32_t m_nRow = 0;
    int32_t m_nRows = 0;
};

// A view's own record for HINT_EDIT_VIEW: the view that must repaint itself.
class CViewHint : public platform::HintObject {
  public:
    explicit CViewHint(platform::View* view) : m_pView(view) {}
    platform::View* m_pView;
};
