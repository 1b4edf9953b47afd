// The macro dialogs' requests as the program's macro host serves them: the list box is built, shown
// and answered, the count-down box likewise, the input box's answer goes back over the request's text,
// and a masked answer is never shown by the debugger.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/routing/macro_debugger.h"
#include "app/routing/program_macro_host.h"
#include "macro/macro_types.h"
#include "platform/codepage.h"
#include "platform/event_loop_headless.h"

namespace {

// One object plays both window roles, so the same instance can be lent to the macro host and to
// the debugger. The three dialog calls keep what they were given and answer from fields a test
// sets beforehand; the other overrides do nothing and return an empty or false result, except that
// a macro path comes back as it was given.
class DialogWindow : public MacroHostWindow, public MacroDebugWindow {
  public:
    CKvlDoc* ActiveTerminal() override { return nullptr; }
    std::string CompleteMacroPath(std::string_view name) override { return std::string(name); }
    void ShowMacroStatus(std::string_view, int) override {}
    void ShowMacroError(std::string_view) override {}
    void OpenMacroAt(const std::string&, int) override {}
    void MacroStateChanged(bool, int, const std::string&) override {}
    void ExitAfterMacro() override {}
    // Keeps a copy, so a test can look at the box after the request has returned. False tells the
    // host that no box is up and none will report an end.
    bool ShowMacroListBox(const ListBox& box) override {
        shownList = box;
        ++lists;
        return canShow;
    }
    // The fields are joined with bars in the order type, seconds, text, caption; the type comes
    // out in decimal.
    bool ShowMacroMsgBox(int type, int seconds, const std::string& text, const std::string& caption) override {
        msgBox = std::to_string(type) + "|" + std::to_string(seconds) + "|" + text + "|" + caption;
        return canShow;
    }
    // Unlike the other two boxes, this one answers within the call itself, so no later call
    // reports its end.
    std::optional<std::string> RunMacroInputBox(const std::string& prompt, const std::string& title,
                                                const std::string& answer, int seconds, bool mask) override {
        inputBox = prompt + "|" + title + "|" + answer + "|" + std::to_string(seconds) + "|" + (mask ? "mask" : "");
        return typed;
    }
    bool ShowMacroStopLine(const std::string&, int) override { return false; }
    void RepaintMacroRow(const std::string&, int) override {}
    void RefillWatchWindow(const std::vector<std::string>&) override {}

    // Governs the list box and the message box only; the input box is steered by typed.
    bool canShow = true;
    ListBox shownList;
    int lists = 0;
    std::string msgBox, inputBox;
    // No value stands for an input box left without an answer.
    std::optional<std::string> typed;
};

// N is deduced from the array, so the copy fits whatever field is passed. strncpy writes no
// terminator when the text has N - 1 characters or more, hence the explicit zero in the last byte.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// The host is built from the loop and the window, so both are declared before it: they are
// constructed first and destroyed last.
struct Hosting {
    platform::HeadlessEventLoop loop;
    DialogWindow window;
    ProgramMacroHost host{loop, window};
    // The argument is a plain number for some codes and the address of a record or a text buffer
    // for others, which is why callers cast.
    int Serve(int code, intptr_t argument = 0, std::string_view text = {}) {
        return host.ServeRequest(code, argument, text);
    }
};

TEST(ProgramMacroHostDialogs, TheListBoxIsBuiltShownAndAnswered) {
    Hosting h;
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_CREATE), 0);
    for (const char* item : {"alpha", "beta", "gamma"}) h.Serve(macro::MRQ_LISTBOX_ADD, 0, item);
    macro::MacroListBoxButtonRequest button{};
    // Indexes count from 0, so 2 is the first place after the two standard buttons.
    button.index = 2;
    Put(button.text, "third");
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_BUTTON, reinterpret_cast<intptr_t>(&button)), 0);
    // The refusal comes back as the request's own return value, an error id in place of 0.
    button.index = 8;
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_BUTTON, reinterpret_cast<intptr_t>(&button)), macro::IDS_ARG_OUT_OF_RANGE);
    h.Serve(macro::MRQ_LISTBOX_SELECT, 1);
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_GETSELECT), 1);
    macro::MacroListBoxShowRequest show{};
    Put(show.title, "pick one");
    Put(show.caption, "caption");
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_SHOW, reinterpret_cast<intptr_t>(&show)), 0);
    EXPECT_EQ(h.window.shownList.items, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(h.window.shownList.selected, 1);
    EXPECT_EQ(h.window.shownList.title, "pick one");
    EXPECT_EQ(h.window.shownList.caption, "caption");
    EXPECT_EQ(h.window.shownList.buttons[0], "OK");
    // The host holds its texts in the code page, so this label is converted before it is compared
    // with UTF-8.
    EXPECT_EQ(platform::codepage::ToUtf8(h.window.shownList.buttons[1]), "キャンセル");
    EXPECT_EQ(h.window.shownList.buttons[2], "third");
    EXPECT_EQ(h.window.shownList.buttons[3], "");
    // The run waits until the box ends.
    EXPECT_FALSE(h.host.Context().hDoneEvent.IsSet());
    EXPECT_TRUE(h.host.IsMacroDialogShown());
    // The button number counts from 1 while the selection counts from 0: 3 is the button stored at
    // index 2, and 2 is the item "gamma".
    h.host.ListBoxEnded(3, 2, "gamma");
    EXPECT_TRUE(h.host.Context().hDoneEvent.IsSet());
    EXPECT_FALSE(h.host.IsMacroDialogShown());
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_RESULT), 3);
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_GETSELECT), 2);
    // Filled beforehand, so the check fails if the request leaves the buffer alone.
    char text[256] = "old";
    h.Serve(macro::MRQ_LISTBOX_GETTEXT, reinterpret_cast<intptr_t>(text));
    EXPECT_STREQ(text, "gamma");
    // A late end (the run went on already) changes nothing.
    h.host.ListBoxEnded(1, 0, "alpha");
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_RESULT), 3);
    // A new list starts empty with the two standard buttons.
    h.Serve(macro::MRQ_LISTBOX_CREATE);
    // The selection is back at 0, although the list before ended on 2.
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_GETSELECT), 0);
    h.Serve(macro::MRQ_LISTBOX_SHOW, reinterpret_cast<intptr_t>(&show));
    EXPECT_TRUE(h.window.shownList.items.empty());
    EXPECT_EQ(h.window.shownList.buttons[2], "");
}

TEST(ProgramMacroHostDialogs, ABoxThatCannotBeShownLetsTheRunGoOnAsCancelled) {
    Hosting h;
    h.window.canShow = false;
    h.Serve(macro::MRQ_LISTBOX_CREATE);
    macro::MacroListBoxShowRequest show{};
    h.Serve(macro::MRQ_LISTBOX_SHOW, reinterpret_cast<intptr_t>(&show));
    // No end is reported in this test, so the host has to set the event itself; otherwise a run
    // would wait for good.
    EXPECT_TRUE(h.host.Context().hDoneEvent.IsSet());
    // As its Cancel button.
    EXPECT_EQ(h.Serve(macro::MRQ_LISTBOX_RESULT), 2);
    // A box of Yes and No closed without a choice: No.
    macro::MacroMsgBoxRequest box{};
    box.type = 4;
    h.Serve(macro::MRQ_MSGBOX_SHOW, reinterpret_cast<intptr_t>(&box));
    EXPECT_TRUE(h.host.Context().hDoneEvent.IsSet());
    EXPECT_EQ(h.Serve(macro::MRQ_MSGBOX_RESULT), 7);
    EXPECT_FALSE(h.host.IsMacroDialogShown());
}

TEST(ProgramMacroHostDialogs, TheCountDownBoxIsShownAndItsAnswerKept) {
    Hosting h;
    macro::MacroMsgBoxRequest box{};
    // 0x124 is 256 + 32 + 4, the 292 expected in the recorded text.
    box.type = 0x124;
    box.seconds = 5;
    Put(box.text, "go on?");
    Put(box.caption, "question");
    h.Serve(macro::MRQ_MSGBOX_SHOW, reinterpret_cast<intptr_t>(&box));
    EXPECT_EQ(h.window.msgBox, "292|5|go on?|question");
    EXPECT_FALSE(h.host.Context().hDoneEvent.IsSet());
    h.host.MsgBoxEnded(7);
    EXPECT_TRUE(h.host.Context().hDoneEvent.IsSet());
    EXPECT_EQ(h.Serve(macro::MRQ_MSGBOX_RESULT), 7);
}

TEST(ProgramMacroHostDialogs, TheInputBoxAnswersOverTheTextAndAMaskedAnswerIsNeverWatched) {
    Hosting h;
    MacroDebugger debugger(h.host, h.window);
    struct Case {
        std::optional<std::string> typed;
        int mask;
        const char* text;
        const char* watched;
    };
    // The mask shows eight asterisks for the six letters of "hidden", so the length is not given
    // away either. With nothing typed the text becomes empty and the default is not used. The null
    // text marks the row that checks only the cut.
    const Case cases[] = {
        {std::string("plain"), 0, "plain", "P$ = \"plain\""},
        {std::string("hidden"), 1, "hidden", "P$ = ********"},
        {std::nullopt, 0, "", "P$ = \"\""},
        {std::string(300, 'z'), 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Needs to be fresh for each row, because the answer overwrites the field that held the
        // prompt.
        macro::MacroInputBoxRequest record{};
        record.seconds = 3;
        Put(record.text, "prompt");
        Put(record.title, "title");
        Put(record.defaultText, "default");
        record.mask = c.mask;
        h.window.typed = c.typed;
        EXPECT_EQ(h.Serve(macro::MRQ_INPUTBOX, reinterpret_cast<intptr_t>(&record)), 0);
        EXPECT_EQ(h.window.inputBox, std::string("prompt|title|default|3|") + (c.mask ? "mask" : ""));
        if (!c.text) {
            // Of the 300 characters typed, 255 remain, and the prompt that stood there is gone.
            EXPECT_EQ(std::string(record.text), std::string(255, 'z'));
            continue;
        }
        EXPECT_STREQ(record.text, c.text);
        // Without this the watches of earlier rows would add lines, and exactly one is expected.
        h.host.Context().ClearWatches();
        h.host.Context().AddWatch("P$");
        const std::string value = c.text;
        // Stands in for evaluating the expression: P$ is given the same text as the answer, and
        // the string type returned makes the debugger show it in quotes.
        h.host.Context().EvaluateWatches([&](const std::string&, std::string& text, int64_t&) {
            text = value;
            return static_cast<int>(macro::MVT_STRING);
        });
        EXPECT_EQ(debugger.WatchLines(), std::vector<std::string>{c.watched});
    }
}

// A macro's record reaches each box in the box's own fields: every text whole up to 255 bytes, a
// longer one cut there, the one beside it untouched.
TEST(ProgramMacroHostDialogs, ARecordsTextsReachTheBoxesWholeOrCutAt255Bytes) {
    const std::string full(255, 'f');
    // 261 characters, so exactly the six of "beyond" must be lost.
    const std::string longer = std::string(255, 'l') + "beyond";
    const std::string cut(255, 'l');
    // The texts go into the record's text slots 0 to 2, and shown reads back what the window
    // received. A full or overlong text sits beside another one, so a copy running past its field
    // would show up in the neighbour.
    const struct {
        const char* what;
        int code;
        std::string texts[3];
        std::function<std::string(const DialogWindow&)> shown;
        std::string expected;
    } cases[] = {
        {"message box", macro::MRQ_MSGBOX_SHOW, {longer, full, ""},
         [](const DialogWindow& w) { return w.msgBox; }, "0|0|" + cut + "|" + full},
        {"input box", macro::MRQ_INPUTBOX, {full, longer, "ok"},
         [](const DialogWindow& w) { return w.inputBox; }, full + "|" + cut + "|ok|0|"},
        {"list box", macro::MRQ_LISTBOX_SHOW, {"title", longer, ""},
         [](const DialogWindow& w) { return w.shownList.title + "|" + w.shownList.caption; }, "title|" + cut},
    };
    for (const auto& tc : cases) {
        Hosting h;
        h.window.typed = std::string("answer");
        h.Serve(macro::MRQ_LISTBOX_CREATE);
        // Its numbers are never set here; the zeros in the expected strings, such as "0|0|", rely
        // on the record starting out zeroed.
        macro::MacroRequestRecord record;
        for (int i = 0; i < 3; ++i) record.text[i] = tc.texts[i];
        EXPECT_EQ(h.host.ServeRecord(tc.code, record), 0) << tc.what;
        EXPECT_EQ(tc.shown(h.window), tc.expected) << tc.what;
    }
    // A button's text likewise.
    Hosting h;
    h.Serve(macro::MRQ_LISTBOX_CREATE);
    macro::MacroRequestRecord button;
    // For a button, number 0 carries the index and text 0 the label.
    button.number[0] = 4;
    button.text[0] = longer;
    EXPECT_EQ(h.host.ServeRecord(macro::MRQ_LISTBOX_BUTTON, button), 0);
    macro::MacroRequestRecord show;
    // The window sees the buttons only when the list is shown, so an empty show record is sent to
    // bring the label out.
    h.host.ServeRecord(macro::MRQ_LISTBOX_SHOW, show);
    EXPECT_EQ(h.window.shownList.buttons[4], cut);
}

}  // namespace
