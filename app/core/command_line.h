// The program's command line: a document to open, the switches /n, /r macro, /b macro, /ResetBarState,
// /AllowPassword, /Embedding and /Automation.
//
// A switch starts with '-' or '/'. Since every absolute path on this system starts with '/', a
// parameter starting with '/' is a switch only when the rest is one of the switch names above (compared
// case-sensitively); any other one is a plain parameter, such as a document path. A parameter starting
// with '-' is always a switch, and unknown ones are ignored.
#pragma once

#include <string>
#include <string_view>

class CMyCommandLineInfo {
  public:
    // The base parser's members that the program uses.
    std::string m_strFileName;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    // Whether the user controls the program (the class library's OLE user-control flag): off for a start
    // on behalf of an embedding or automation client.
    bool m_bUserCtrl = true;

    bool m_bRestoreLastTerms = true;
    bool m_bExitAfterMacro = false;
    bool m_bResetBarState = false;
    bool m_bAllowPassword = false;
    // What a plain parameter means: 1 the document name, 5 the macro path after r, 6 after b.
    int m_nParseMode = 1;
    std::string m_strMacroPath;

    // One parameter: `bFlag` when it is a switch (its leading '/' or '-' already removed); `bLast` for
    // the last parameter.
    void ParseParam(std::string_view param, bool bFlag, bool bLast);

    // Every argument after the program's name, each split into switch or plain parameter as described
    // above.
    void ParseCommandLine(int argc, const char* const* argv);

    // Whether a parameter that starts with '/' names a switch.
    static bool IsSlashSwitch(std::string_view param);
};
