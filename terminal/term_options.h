// The exchange between the tool bars' terminal lists (emulation, kanji code, download and upload
// protocol) and the active terminal: the bar asks for the four values before it shows them, and hands a
// list's selection back when the list loses the focus (CKvlDoc::OnGetTermOptions, OnSetTermOptions).
#pragma once

// The notification codes the tool bar sends its owner with the record below.
inline constexpr int NM_GETTERMOPTIONS = 1001;
inline constexpr int NM_SETTERMOPTIONS = 1002;

// A protocol is given as its list item: 0 "未設定" (PROT_ASK), item i + 1 protocol index i.
struct NMTERMOPTIONS {
    // -1: no value (the terminal leaves the list as it is, or the bar leaves the setting).
    int nEmulation = -1;
    int nKanjiCode = -1;
    int nDownload = -1;
    int nUpload = -1;
};
