#include "app/program/kovlin_main.h"

#include <QApplication>
#include <QTranslator>
#include <memory>

#include "app/core/kvl_app.h"
#include "app/program/commit_string_hook.h"
#include "app/program/connect_program_host.h"
#include "app/program/log_setup.h"
#include "app/program/macro_setup.h"
#include "app/program/program_modules.h"
#include "app/program/telephony_windows.h"
#include "app/program/terminal_program_host.h"
#include "app/program/terminal_setup.h"
#include "app/program/text_send_setup.h"
#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "app/ui/qt_sound.h"
#include "gui/qt_event_loop.h"
#include "gui/translations.h"
#include "platform/sound.h"
#include "terminal/ui/auto_login_dlg.h"
#include "terminal/ui/terminal_template.h"
#include "terminal/ui/transfer_windows.h"

int KovlinMain(int& argc, char** argv) {
    QApplication application(argc, argv);
    std::unique_ptr<QTranslator> japanese(InstallQtJapanese());
    QtEventLoop loop;
    // The event sounds play through Qt Multimedia for the whole run; the application object asks it for
    // an audio output as it starts.
    QtSoundOutput sound;
    platform::sound::SetCurrentOutput(&sound);
    // The terminals' lines are served from here to the end of the run, with or without a main window.
    ProgramLineHost lines(loop);
    QtAppUi ui(loop, &lines);
    // Telephony lines and dial-up networking, chosen as the application starts and ended as it ends.
    QtTelephonyWindows telephonyWindows([&ui]() -> QWidget* { return ui.MainFrame(); });
    ProgramTelephony telephony(loop, telephonyWindows);
    lines.SetTelephony(&telephony);
    ProgramModules modules(telephony);
    CKvlApp app(ui, modules);
    SetUpDocumentTemplates(ui);
    ProgramTerminalHost terminalHost(app, ui, lines, &telephony);
    QtTransferWindows transferWindows(app, [&ui]() -> QWidget* { return ui.MainFrame(); });
    ProgramConnectHost connectHost(app, ui, loop, lines, telephony);
    TerminalAutoLoginHost autoLoginHost([&ui]() -> QWidget* { return ui.MainFrame(); });
    ProgramWindowHooks windowHooks(app, ui);
    std::unique_ptr<QObject> commitStrings = InstallCommitStringHook();
    ProgramMacroViews macroViews(ui);
    ProgramLogWindows logWindows(app, ui);
    ProgramTextSend textSend(app, ui);
    const int result = app.Run(argc, argv);
    platform::sound::SetCurrentOutput(nullptr);
    lines.SetTelephony(nullptr);
    return result;
}
