// The macro template of the program: its documents are ".mac" files whose windows open in the main
// window's document area; and what the macro windows ask of the program (the macro language's colours,
// the debugger's marks and commands, the user's name), lent for as long as the object lives.
#pragma once

#include <functional>

class CMyDocTemplate;
class QMdiArea;
class QtAppUi;

void InstallMacroTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area);

class ProgramMacroViews {
  public:
    explicit ProgramMacroViews(QtAppUi& ui);
    ~ProgramMacroViews();
    ProgramMacroViews(const ProgramMacroViews&) = delete;
    ProgramMacroViews& operator=(const ProgramMacroViews&) = delete;
};
