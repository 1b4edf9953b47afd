// The start-up and shut-down steps of the subsystems, filled in for the program.
#pragma once

#include "app/core/app_host.h"

class ProgramTelephony;

class ProgramModules : public AppModules {
  public:
    // The telephony the telephony and dial-up steps start and end; it must outlive this object.
    explicit ProgramModules(ProgramTelephony& telephony) : m_telephony(telephony) {}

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

    // Dial-up networking as the machine has it.
    bool LoadRasLibrary() override;
    void FreeRasLibrary() override;
    // The telephony line application over the configured modems.
    void LoadTapi(MainWindow& mainWindow) override;
    bool TapiIsBusy() override;
    void TapiShutdown() override;
    void UnloadTapi() override;

  private:
    ProgramTelephony& m_telephony;
};
