// The start-up and shut-down steps of the subsystems, filled in for the program.
#pragma once

#include "app/core/app_host.h"

class ProgramModules : public AppModules {
  public:
    // The main window's module state.
    void InitMainFrameStatics() override;
    void TermMainFrameStatics() override;
    // The views' shared fonts and print settings.
    void LoadMyViewSettings() override;
    void SaveMyViewSettings() override;
    // The terminal views' colours, caret and font choices.
    void LoadKvlViewGlobalSettings() override;
    void SaveKvlViewGlobalSettings() override;
    // The log views' colours.
    void LoadLogViewSettings() override;
    void SaveLogViewSettings() override;
};
