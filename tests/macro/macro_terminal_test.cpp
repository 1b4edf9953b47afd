// The terminal, line and settings statements: what each sends to the program, with what, and what
// the run makes of the answer. The host here stands for the program and its bound terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "macro/macro_context.h"
#include "macro/macro_interpreter.h"
#include "macro/macro_terminal_requests.h"
#include "macro/macro_token.h"

using namespace macro;

namespace {

// Only its address matters: it stands for the bound terminal, without which statements end with
// IDS_NO_TERMINAL.
int g_terminal;

// Logs requests in a compact form and can be told to fail: answers gives a request code its return
// value, and a code missing there succeeds with 0. The outcome of a connect or a text transfer is
// written straight into the context, as the terminal would do it.
class TerminalHost : public MacroHost {
  public:
    explicit TerminalHost(MacroContext& ctx) : ctx_(ctx) {}

    int OnMacroRequest(int code, intptr_t arg) override {
        if (code == MRQ_UPDATE_TITLE || code == MRQ_ENTER_BREAK || code == MRQ_LEAVE_BREAK) return 0;
        log += std::to_string(code);
        // The code decides what arg is: a plain number for some requests, for others the address
        // of a record or a buffer. A cast must match what the interpreter passes for that code,
        // since the number carries no type.
        switch (code) {
        case MRQ_SET_COLOR: {
            auto* a = reinterpret_cast<MacroColorArgs*>(arg);
            log += "{" + std::to_string(a->mode) + "," + std::to_string(a->foreground) + "," + std::to_string(a->background) + "}";
            break;
        }
        case MRQ_SET_LOGMODE: {
            auto* a = reinterpret_cast<MacroLogModeArgs*>(arg);
            log += "{" + std::to_string(a->kind) + "," + a->name + "}";
            break;
        }
        case MRQ_SET_FUNCTIONKEY: {
            auto* a = reinterpret_cast<MacroFunctionKeyArgs*>(arg);
            log += "{" + std::to_string(a->key) + "," + std::to_string(a->group) + "," + std::to_string(a->kind) + "," +
                   a->text1 + "," + a->text2 + "}";
            break;
        }
        case MRQ_SENDTEXT: {
            auto* a = reinterpret_cast<MacroSendTextArgs*>(arg);
            log += "{" + std::to_string(a->a) + "," + std::to_string(a->b) + "," + a->path + "}";
            break;
        }
        case MRQ_UPLOAD: {
            auto* a = reinterpret_cast<MacroUploadArgs*>(arg);
            log += "{" + std::to_string(a->protocol) + "," + a->files + "}";
            break;
        }
        case MRQ_DOWNLOAD: {
            auto* a = reinterpret_cast<MacroDownloadArgs*>(arg);
            log += "{" + std::to_string(a->protocol) + "," + std::to_string(a->option) + "," + a->file + "}";
            break;
        }
        case MRQ_PUSH_SETTINGS: {
            auto* slot = reinterpret_cast<MacroSettingsSlot*>(arg);
            // Snapshots are numbered 1, 2, 3 in the order they are pushed, so the log of a pop
            // tells which one came back. The slot keeps them untyped and therefore needs a
            // function that deletes them with their real type.
            slot->snapshot = new int(++pushed);
            slot->destroy = [](void* p) { delete static_cast<int*>(p); };
            break;
        }
        case MRQ_POP_SETTINGS:
            log += "{" + std::to_string(*static_cast<int*>(reinterpret_cast<MacroSettingsSlot*>(arg)->snapshot)) + "}";
            break;
        case MRQ_GET_USERID:
        case MRQ_GET_PASSWORD:
        case MRQ_GET_LOGNAME:
        case MRQ_GET_FONTNAME:
        case MRQ_GET_AUTOHANGUPSTR:
            std::strcpy(reinterpret_cast<char*>(arg), "text");
            break;
        default:
            // These two are logged as a bare code, which gives the 4 and the 83 in the expected
            // logs.
            if (code != MRQ_SET_MODIFIED && code != MRQ_GET_ACCESSPOINT) log += ":" + std::to_string(arg);
        }
        log += " ";
        int answer = answers.count(code) ? answers[code] : 0;
        if (code == MRQ_GET_ACCESSPOINT) return access_point;
        // The outcome is stored before the done event is set, because the run reads it once its
        // wait is over. A request that answers nonzero has started nothing, so it changes no state
        // and sets no event.
        if (answer == 0 && (code == MRQ_LOGIN || code == MRQ_DIAL)) ctx_.bConnected = connects;
        if (answer == 0 && code == MRQ_SENDTEXT) ctx_.nOpResult = op_result;
        // The terminal reports the end of what it started.
        if (answer == 0 && (code == MRQ_LOGIN || code == MRQ_DIAL || code == MRQ_INITMODEM || code == MRQ_SENDTEXT ||
                            code == MRQ_UPLOAD || code == MRQ_DOWNLOAD))
            ctx_.hDoneEvent.Set();
        return answer;
    }
    int OnMacroRequestString(int code, std::string_view text) override {
        if (code == MRQ_PRINT) {
            printed += text;
            return 0;
        }
        log += std::to_string(code) + "'" + std::string(text) + "' ";
        return answers.count(code) ? answers[code] : 0;
    }
    std::string MakeMacroPath(std::string_view name) override { return std::string(name); }
    // The text goes both ways: in a write it carries the macro's string, which is logged, and in a
    // read it is filled with a fixed answer. The mark for a write is args[1] for a login command
    // and args[2] for an access point field.
    int AccessTerminal(int what, const int64_t* args, int64_t& value, std::string& text) override {
        log += "@" + std::to_string(what) + "(" + std::to_string(args[0]) + "," + std::to_string(args[1]) + "," +
               std::to_string(args[2]) + ")";
        // The key is the keyword token of the setting; one that was not stored reads as 0.
        if (what == MTV_SETTING) value = stored[static_cast<uint32_t>(args[0])];
        if (what == MTV_LOGIN_COMMAND || what == MTV_AP_FIELD) {
            if (args[1] == 1 || (what == MTV_AP_FIELD && args[2] == 1)) log += "'" + text + "'";
            else text = "field";
        }
        log += " ";
        return 0;
    }
    bool PasswordAllowed() override { return password_allowed; }

    std::string log, printed;
    std::map<int, int> answers;
    std::map<uint32_t, int64_t> stored;
    bool connects = true;
    bool password_allowed = false;
    int access_point = 1;
    int op_result = 1;
    int pushed = 0;

  private:
    MacroContext& ctx_;
};

struct Outcome {
    int result;
    std::string log;
    std::string printed;
};

// The setup runs after the host is built and before the program is loaded, so a test can prepare
// answers, stored values and flags. The log and the printed text are copied out while the host
// still exists.
template <class Setup>
Outcome RunWith(const std::string& text, Setup setup, bool connected = false) {
    MacroContext ctx;
    TerminalHost host(ctx);
    ctx.host = &host;
    ctx.step_limit = 10000;
    ctx.pDoc = &g_terminal;
    ctx.bOnline = true;
    ctx.bConnected = connected;
    setup(host);
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    int r = interp.LoadMacroText("t.mac", text, counter);
    if (r == 0) r = interp.ScanLabels();
    if (r == 0) r = interp.ExecuteProgram();
    return {r, host.log, host.printed};
}

Outcome RunPlain(const std::string& text, bool connected = false) {
    return RunWith(text, [](TerminalHost&) {}, connected);
}

}  // namespace

TEST(MacroTerminal, SettingsAreCheckedAndSentAsTheTerminalStoresThem) {
    // Code 4 marks the terminal modified. For the COMM, PROT and TERM settings here it goes out
    // before the value is checked, so a refused COMMSPEED = 299 still logs it. Values are sent in
    // their stored form: COMMDATABITS = 7 goes out as 0, PROTUPLOAD = 10 as 3, and a switch such
    // as PROTAUTO = -3 as 1. LOGRECORD picks between two requests, 10 to start and 11 to stop.
    struct Case {
        const char* macro;
        int result;
        std::string log;
    } cases[] = {
        {"COMMDATABITS = 7", MR_END, "4 23:0 "},
        {"COMMDATABITS = 9", IDS_ARG_OUT_OF_RANGE, "4 "},
        {"COMMSTOPBITS = 1", IDS_ARG_OUT_OF_RANGE, "4 "},
        {"COMMSTOPBITS = 2", MR_END, "4 24:2 "},
        {"COMMSPEED = 299", IDS_ARG_OUT_OF_RANGE, "4 "},
        {"COMMSPEED = 115200", MR_END, "4 26:115200 "},
        {"PROTUPLOAD = 10", MR_END, "4 15:3 "},
        {"PROTDOWNLOAD = 255", MR_END, "4 16:255 "},
        {"PROTDOWNLOAD = 12", IDS_ARG_OUT_OF_RANGE, "4 "},
        {"TERMKANJI = 8", MR_END, "4 85:8 "},
        {"TERMKANJI = 9", IDS_ARG_OUT_OF_RANGE, "4 "},
        {"TERMMAXLINES = 4", IDS_ARG_OUT_OF_RANGE, "4 "},
        {"TERMLOCALECHO = 5", MR_END, "4 84:1 "},
        {"PROTAUTO =", MR_END, "4 18:0 "},
        {"PROTAUTO = -3", MR_END, "4 18:1 "},
        {"FONTNAME = \"\"", IDS_ARG_OUT_OF_RANGE, ""},
        {"FONTNAME = \"Mono\"", MR_END, "29'Mono' "},
        {"FONTSIZE = 31", IDS_ARG_OUT_OF_RANGE, ""},
        {"USERID = \"me\"", MR_END, "4 12'me' "},
        {"LOGNAME = \"a.log\"", MR_END, "9{-1,a.log} "},
        {"LOGNAME = \"\"", IDS_ARG_OUT_OF_RANGE, ""},
        {"LOGMODE = 2", MR_END, "9{2,} "},
        {"LOGRECORD = 1", MR_END, "10:0 "},
        {"LOGRECORD = 0", MR_END, "11:0 "},
        {"COMMSPEED = \"x\"", IDS_SYNTAX_ERROR, "4 "},
    };
    for (const Case& c : cases) {
        Outcome r = RunPlain(c.macro);
        EXPECT_EQ(r.result, c.result) << c.macro;
        EXPECT_EQ(r.log, c.log) << c.macro;
    }
}

TEST(MacroTerminal, FailuresTheTerminalReportsAreTheStatementsWhereTheyCount) {
    // The host returns answer for the request named by code. The statement passes it on as its
    // result or, in the last two cases, drops it and ends normally.
    struct Case {
        const char* macro;
        int code;
        int answer;
        int result;
    } cases[] = {
        {"TERMEMULATION = 1", MRQ_SET_EMULATION, IDS_MACRO_FAILED, IDS_MACRO_FAILED},
        {"LINETYPE = 1", MRQ_SET_LINETYPE, IDS_MACRO_FAILED, IDS_MACRO_FAILED},
        {"PASSWORD = \"x\"", MRQ_SET_PASSWORD, IDS_PASSWORD_FORBIDDEN, IDS_PASSWORD_FORBIDDEN},
        {"DOWNLOADALREADYEXIST = 1", MRQ_SET_DOWNLOADEXIST, IDS_MACRO_FAILED, IDS_MACRO_FAILED},
        {"LOGRECORD = 1", MRQ_START_LOG, IDS_MACRO_FAILED, IDS_MACRO_FAILED},
        {"TERMOPEN \"x.kvl\"", MRQ_TERM_OPEN, IDS_MACRO_FAILED, IDS_MACRO_FAILED},
        {"FUNCTIONKEY 16, 0, 1, \"a\", \"b\"", MRQ_SET_FUNCTIONKEY, IDS_ARG_OUT_OF_RANGE, IDS_ARG_OUT_OF_RANGE},
        // Not the statement's: the speed is stored whatever the port says.
        {"COMMSPEED = 9600", MRQ_SET_SPEED, IDS_MACRO_FAILED, MR_END},
        {"TERMKANJI = 1", MRQ_SET_KANJI, IDS_MACRO_FAILED, MR_END},
    };
    for (const Case& c : cases) {
        Outcome r = RunWith(c.macro, [&](TerminalHost& h) { h.answers[c.code] = c.answer; });
        EXPECT_EQ(r.result, c.result) << c.macro;
    }
}

TEST(MacroTerminal, PropertiesReadTheStoredValuesBack) {
    // Reading reverses the stored form: data bits 0 give 7 and upload protocol 3 gives 10. Speed
    // 57600 is stored as itself, but 115200 as 65315. The leading blank of a number is the place
    // of the sign, which the -1 for true fills.
    struct Case {
        const char* word;
        int64_t stored;
        const char* printed;
    } cases[] = {
        {"COMMDATABITS", 0, " 7\r"},   {"COMMSPEED", 65315, " 115200\r"}, {"COMMSPEED", 57600, " 57600\r"},
        {"PROTUPLOAD", 3, " 10\r"},    {"PROTDOWNLOAD", 255, " 255\r"},   {"TERMLOCALECHO", 1, "-1\r"},
        {"TERMLOCALECHO", 0, " 0\r"},  {"TERMKANJI", 4, " 4\r"},
    };
    for (const Case& c : cases) {
        Outcome r = RunWith(std::string("PRINT ") + c.word + "()", [&](TerminalHost& h) { h.stored[KeywordToken(c.word)] = c.stored; });
        EXPECT_EQ(r.result, MR_END) << c.word;
        EXPECT_EQ(r.printed, c.printed) << c.word;
    }
    Outcome r = RunPlain("PRINT USERID; ONLINE; ISCONNECTED");
    EXPECT_EQ(r.printed, "text-1 0\r");
}

TEST(MacroTerminal, ConnectingWaitsForTheTerminalAndChecksTheOutcome) {
    // On a connected line LOGIN sends nothing, and as a function it gives 0. After a new
    // connection the function asks for the access point with 83 and gives that number plus one:
    // the host's 1 becomes 2. When no connection comes about, the statement fails, but the
    // function gives 0 and the program goes on. INITMODEM does not depend on the connection.
    struct Case {
        const char* macro;
        bool connected_before;
        bool connects;
        int answer;  // of the connect request
        int result;
        const char* printed;
        std::string log;
    } cases[] = {
        {"LOGIN", true, true, 0, MR_END, "", ""},
        {"PRINT LOGIN(2)", true, true, 0, MR_END, " 0\r", ""},
        {"PRINT LOGIN(2)", false, true, 0, MR_END, " 2\r", "80:2 83 "},
        {"PRINT DIAL", false, true, 0, MR_END, " 2\r", "81:0 83 "},
        {"DIAL 9", false, true, IDS_ARG_OUT_OF_RANGE, IDS_ARG_OUT_OF_RANGE, "", "81:9 "},
        {"LOGIN 1", false, false, 0, IDS_MACRO_FAILED, "", "80:1 "},
        {"PRINT LOGIN(1)", false, false, 0, MR_END, " 0\r", "80:1 "},
        {"INITMODEM", false, false, 0, MR_END, "", "82:0 "},
    };
    for (const Case& c : cases) {
        Outcome r = RunWith(
            c.macro,
            [&](TerminalHost& h) {
                h.connects = c.connects;
                h.answers[MRQ_LOGIN] = h.answers[MRQ_DIAL] = c.answer;
            },
            c.connected_before);
        EXPECT_EQ(r.result, c.result) << c.macro;
        EXPECT_EQ(r.printed, c.printed) << c.macro;
        EXPECT_EQ(r.log, c.log) << c.macro;
    }
}

TEST(MacroTerminal, ThePasswordGateHasNoWayRound) {
    // Two things need the host's permission: a login command with $P, in either case of the
    // letter, and a LOGIN after the same program set APHOST or APNUMBER. Setting APNAME does not
    // count, and DIAL is not held back. Here LOGIN ends the run even as a function, instead of
    // giving 0.
    struct Case {
        const char* macro;
        bool allowed;
        int result;
    } cases[] = {
        {"LOGINCOMMANDSTR 1, \"$P^M\"", false, IDS_PASSWORD_FORBIDDEN},
        {"LOGINCOMMANDSTR 1, \"$p^M\"", false, IDS_PASSWORD_FORBIDDEN},
        {"LOGINCOMMANDSTR 1, \"$P^M\"", true, MR_END},
        {"LOGINCOMMANDSTR 1, \"$U^M\"", false, MR_END},
        {"APHOST 1, \"elsewhere\"\nLOGIN 1", false, IDS_PASSWORD_FORBIDDEN},
        {"APNUMBER 2, \"0123\"\nLOGIN", false, IDS_PASSWORD_FORBIDDEN},
        {"APHOST 1, \"elsewhere\"\nPRINT LOGIN(1)", false, IDS_PASSWORD_FORBIDDEN},
        {"APHOST 1, \"elsewhere\"\nDIAL 1", false, MR_END},
        {"APHOST 1, \"elsewhere\"\nLOGIN 1", true, MR_END},
        {"APNAME 1, \"name\"\nLOGIN 1", false, MR_END},
    };
    for (const Case& c : cases) {
        Outcome r = RunWith(c.macro, [&](TerminalHost& h) { h.password_allowed = c.allowed; });
        EXPECT_EQ(r.result, c.result) << c.macro << " allowed " << c.allowed;
        if (c.result == IDS_PASSWORD_FORBIDDEN) {
            // 80 is the login request. It must not have gone out at all, since a refusal after it
            // would come too late.
            EXPECT_EQ(r.log.find("80"), std::string::npos) << c.macro;
        }
    }
}

TEST(MacroTerminal, AccessPointsAndLoginCommandsAreBounded) {
    // Access points run from 1 to 8 and their number is passed on as it is. Login command 0 can be
    // read but not written. The expected logs compute the keyword token, so they still hold when
    // token numbers change.
    struct Case {
        const char* macro;
        int result;
        std::string log;
        const char* printed;
    } cases[] = {
        {"APNAME 9, \"x\"", IDS_ARG_OUT_OF_RANGE, "", ""},
        {"APNAME 0, \"x\"", IDS_ARG_OUT_OF_RANGE, "", ""},
        {"APNAME 8, \"x\"", MR_END, "@8(" + std::to_string(KeywordToken("APNAME")) + ",8,1)'x' ", ""},
        {"PRINT APHOST(3)", MR_END, "@8(" + std::to_string(KeywordToken("APHOST")) + ",3,0) ", "field\r"},
        {"LOGINCOMMANDSTR 0, \"x\"", IDS_ARG_OUT_OF_RANGE, "", ""},
        {"PRINT LOGINCOMMANDSTR(0)", MR_END, "@9(0,0,0) ", "field\r"},
        {"PRINT LOGINCOMMANDSTR(5)", IDS_ARG_OUT_OF_RANGE, "", ""},
    };
    for (const Case& c : cases) {
        Outcome r = RunPlain(c.macro);
        EXPECT_EQ(r.result, c.result) << c.macro;
        EXPECT_EQ(r.log, c.log) << c.macro;
        EXPECT_EQ(r.printed, c.printed) << c.macro;
    }
}

TEST(MacroTerminal, SendingShowingAndTransfers) {
    // SEND ends its text with a carriage return unless a semicolon closes the statement.
    // TERMGETTEXT with a first argument of 81 or a second of 0 ends normally without a request,
    // and a length of 400 is cut to 255.
    struct Case {
        const char* macro;
        int result;
        // Numbers are translated on the way: upload protocol 3 goes out as 4, download protocol 11
        // as 5, and the third SENDTEXT argument counts from 1, so 4 becomes 3 and 0 is refused.
        // LOGCHANGE with a last argument of 0 stops the log before it sets the new mode and name;
        // with 1 it sets them first and then starts the log.
        std::string log;
    } cases[] = {
        {"SEND \"abc\"", MR_END, "42'abc\r' "},
        {"SEND \"a\"; 5;", MR_END, "42'a 5' "},
        {"SENDNULL", MR_END, "43:0 "},
        {"SENDBREAK", MR_END, "17:0 "},
        {"HANGUP", MR_END, "38:0 "},
        {"ONLINE", MR_END, "36:1 "},
        {"ONLINE 0", MR_END, "36:0 "},
        {"CLS", MR_END, "22:0 "},
        {"COLOR 1, 2, 3", MR_END, "14{1,2,3} "},
        {"COLOR 1, 2", IDS_SYNTAX_ERROR, ""},
        {"LOCATE 2, 3", MR_END, "@6(2,3,0) "},
        {"PRINT TERMGETTEXT(81, 1, 5)", MR_END, ""},
        {"PRINT TERMGETTEXT(1, 0, 5)", MR_END, ""},
        {"X$ = TERMGETTEXT(2, 3, 400)", MR_END, "@4(2,3,255) "},
        {"X$ = GETLOGLINE(4)", MR_END, "@5(4,0,0) "},
        {"UPLOAD \"f.bin\", 3", MR_END, "87{4,f.bin} "},
        {"UPLOAD \"f.bin\", 13", IDS_ARG_OUT_OF_RANGE, ""},
        {"DOWNLOAD \"f.bin\"", MR_END, "88{-1,-1,f.bin} "},
        {"DOWNLOAD \"f.bin\", 11, 2", MR_END, "88{5,2,f.bin} "},
        {"SENDTEXT \"t.txt\"", MR_END, "86{-1,0,t.txt} "},
        {"SENDTEXT \"t.txt\", 3, 0", IDS_ARG_OUT_OF_RANGE, ""},
        {"PRINT SENDTEXT(\"t.txt\", 2, 4)", MR_END, "86{2,3,t.txt} "},
        {"FUNCTIONKEY 1, 0, 1, \"a\", \"b\"", MR_END, "37{1,0,1,a,b} "},
        {"LOGCHANGE \"x.log\", 1, 0", MR_END, "11:0 9{1,x.log} "},
        {"LOGCHANGE \"x.log\", 2, 1", MR_END, "9{2,x.log} 10:0 "},
        {"LOGCHANGE \"\", 1, 1", IDS_ARG_OUT_OF_RANGE, ""},
        {"LOGCHANGE \"\", 0, 0", MR_END, "11:0 9{0,} "},
        {"LOGCHANGE \"x\", 3, 0", IDS_ARG_OUT_OF_RANGE, ""},
        // The snapshot statements mark the terminal modified first.
        {"POPSETTINGS", IDS_MACRO_FAILED, "4 "},
        {"PUSHSETTINGS\nPOPSETTINGS\nPOPSETTINGS", IDS_MACRO_FAILED, "4 19 4 20{1} 4 "},
        // Pushed and not popped: the end of the run restores the first state pushed.
        {"PUSHSETTINGS\nPUSHSETTINGS\nTERMKANJI = 2", MR_END, "4 19 4 19 4 85:2 20{1} "},
    };
    for (const Case& c : cases) {
        MacroContext ctx;
        TerminalHost host(ctx);
        ctx.host = &host;
        ctx.pDoc = &g_terminal;
        ctx.bOnline = true;
        // RunWith leaves szPath unset, so the context is put together here.
        ctx.szPath = "t.mac";
        CMacroInterpreter interp(&ctx);
        int counter = 0;
        int r = interp.LoadMacroText("t.mac", c.macro, counter);
        if (r == 0) r = interp.ScanLabels();
        if (r == 0) r = interp.ExecuteProgram();
        EXPECT_EQ(r, c.result) << c.macro;
        // The interpreter still exists here, so a 20{1} at the end of a log was sent by
        // ExecuteProgram and not by a destructor.
        EXPECT_EQ(host.log, c.log) << c.macro;
    }
}

TEST(MacroTerminal, ASendTextThatCannotStartIsZeroAndTheRunGoesOn) {
    // As a function SENDTEXT turns a refused start into 0, and the next line still runs.
    Outcome r = RunWith("PRINT SENDTEXT(\"t.txt\")\nPRINT \"on\"", [](TerminalHost& h) { h.answers[MRQ_SENDTEXT] = IDS_MACRO_FAILED; });
    EXPECT_EQ(r.result, MR_END);
    EXPECT_EQ(r.printed, " 0\ron\r");
    // Here the transfer starts and ends, and the 0 comes from nOpResult.
    r = RunWith("PRINT SENDTEXT(\"t.txt\")", [](TerminalHost& h) { h.op_result = 0; });
    EXPECT_EQ(r.printed, " 0\r");
    // The statement has no value to give, so the same refusal ends the run.
    r = RunWith("SENDTEXT \"t.txt\"", [](TerminalHost& h) { h.answers[MRQ_SENDTEXT] = IDS_MACRO_FAILED; });
    EXPECT_EQ(r.result, IDS_MACRO_FAILED);
}

TEST(MacroTerminal, WithoutATerminalNothingIsSent) {
    // Statements and functions are mixed, since both must find the terminal missing. Loading and
    // scanning succeed without one: the check belongs to execution and comes before the first
    // request.
    for (const char* macro : {"SEND \"x\"", "COMMSPEED = 9600", "LOGIN", "X = CSRLIN", "X$ = APHOST(1)", "HANGUP"}) {
        MacroContext ctx;
        TerminalHost host(ctx);
        ctx.host = &host;
        CMacroInterpreter interp(&ctx);
        int counter = 0;
        ASSERT_EQ(interp.LoadMacroText("t.mac", macro, counter), 0);
        ASSERT_EQ(interp.ScanLabels(), 0);
        EXPECT_EQ(interp.ExecuteProgram(), IDS_NO_TERMINAL) << macro;
        EXPECT_EQ(host.log, "") << macro;
    }
}

TEST(MacroTerminal, TheEndOfARunRestoresTheFirstPushedSettings) {
    MacroContext ctx;
    TerminalHost host(ctx);
    ctx.host = &host;
    ctx.pDoc = &g_terminal;
    ctx.bOnline = true;
    CMacroInterpreter interp(&ctx);
    int counter = 0;
    // Three pushes make snapshots 1, 2 and 3, and the pop takes back 3. At the end of the run 1 is
    // restored directly and 2 is passed over, because the first snapshot holds the state from
    // before the program changed anything.
    ASSERT_EQ(interp.LoadMacroText("t.mac", "PUSHSETTINGS\nPUSHSETTINGS\nPUSHSETTINGS\nPOPSETTINGS\n", counter), 0);
    ASSERT_EQ(interp.ScanLabels(), 0);
    ASSERT_EQ(interp.ExecuteProgram(), MR_END);
    EXPECT_EQ(host.log, "4 19 4 19 4 19 4 20{3} 20{1} ");
}
