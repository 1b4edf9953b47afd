// One run of the program as it is put together for a window test: its document templates, a scripted
// terminal host (the save question answered with `saveAnswer`) and the window hooks, on a Qt loop.
// `during` runs from the loop once the main window is there; the main window closes after it.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "app/core/app_host.h"
#include "app/core/kvl_app.h"
#include "app/program/text_setup.h"
#include "app/program/window_hooks.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "tests/app/ui/scripted_terminal_host.h"

namespace kvtest {

inline void RunAssembledProgram(CKvlApp::Options options, const MsgResult& saveAnswer,
                                const std::function<void(QtAppUi&, CKvlApp&)>& during,
                                std::vector<const char*> args = {"kovlin", "/n"}) {
    QtEventLoop loop;
    ProgramLineHost lines(loop);
    QtAppUi ui(loop, &lines);
    AppModules modules;
    CKvlApp app(ui, modules, std::move(options));
    SetUpDocumentTemplates(ui);
    ScriptedProgramTerminalHost terminalHost(app, ui, lines, saveAnswer);
    ProgramWindowHooks hooks(app, ui);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(ui.MainFrame(), nullptr);
        during(ui, app);
        if (ui.MainFrame()) ui.MainFrame()->close();
    });
    app.Run(static_cast<int>(args.size()), args.data());
}

}  // namespace kvtest
