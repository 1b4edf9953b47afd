// Find and replace in an editor view: the hits of the document's search become the selection, and the
// replacements go through the view's own insertion so that each is one undo action.
#include <string>
#include <string_view>

#include "base/find_state.h"
#include "base/mbcs.h"
#include "editor/com_view_state.h"

namespace {

// The bytes of one line between two offsets, as the selection's text.
std::string_view LineSpan(const CComDoc& doc, TextPos a, TextPos b) {
    const std::string& text = doc.Line(a.line).Text();
    return std::string_view(text).substr(static_cast<std::size_t>(a.offset),
                                         static_cast<std::size_t>(b.offset - a.offset));
}

}  // namespace

bool CComViewState::SelectionEquals(std::string_view text, bool matchCase) const {
    if (!m_bHasSelection || text.empty()) return false;
    ScreenPos start, end;
    GetSelection(start, end);
    const TextPos a = m_doc.PositionFromScreen(0, -1, start.column, start.row);
    const TextPos b = m_doc.PositionFromScreen(1, -1, end.column, end.row);
    if (a.line != b.line || b.offset - a.offset != static_cast<int32_t>(text.size())) return false;
    return IsSameText(LineSpan(m_doc, a, b), text, matchCase);
}

std::string CComViewState::GetSelectedText() const {
    if (!m_bHasSelection) return {};
    ScreenPos start, end;
    GetSelection(start, end);
    return m_doc.GetTextRange(start, end);
}

bool CComViewState::FindNext(std::string_view text, bool down, bool matchCase) {
    if (text.empty()) return false;
    const bool onHit = SelectionEquals(text, matchCase);
    return SelectHit(m_doc.FindInDocument(text, down, matchCase, onHit, onHit ? m_ptAnchor : m_ptCaret));
}

bool CComViewState::SelectHit(const std::optional<FindHit>& hit) {
    if (!hit) return false;
    SetCaret(hit->start);
    SetSelection(hit->start, hit->end);
    OnFound(hit->start.row);
    return true;
}

bool CComViewState::FindText(std::string_view text, bool down, bool matchCase) {
    g_strFindText = std::string(text);
    g_bFindDown = down;
    g_bFindMatchCase = matchCase;
    if (FindNext(text, down, matchCase)) return true;
    OnTextNotFound(text);
    return false;
}

bool CComViewState::EnsureSelectionIsHit(std::string_view text, bool down, bool matchCase) {
    if (!m_bHasSelection) FindNext(text, down, matchCase);
    if (SelectionEquals(text, matchCase)) return true;
    // A selection that is not a hit moves to the next hit, which the next replace replaces.
    if (!FindNext(text, down, matchCase)) OnTextNotFound(text);
    return false;
}

bool CComViewState::ReplaceText(std::string_view find, bool down, bool matchCase, std::string_view replacement) {
    g_strFindText = std::string(find);
    g_bFindDown = down;
    g_bFindMatchCase = matchCase;
    g_strReplaceText = std::string(replacement);
    if (find.empty() || !EnsureSelectionIsHit(find, down, matchCase)) return false;
    ScreenPos start, end;
    GetSelection(start, end);
    InsertText(replacement);
    if (down) {
        FindNext(find, down, matchCase);
    } else {
        // Upwards the search goes on before the replacement, never from inside it.
        SetCaret(start);
        SelectHit(m_doc.FindInDocument(find, false, matchCase, true, start));
    }
    OnReplaced();
    return true;
}

int CComViewState::ReplaceAll(std::string_view find, std::string_view replacement, bool matchCase) {
    g_strFindText = std::string(find);
    g_strReplaceText = std::string(replacement);
    g_bFindMatchCase = matchCase;
    g_bFindDown = true;
    if (find.empty()) return 0;
    if (m_bHasSelection) {
        ScreenPos start, end;
        GetSelection(start, end);
        DropSelection();
        SetCaret(start);
    } else {
        SetCaret({0, 0});
    }
    if (!EnsureSelectionIsHit(find, true, matchCase)) return 0;
    // The first replacement is the user's action; every later one belongs to it.
    const bool group = m_doc.GroupNext();
    int replaced = 0;
    do {
        InsertText(replacement);
        m_doc.SetGroupNext(true);
        ++replaced;
    } while (FindNext(find, true, matchCase));
    m_doc.SetGroupNext(group);
    OnReplaced();
    return replaced;
}
