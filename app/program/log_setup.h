// The log windows in the program: the log template opens ".log" files in log windows in the main
// window's document area, and the log windows' services reach the main window and the application.
#pragma once

#include <functional>

class CKvlApp;
class CMyDocTemplate;
class QMdiArea;
class QtAppUi;

// A log window of its own is never made new: File > New does not offer the kind.
void InstallLogTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area);

// Fills the log windows' services for the run and empties them again at its end.
class ProgramLogWindows {
  public:
    ProgramLogWindows(CKvlApp& app, QtAppUi& ui);
    ~ProgramLogWindows();
    ProgramLogWindows(const ProgramLogWindows&) = delete;
    ProgramLogWindows& operator=(const ProgramLogWindows&) = delete;
};
