// The program with one terminal window on line to a scripted host on a pseudo-terminal: the terminal is
// opened from a new terminal file, set to a COM port on the pty, and put on line by its window's
// on-line command; the test then runs inside the program's loop, with the program's terminal host (its
// save question answered No).
#pragma once

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "app/program/text_setup.h"
#include "app/routing/program_line_host.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_app_ui.h"
#include "gui/qt_event_loop.h"
#include "terminal/ui/term_frame.h"
#include "terminal/ui/terminal_template.h"
#include "tests/app/core/app_test_env.h"
#include "tests/app/ui/scripted_terminal_host.h"
#include "tests/peers/pty_pair.h"

namespace kvtest {

class ProgramOnLineTest : public AppTestEnv {
  protected:
    // What a test gets of the running program.
    struct Program {
        CKvlApp& app;
        QtAppUi& ui;
        ProgramLineHost& lines;
        CTermFrame& frame;
        CKvlDoc& doc;
    };

    void SetUp() override {
        AppTestEnv::SetUp();
        // A terminal that is still connected closes without the question before it.
        WriteUser("Prompt", "Exit", Dword(0));
    }

    // Runs the program on the terminal file `name` (made empty: a new terminal). `before` sets the
    // terminal up before it goes on line; `during` runs once it is; the main window is closed after it.
    void RunOnLine(const std::string& name, const std::function<void(Program&)>& before,
                   const std::function<void(Program&)>& during) {
        const std::string path = root_ + "/home/" + name;
        std::ofstream(path).flush();
        WriteUser("Ports", "COM" + std::to_string(kPort), Text(pty.SlavePath()));
        QtEventLoop loop;
        ProgramLineHost lines(loop);
        QtAppUi ui(loop, &lines);
        AppModules modules;
        CKvlApp app(ui, modules, Options());
        SetUpDocumentTemplates(ui);
        // The program's terminal host; received text modifies a terminal (its ring is in the file): the
        // exit does not keep it.
        ScriptedProgramTerminalHost terminalHost(app, ui, lines, kDropChanges);
        QTimer::singleShot(0, [&] {
            CMainFrame* main = ui.MainFrame();
            ASSERT_NE(main, nullptr);
            auto* frame = qobject_cast<CTermFrame*>(main->MdiArea()->subWindowList().value(0));
            if (frame) {
                CKvlDoc& doc = *frame->GetTermDocument();
                doc.Line().m_line.bTelnet = false;
                doc.Line().m_line.nPort = kPort;
                Program program{app, ui, lines, *frame, doc};
                if (before) before(program);
                EXPECT_TRUE(frame->OnCommand(kIdOnline));
                EXPECT_TRUE(doc.IsLineOpen());
                during(program);
                // The window may have been closed with its document.
                if (ui.MainFrame()->MdiArea()->subWindowList().contains(frame) && doc.IsLineOpen())
                    doc.Line().ClosePort();
            } else {
                ADD_FAILURE() << "no terminal window";
            }
            main->close();
        });
        const char* argv[] = {"kovlin", path.c_str()};
        app.Run(2, argv);
    }

    // The host sends; true once `done` holds.
    bool HostSends(std::string_view bytes, const std::function<bool()>& done) {
        return pty.Write(bytes, 5000) && QTest::qWaitFor(done, 10000);
    }
    static std::string RowText(const CKvlDoc& doc, int row, int count) {
        return std::string(doc.Screen().RowChars(Row(row)), static_cast<std::size_t>(count));
    }
    // Everything the screen shows, row after row.
    static std::string ScreenText(const CKvlDoc& doc) {
        std::string text;
        for (int row = 0; row < doc.Screen().ScreenRows(); ++row)
            text += RowText(doc, row, doc.Screen().ScreenColumns());
        return text;
    }

    static constexpr int kPort = 6;
    static constexpr unsigned kIdOnline = 32836;
    peers::PtyPair pty;

  private:
    static constexpr MsgResult kDropChanges = MsgResult::No;
};

}  // namespace kvtest
