/*
 * Turns the argument vector into start-up flags and paths. ParseCommandLine passes the arguments
 * on in order, and m_nParseMode carries the effect of r or b over to the plain parameters after
 * it. So a name before /r is the document, while one after it is the macro.
 */
#include "app/core/command_line.h"

namespace {

// Must match the names ParseParam tests: one missing here would still work after '-', but with '/'
// it would be taken as a plain parameter.
constexpr std::string_view kSwitches[] = {"n",         "r",         "b", "ResetBarState", "AllowPassword",
                                          "Embedding", "Automation"};

}  // namespace

bool CMyCommandLineInfo::IsSlashSwitch(std::string_view param) {
    if (param.size() < 2 || param[0] != '/') return false;
    for (std::string_view s : kSwitches) {
        if (param.substr(1) == s) return true;
    }
    return false;
}

void CMyCommandLineInfo::ParseParam(std::string_view param, bool bFlag, bool /*bLast*/) {
    if (bFlag) {
        if (param == "n") {
            m_bRestoreLastTerms = false;
        } else if (param == "r") {
            m_nParseMode = 5;
        } else if (param == "b") {
            m_nParseMode = 6;
        } else if (param == "ResetBarState") {
            m_bResetBarState = true;
        } else if (param == "AllowPassword") {
            m_bAllowPassword = true;
        } else if (param == "Embedding") {
            m_bUserCtrl = false;
            m_bRunEmbedded = true;
        } else if (param == "Automation") {
            m_bUserCtrl = false;
            m_bRunAutomated = true;
        }
        return;
    }
    // Just the first non-empty name becomes the document; with "a.kvl b.kvl" the second meets
    // neither branch and is dropped.
    if (m_strFileName.empty() && m_nParseMode == 1) {
        m_strFileName = param;
    } else if (m_nParseMode == 5 || m_nParseMode == 6) {
        // The mode stays, so the last path after the switch wins.
        m_strMacroPath = param;
        // Set only once a path arrives, so /b alone requests no exit.
        if (m_nParseMode == 6) m_bExitAfterMacro = true;
    }
}

void CMyCommandLineInfo::ParseCommandLine(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        bool last = i == argc - 1;
        if (!arg.empty() && (arg[0] == '-' || IsSlashSwitch(arg))) {
            ParseParam(arg.substr(1), true, last);
        } else {
            ParseParam(arg, false, last);
        }
    }
}
