// kv_e2e_helper: what the end-to-end test cannot do through the program's windows, done with the
// program's own code.
//
//   kv_e2e_helper terminal FILE HOST PORT LOGNAME
//       writes a telnet terminal file whose first access point is HOST on PORT, which logs into
//       LOGNAME.LOG in the log folder once the log command starts it (not at connect), and which starts
//       a ZMODEM download when the host starts one, without opening the download folder afterwards.
//       Its function keys are those the program gives a new terminal, and F8 sends "fkey hello" and CR
//       under the caption "E2E". Exit 0; 3 when the file cannot be written.
//   kv_e2e_helper show FILE
//       reads a terminal file and prints its back-scroll ring ("ring: " and a line) and its screen
//       ("screen: " and a row) as UTF-8, trailing blanks removed. Exit 0; 1 when it cannot be read.
//   kv_e2e_helper port N PATH
//       maps COM port N to the device PATH in the user's settings (Ports, COMn), as a user who has a
//       serial port elsewhere than the default sets it up before starting the program. Exit 0; 3 when
//       the settings cannot be written.
//   kv_e2e_helper cells
//       prints the cell of the terminal view's fixed screen font as width and line height in pixels,
//       built from the user's settings on the display the program runs on.
#include <QApplication>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/bars/function_key_table.h"
#include "base/profile.h"
#include "gui/my_view.h"
#include "gui/screen_fonts.h"
#include "line/line_context.h"
#include "platform/codepage.h"
#include "terminal/kvl_doc.h"
#include "terminal/ui/term_draw.h"

namespace {

int Usage() {
    std::fputs(
        "usage: kv_e2e_helper terminal FILE HOST PORT LOGNAME [daily]\n"
        "       kv_e2e_helper show FILE\n"
        "       kv_e2e_helper port N PATH\n"
        "       kv_e2e_helper cells\n",
        stderr);
    return 2;
}

int MakeTerminal(const std::string& path, const std::string& host, const std::string& port,
                 const std::string& logName, bool daily) {
    CKvlDoc doc;
    if (!doc.OnNewDocument()) return 1;
    if (doc.Line().SetConnectionKind(CONN_TELNET) != 0) return 1;
    doc.m_strTelnetService = port;
    doc.m_astrApName[0] = "e2e host";
    doc.m_astrApHost[0] = host;
    // One log file, or one a day under the name as prefix.
    doc.m_nLogMode = daily ? 2 : 1;
    doc.m_strLogName = logName;
    // The log starts on the host's printer-controller sequence, not at connect: the test starts it with
    // the log command.
    doc.m_bLogPrinterControl = true;
    doc.m_nDownloadProtocol = PROT_ZMODEM;
    doc.m_nUploadProtocol = PROT_ZMODEM;
    doc.m_bAutoProtocol = true;
    // No file manager on the received folder: the test's desktop has none, and the check is the file.
    doc.m_bOpenFolder = false;
    const FunctionKeySet keys = DefaultFunctionKeys(FUNC_TERMINAL);
    for (std::size_t i = 0; i < kFunctionKeyCount; ++i) {
        doc.m_anFuncKind[i] = keys.anFuncKind[i];
        doc.m_awFuncCommand[i] = keys.awFuncCommand[i];
        doc.m_astrFuncString[i] = keys.astrFuncString[i];
        doc.m_astrFuncLabel[i] = keys.astrFuncLabel[i];
    }
    doc.m_anFuncKind[7] = FKEY_STRING;
    doc.m_astrFuncString[7] = "fkey hello\r";
    doc.m_astrFuncLabel[7] = "E2E";
    if (!doc.OnSaveDocument(path)) {
        std::fprintf(stderr, "kv_e2e_helper: %s: %s\n", path.c_str(), doc.LastError().c_str());
        return 3;
    }
    return 0;
}

void PrintTrimmed(const char* label, std::string_view cp932) {
    while (!cp932.empty() && (cp932.back() == ' ' || cp932.back() == '\0')) cp932.remove_suffix(1);
    std::printf("%s: %s\n", label, platform::codepage::ToUtf8(cp932).c_str());
}

int Show(const std::string& path) {
    CKvlDoc doc;
    if (!doc.OnOpenDocument(path)) return 1;
    const TermScreen& screen = doc.Screen();
    for (int line = 0; line <= screen.RingLastLine(); ++line) {
        const char* text = screen.GetLineText(RingLine(line));
        std::string_view row(text, kRingLineBytes);
        PrintTrimmed("ring", row.substr(0, row.find('\0')));
    }
    if (doc.IsScreenEmulation() && screen.HasScreenPlanes()) {
        for (int row = 0; row < screen.ScreenRows(); ++row)
            PrintTrimmed("screen", std::string_view(screen.RowChars(Row(row)),
                                                    static_cast<std::size_t>(screen.ScreenColumns())));
    }
    return 0;
}

int MapPort(const std::string& number, const std::string& path) {
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return Usage();
    CProfileApp profile;
    std::string error;
    if (!profile.WriteProfileString("Ports", "COM" + number, path) || !profile.UserHive().Save(&error)) {
        std::fprintf(stderr, "kv_e2e_helper: the settings cannot be written: %s\n", error.c_str());
        return 3;
    }
    return 0;
}

int Cells(int argc, char** argv) {
    QApplication qt(argc, argv);
    // The fonts as the program builds them at its start: from the user's settings, at the screen's
    // resolution.
    CProfileApp profile;
    CMyView::LoadSettings(profile, ScreenDpiY());
    const TermCellMetrics& cell = CurrentTermFonts().metrics[0];
    std::printf("%d %d\n", cell.cellWidth, cell.lineHeight);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    if (command == "terminal" && argc == 6) return MakeTerminal(argv[2], argv[3], argv[4], argv[5], false);
    if (command == "terminal" && argc == 7 && std::string_view(argv[6]) == "daily")
        return MakeTerminal(argv[2], argv[3], argv[4], argv[5], true);
    if (command == "show" && argc == 3) return Show(argv[2]);
    if (command == "port" && argc == 4) return MapPort(argv[2], argv[3]);
    if (command == "cells" && argc == 2) return Cells(argc, argv);
    return Usage();
}
