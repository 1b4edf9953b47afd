// The terminal file: round trips of every field in both kanji modes, files written from the format's
// description (the current format in each of its versions, the older WORD-based one), protected
// files, the trailer of UTF-8 terminals, and damaged files, which are refused and leave the document as
// it was.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "resources/string_table.h"
#include "terminal/connect_host.h"
#include "terminal/global_settings.h"
#include "terminal/terminal_file.h"
#include "terminal/terminal_file_format.h"
#include "terminal_file_fixtures.h"
#include "terminal_test_support.h"
#include "transfer/crc.h"

namespace {

using kvtest::CurrentFile;
using kvtest::OldFile;
using kvtest::RecordingHost;
using kvtest::Sjis;
using kvtest::TempProfile;

// Shared by the checks for refused files. It is converted with Sjis because the recorded messages
// are compared byte for byte.
const std::string kNotKovlin =
    Sjis("サポートされないバージョンのKovlinファイルか、正しいKovlinファイルではありません。");

// Answers the Yes / No questions as told.
class FileTestHost : public RecordingHost {
  public:
    // Calls the base class first so that the message and icon are still recorded, then replaces
    // only the answer to a Yes / No question. Any other box is answered with Ok.
    MsgResult MessageBox(std::string_view text, MsgButtons buttons, MsgIcon icon) override {
        RecordingHost::MessageBox(text, buttons, icon);
        return buttons == MsgButtons::YesNo ? yesNo : MsgResult::Ok;
    }
    // Starts as No, so a test has to ask for a newer file to be loaded.
    MsgResult yesNo = MsgResult::No;
};

// The password dialog: tries the typed passwords in turn and gives up after the last.
class PasswordHost : public TerminalFileHost {
  public:
    // Registers itself for the whole process and takes itself out again on destruction. The
    // destructor sets no host at all rather than an earlier one, so only one of these should be
    // alive at a time.
    PasswordHost() { SetTerminalFileHost(this); }
    ~PasswordHost() override { SetTerminalFileHost(nullptr); }
    // The dialog does not see the right password; it only learns from `matches` whether a typed
    // one fits. It counts calls in `asked` and typed passwords in `tries`, so a test can tell one
    // dialog with three attempts from three dialogs.
    FilePasswordAnswer AskFilePassword(std::string_view userId,
                                       const std::function<bool(std::string_view)>& matches) override {
        ++asked;
        shownUserId = userId;
        for (const std::string& p : typed) {
            ++tries;
            if (matches(p)) return FilePasswordAnswer::kMatched;
        }
        return FilePasswordAnswer::kCancelled;
    }
    // A missingId of 0 means that no device is missing, so an id of 0 is not reported either.
    bool TapiLacksPermanentId(uint32_t id) override { return missingId != 0 && id == missingId; }
    std::vector<std::string> typed;
    int asked = 0;
    int tries = 0;
    std::string shownUserId;
    uint32_t missingId = 0;
};

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns a document.
std::unique_ptr<CKvlDoc> NewDoc() {
    auto doc = std::make_unique<CKvlDoc>();
    EXPECT_TRUE(doc->OnNewDocument());
    return doc;
}

// Returns the file as bytes in memory, so most tests can cut or change it without touching the
// disk.
std::string Save(CKvlDoc& doc) {
    platform::ArchiveWriter out;
    doc.Serialize(out);
    return out.Bytes();
}

// As the open step does it: the defaults, then the file. True when the file was taken.
bool Load(CKvlDoc& doc, std::string_view bytes) {
    // The document is cleared before reading, so its old contents are gone even when the file is
    // refused. Tests that check for an unchanged document call Serialize themselves.
    doc.DeleteContents();
    platform::ArchiveReader in(bytes);
    try {
        doc.Serialize(in);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Everything a terminal file holds of the document, with the marker's fresh random values left out.
std::string Fingerprint(CKvlDoc& doc) {
    // Two saves of one document may differ in the marker bytes, so these are blanked with zeros of
    // the same length and nothing after them moves. The protect flag is stored only through those
    // bytes and would be lost with them, hence the letter at the end.
    std::string bytes = Save(doc);
    bytes.replace(term_file::kMarkerOffset, term_file::kMarkerBytes, term_file::kMarkerBytes, '\0');
    return bytes + (doc.m_bProtectFile ? "P" : "U");
}

// Reads the ring from memory, not from a saved file, and so covers the code page text and the wide
// text together whatever the kanji code. The positions in front catch a ring whose lines are right
// but whose end or column is not.
std::string RingContents(const CKvlDoc& doc) {
    const TermScreen& s = doc.Screen();
    std::ostringstream out;
    out << s.RingLastLine() << '/' << s.RingColumn() << '/' << s.RingWideColumn() << '/'
        << s.ConnectRingLine() << '|';
    for (int i = 0; i <= s.RingLastLine(); ++i) {
        out.write(s.GetLineText(RingLine(i)), kRingLineBytes);
        // The wide text has one 16-bit cell for each byte of the line, hence twice the size.
        out.write(reinterpret_cast<const char*>(s.GetLineWideText(RingLine(i))), kRingLineBytes * 2);
    }
    return out.str();
}

// Compares the cells in the form the kanji code uses, wide for UTF-8 and bytes otherwise, and adds
// the attributes and font classes of each row. Size and cursor go in front, so equal cells on
// screens of different size do not match.
std::string ScreenContents(const CKvlDoc& doc) {
    const TermScreen& s = doc.Screen();
    std::ostringstream out;
    out << s.ScreenRows() << 'x' << s.ScreenColumns() << '@' << s.CursorRow() << ',' << s.CursorCol() << '|';
    const auto columns = static_cast<std::size_t>(s.ScreenColumns());
    for (int r = 0; r < s.ScreenRows(); ++r) {
        if (doc.IsUtf8())
            out.write(reinterpret_cast<const char*>(s.RowWide(Row(r))),
                      static_cast<std::streamsize>(columns * 2));
        else
            out.write(s.RowChars(Row(r)), static_cast<std::streamsize>(columns));
        out.write(reinterpret_cast<const char*>(s.RowAttrs(Row(r))), static_cast<std::streamsize>(columns));
        out.write(reinterpret_cast<const char*>(s.RowFontClasses(Row(r))),
                  static_cast<std::streamsize>(columns));
    }
    return out.str();
}

// Feeds the text through the emulator as received data, so escape sequences, wrapping and the ring
// behave as in a session.
void Show(CKvlDoc& doc, std::string_view text) {
    doc.Emulator().ShowText(text.data(), static_cast<int>(text.size()), true);
}

// ---- Round trips: every field ------------------------------------------------------------------------

// One stored field: set to a value of variant 0 or 1 (variant 0 always differs from the default), and
// read back as text.
struct Field {
    // Shown when a check fails; the round trip also looks for the name "screen size" to set that
    // field ahead of the others.
    std::string name;
    std::function<void(CKvlDoc&, int)> set;
    std::function<std::string(const CKvlDoc&)> get;
};

// The member pointer is a template argument, so one function serves members of different integer
// types. The values arrive as long long and are cast to the member's own type; the getter widens
// them again for the text.
template <auto M>
Field Value(const char* name, long long v0, long long v1) {
    return {name,
            [=](CKvlDoc& d, int v) {
                d.*M = static_cast<std::remove_reference_t<decltype(d.*M)>>(v == 0 ? v0 : v1);
            },
            [](const CKvlDoc& d) { return std::to_string(static_cast<long long>(d.*M)); }};
}

// A flag: variant 0 the opposite of the default, variant 1 alternating along the table, so that two
// neighbouring flags swapped by the writer or the reader show.
template <auto M>
Field Flag(const char* name, bool def, int row) {
    // With an even row variant 1 is the opposite of the default, with an odd row the default
    // itself. Two neighbours with equal defaults then differ in variant 1, and two with different
    // defaults differ in variant 0, so a swap shows in at least one of the runs.
    return {name, [=](CKvlDoc& d, int v) { d.*M = v == 0 ? !def : (row % 2 == 0) != def; },
            [](const CKvlDoc& d) { return std::string(d.*M ? "1" : "0"); }};
}

// The text starts with a double-byte character and contains the member's name, so it checks
// non-ASCII bytes and cannot be mistaken for another field's text.
template <auto M>
Field Text(const char* name) {
    return {name, [=](CKvlDoc& d, int v) { d.*M = Sjis("値") + name + std::to_string(v); },
            [](const CKvlDoc& d) { return d.*M; }};
}

template <auto M>
void Texts(std::vector<Field>& fields, const char* name, int count) {
    // Makes one field for each element. The index is part of the text, so elements stored in the
    // wrong order are reported by number.
    for (int i = 0; i < count; ++i) {
        const std::string n = std::string(name) + "[" + std::to_string(i) + "]";
        fields.push_back(
            {n, [=](CKvlDoc& d, int v) { (d.*M)[static_cast<std::size_t>(i)] = n + "#" + std::to_string(v); },
             [=](const CKvlDoc& d) { return (d.*M)[static_cast<std::size_t>(i)]; }});
    }
}

// An int array: element i is f(i, variant).
template <auto M>
void Numbers(std::vector<Field>& fields, const char* name, int count, std::function<int(int, int)> f) {
    // Each element gets its own number from f, again so that a shifted or swapped element shows.
    // The cast is needed because the arrays have different element types.
    for (int i = 0; i < count; ++i) {
        fields.push_back(
            {std::string(name) + "[" + std::to_string(i) + "]",
             [=](CKvlDoc& d, int v) {
                 (d.*M)[static_cast<std::size_t>(i)] =
                     static_cast<std::remove_reference_t<decltype((d.*M)[0])>>(f(i, v));
             },
             [=](const CKvlDoc& d) { return std::to_string((d.*M)[static_cast<std::size_t>(i)]); }});
    }
}

// The table behind the round trip. A setting added to the file format needs a line here, or the
// round trip will not notice when it is lost.
std::vector<Field> StoredFields(bool screen) {
    using D = CKvlDoc;
    std::vector<Field> f;
    int row = 0;
    // `row` is read while the argument is being built, before this lambda adds one, so the flags
    // are numbered 0, 1, 2 in the order listed.
    auto flag = [&](Field field) {
        f.push_back(std::move(field));
        ++row;
    };
    flag(Flag<&D::m_bKinsoku>("m_bKinsoku", true, row));
    flag(Flag<&D::m_bNoSplitWordWrap>("m_bNoSplitWordWrap", true, row));
    flag(Flag<&D::m_bRunLoginMacro>("m_bRunLoginMacro", false, row));
    flag(Flag<&D::m_bArrowSendsCtrl>("m_bArrowSendsCtrl", false, row));
    flag(Flag<&D::m_bEscSendsCtrl>("m_bEscSendsCtrl", false, row));
    flag(Flag<&D::m_bRedial>("m_bRedial", true, row));
    flag(Flag<&D::m_bWideDeleteBs2>("m_bWideDeleteBs2", false, row));
    flag(Flag<&D::m_bWordWrap>("m_bWordWrap", true, row));
    flag(Flag<&D::m_bAutoLineBreak>("m_bAutoLineBreak", true, row));
    flag(Flag<&D::m_bSaveModemProfile>("m_bSaveModemProfile", false, row));
    flag(Flag<&D::m_bWaitForChar>("m_bWaitForChar", true, row));
    flag(Flag<&D::m_bAutoProtocol>("m_bAutoProtocol", false, row));
    flag(Flag<&D::m_bSwapBsDel>("m_bSwapBsDel", false, row));
    flag(Flag<&D::m_bCrLfGlitch>("m_bCrLfGlitch", true, row));
    flag(Flag<&D::m_bSiSo>("m_bSiSo", false, row));
    flag(Flag<&D::m_bLogFaithful>("m_bLogFaithful", false, row));
    flag(Flag<&D::m_bAppCursorSetting>("m_bAppCursorSetting", false, row));
    flag(Flag<&D::m_bAppKeypadSetting>("m_bAppKeypadSetting", false, row));
    flag(Flag<&D::m_bTextSendFollowText>("m_bTextSendFollowText", true, row));
    flag(Flag<&D::m_bKeepFileTime>("m_bKeepFileTime", false, row));
    flag(Flag<&D::m_bLogSkipAppKeypad>("m_bLogSkipAppKeypad", false, row));
    flag(Flag<&D::m_bEscapeAllCtrl>("m_bEscapeAllCtrl", false, row));
    flag(Flag<&D::m_bExternalTool>("m_bExternalTool", false, row));
    flag(Flag<&D::m_bLogDeleteBs>("m_bLogDeleteBs", false, row));
    flag(Flag<&D::m_bLogDeleteNul>("m_bLogDeleteNul", false, row));
    flag(Flag<&D::m_bLocalEcho>("m_bLocalEcho", false, row));
    flag(Flag<&D::m_bReceiveCrLf>("m_bReceiveCrLf", false, row));
    flag(Flag<&D::m_bSendCrLf>("m_bSendCrLf", false, row));
    flag(Flag<&D::m_bNoCtrlKeySend>("m_bNoCtrlKeySend", true, row));
    flag(Flag<&D::m_bOpenFolder>("m_bOpenFolder", true, row));
    flag(Flag<&D::m_bIgnoreLeadBeforeCtrl>("m_bIgnoreLeadBeforeCtrl", false, row));
    flag(Flag<&D::m_bLogPrinterControl>("m_bLogPrinterControl", false, row));
    flag(Flag<&D::m_bTelnetBinary>("m_bTelnetBinary", false, row));
    flag(Flag<&D::m_bWideBsOnce>("m_bWideBsOnce", false, row));
    flag(Flag<&D::m_bBreakOnBPlusAbort>("m_bBreakOnBPlusAbort", true, row));
    flag(Flag<&D::m_bRasConnectCheck>("m_bRasConnectCheck", false, row));
    flag(Flag<&D::m_bDeleteReceivedLf>("m_bDeleteReceivedLf", false, row));
    flag(Flag<&D::m_bLogDeleteLoneCr>("m_bLogDeleteLoneCr", false, row));
    flag(Flag<&D::m_bUseColor>("m_bUseColor", true, row));
    flag(Flag<&D::m_bAutoWrapSetting>("m_bAutoWrapSetting", true, row));
    flag(Flag<&D::m_bAutoRepeatSetting>("m_bAutoRepeatSetting", true, row));
    flag(Flag<&D::m_bReverseScreenSetting>("m_bReverseScreenSetting", false, row));
    flag(Flag<&D::m_bPrintByPrinterControl>("m_bPrintByPrinterControl", true, row));
    // The 44th flag, so its row is 43 and odd: variant 0 protects the file and variant 1 does not.
    // The password question is therefore exercised in one run only.
    flag(Flag<&D::m_bProtectFile>("m_bProtectFile", false, row));
    // Variant 0 clears all three and variant 1 sets only the middle one, which tells the middle
    // flag from its neighbours.
    for (int i = 0; i < kTriggerCount; ++i) {
        f.push_back(
            {"m_abTriggerAsk[" + std::to_string(i) + "]",
             [=](CKvlDoc& d, int v) { d.m_abTriggerAsk[static_cast<std::size_t>(i)] = v == 1 && i == 1; },
             [=](const CKvlDoc& d) {
                 return std::to_string(d.m_abTriggerAsk[static_cast<std::size_t>(i)]);
             }});
    }

    // 65315 does not fit a signed 16-bit number, so a sign-extending read would return a different
    // speed.
    f.push_back(Value<&D::m_wSpeed>("m_wSpeed", 9600, 65315));
    f.push_back(Value<&D::m_wDataBits>("m_wDataBits", 0, 1));
    f.push_back(Value<&D::m_wStopBits>("m_wStopBits", 2, 1));
    f.push_back(Value<&D::m_wParity>("m_wParity", 1, 2));
    f.push_back(Value<&D::m_wFlowControl>("m_wFlowControl", 2, 0));
    f.push_back(Value<&D::m_nMaxWaitSeconds>("m_nMaxWaitSeconds", 90, 7));
    f.push_back(Value<&D::m_nLogMode>("m_nLogMode", 2, 1));
    f.push_back(Value<&D::m_nModemProfile>("m_nModemProfile", 3, 2));
    f.push_back(Value<&D::m_nLineWidth>("m_nLineWidth", 72, 40));
    // The negative value checks that the character keeps its sign on its way through a 32-bit
    // integer.
    f.push_back(Value<&D::m_chWaitChar>("m_chWaitChar", '>', -3));
    f.push_back(Value<&D::m_nArchiveAction>("m_nArchiveAction", 3, 2));
    f.push_back(Value<&D::m_nSameNameAction>("m_nSameNameAction", 4, 5));
    // 11 is the largest protocol number accepted; the damaged-file test has 12 refused.
    f.push_back(Value<&D::m_nDownloadProtocol>("m_nDownloadProtocol", 7, 11));
    f.push_back(Value<&D::m_nUploadProtocol>("m_nUploadProtocol", 9, 0));
    f.push_back(Value<&D::m_nTotalConnectSeconds>("m_nTotalConnectSeconds", 86400, 12345678));
    f.push_back(Value<&D::m_nDeleteAfterSend>("m_nDeleteAfterSend", 2, 0));
    f.push_back(Value<&D::m_nRedialInterval>("m_nRedialInterval", 60, 3));
    f.push_back(Value<&D::m_nSkipInterval>("m_nSkipInterval", 5, 2));
    f.push_back(Value<&D::m_nRecvWindow>("m_nRecvWindow", 25, 3));
    f.push_back(Value<&D::m_nSendWindow>("m_nSendWindow", 24, 4));
    f.push_back(Value<&D::m_nTabSpaces>("m_nTabSpaces", 4, 0));
    f.push_back(Value<&D::m_nQuoteLineWidth>("m_nQuoteLineWidth", 60, 100));
    f.push_back(Value<&D::m_wCharDelay>("m_wCharDelay", 5, 65535));
    f.push_back(Value<&D::m_wLineDelay>("m_wLineDelay", 30, 1));
    f.push_back(Value<&D::m_nUploadNameCase>("m_nUploadNameCase", 1, 2));
    // The second time is above 0x7FFFFFFF. It comes back equal only if the stored 32 bits are read
    // as unsigned.
    f.push_back(Value<&D::m_timeLastDisconnect>("m_timeLastDisconnect", 1234567890, 0xFFFFFFF0));
    // Two flags of the line are set together: variant 0 is a serial port, variant 1 telephony. The
    // second survives loading only while the host reports a telephony device.
    f.push_back({"connection kind",
                 [](CKvlDoc& d, int v) {
                     d.m_line.bTelnet = false;
                     d.m_line.bUseTapi = v == 1;
                 },
                 [](const CKvlDoc& d) { return std::to_string(d.GetConnectionKind()); }});

    f.push_back(Text<&D::m_strLogName>("m_strLogName"));
    f.push_back(Text<&D::m_strQuoteMark>("m_strQuoteMark"));
    f.push_back(Text<&D::m_strLoginMacro>("m_strLoginMacro"));
    f.push_back(Text<&D::m_strTelnetService>("m_strTelnetService"));
    f.push_back(Text<&D::m_strRasEntry>("m_strRasEntry"));
    f.push_back(Text<&D::m_strUserId>("m_strUserId"));
    // Ten bytes with double-byte characters in variant 0, and in variant 1 exactly the 24
    // characters the password block can hold.
    f.push_back({"m_strPassword",
                 [](CKvlDoc& d, int v) {
                     d.m_strPassword = v == 0 ? Sjis("秘密のpass") : "abcdefghijklmnopqrstuvwx";  // 24 bytes
                 },
                 [](const CKvlDoc& d) { return d.m_strPassword; }});

    Texts<&D::m_astrApName>(f, "m_astrApName", kAccessPointCount);
    Texts<&D::m_astrApNumber>(f, "m_astrApNumber", kAccessPointCount);
    Texts<&D::m_astrApHost>(f, "m_astrApHost", kAccessPointCount);
    Texts<&D::m_astrApCountry>(f, "m_astrApCountry", kAccessPointCount);
    Texts<&D::m_astrApAreaCode>(f, "m_astrApAreaCode", kAccessPointCount);
    // Gives 1 to 4 and leaves out 0: point 0 has 1, point 3 has 4 and point 4 has 1 again. Variant
    // 1 moves them all on by one.
    Numbers<&D::m_anApLoginCommand>(f, "m_anApLoginCommand", kAccessPointCount,
                                    [](int i, int v) { return (i + v) % 4 + 1; });
    Numbers<&D::m_anApErrorCorrection>(f, "m_anApErrorCorrection", kAccessPointCount,
                                       [](int i, int v) { return (i + v) % 3 + 1; });
    Numbers<&D::m_anApCompression>(f, "m_anApCompression", kAccessPointCount,
                                   [](int i, int v) { return v == 0 ? 1 : i % 2; });
    // Variant 0 gives 7 down to 0, and variant 1 gives 6 down to 0 and then 7. Both use each order
    // once.
    Numbers<&D::m_anDialOrder>(f, "m_anDialOrder", kAccessPointCount,
                               [](int i, int v) { return 7 - (i + v) % 8; });
    Texts<&D::m_astrLoginCommand>(f, "m_astrLoginCommand", kLoginCommandCount);
    Numbers<&D::m_anFuncKind>(f, "m_anFuncKind", kFunctionKeyCount,
                              [](int i, int v) { return (i + v) % 3 + 1; });
    // Starts above 32767 to show a signed read, and moves by 100 in variant 1 so that the two runs
    // share no value.
    Numbers<&D::m_awFuncCommand>(f, "m_awFuncCommand", kFunctionKeyCount,
                                 [](int i, int v) { return 32768 + i + 100 * v; });
    Texts<&D::m_astrFuncString>(f, "m_astrFuncString", kFunctionKeyCount);
    Texts<&D::m_astrFuncLabel>(f, "m_astrFuncLabel", kFunctionKeyCount);
    Texts<&D::m_astrTrigger>(f, "m_astrTrigger", kTriggerCount);

    // 0x10203 needs more than 16 bits, so an id cut to a WORD would show.
    f.push_back(Value<&D::m_dwTapiPermanentId>("m_dwTapiPermanentId", 0x10203, 77));
    // The configuration is plain bytes with a separate size. The first one has a zero byte in its
    // middle, which would end it early if it were handled as text, and the second has 300 bytes,
    // more than a one-byte size can express.
    f.push_back({"telephony configuration",
                 [](CKvlDoc& d, int v) {
                     const std::string config =
                         v == 0 ? std::string("dev\0cfg", 7) : std::string(300, '\x5A');
                     d.m_pTapiConfig.reset(new uint8_t[config.size()]);
                     std::memcpy(d.m_pTapiConfig.get(), config.data(), config.size());
                     d.m_nTapiConfigSize = static_cast<int>(config.size());
                 },
                 [](const CKvlDoc& d) {
                     return std::string(reinterpret_cast<const char*>(d.m_pTapiConfig.get()),
                                        static_cast<std::size_t>(d.m_nTapiConfigSize));
                 }});
    // A TTY file has no screen part, so there the size is not a stored field and could not come
    // back.
    if (screen) {
        f.push_back(
            {"screen size",
             [](CKvlDoc& d, int v) { d.Emulator().SetScreenSize(v == 0 ? 30 : 25, v == 0 ? 100 : 132); },
             [](const CKvlDoc& d) {
                 return std::to_string(d.Screen().ScreenRows()) + "x" +
                        std::to_string(d.Screen().ScreenColumns());
             }});
    }
    return f;
}

struct Mode {
    // Becomes part of the test's name, so only letters, digits and underscores may be used.
    const char* name;
    int kanji;
    int emulation;
};

class TerminalFileRoundTrip : public ::testing::TestWithParam<Mode> {
  protected:
    // All three are built anew for each mode. The password host is needed because variant 0 is a
    // protected file, which is refused when there is no dialog.
    TempProfile profile;
    RecordingHost host;
    PasswordHost passwords;
};

// The received text: enough lines that the ring holds many, colours and a bold run on the screen, and a
// last line left half written.
std::string SampleText(bool utf8, int variant) {
    std::string text;
    for (int i = 0; i < 40 + variant; ++i) {
        text += "\x1b[3" + std::to_string(i % 8) + ";4" + std::to_string((i + 3) % 8) + "m";
        if (i % 5 == 0) text += "\x1b[1m";
        text += utf8 ? "行 " + std::to_string(i) + " 日本語テキスト" : "line " + std::to_string(i) + " text";
        text += "\x1b[0m\r\n";
    }
    // No line end follows, so the ring column and the cursor are left in the middle of a line and
    // not at 0.
    text += utf8 ? "半分の行" : "half a line";
    return text;
}

TEST_P(TerminalFileRoundTrip, EveryFieldComesBack) {
    const Mode mode = GetParam();
    // Without a device the reader clears the telephony flag, and the connection kind of variant 1
    // would not come back.
    host.tapiDevice = true;
    const bool screen = mode.emulation != EMU_TTY;
    const std::vector<Field> fields = StoredFields(screen);
    // An untouched document, used to prove that variant 0 differs from the defaults in each field.
    const auto defaults = NewDoc();
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        auto a = NewDoc();
        a->SetKanjiCode(mode.kanji);
        ASSERT_TRUE(a->Emulator().SetEmulation(mode.emulation));
        // The screen size first and the other settings after the text, which several of them would
        // change on its way in.
        for (const Field& field : fields)
            if (field.name == "screen size") field.set(*a, variant);
        // In the order used here the text meets the final screen size but still the default
        // settings.
        Show(*a, SampleText(mode.kanji == KANJI_UTF8, variant));
        for (const Field& field : fields)
            if (field.name != "screen size") field.set(*a, variant);
        // Must not lie past the last ring line, or the file is refused; the sample text leaves
        // more than 30 lines.
        a->Screen().SetConnectRingLine(3 + variant);
        passwords.typed = {a->m_strPassword};
        // The dialog is expected only for a protected file with a password: once in variant 0, not
        // at all in variant 1.
        const int asked = a->m_bProtectFile && !a->m_strPassword.empty() ? 1 : 0;

        const std::string file = Save(*a);
        // Gets only its buffers and not the new-document step, because Load brings in the defaults
        // first, as opening a file does.
        auto b = std::make_unique<CKvlDoc>();
        ASSERT_TRUE(b->AllocBuffers());
        ASSERT_TRUE(Load(*b, file)) << (host.messages.empty() ? "" : host.messages.back());
        EXPECT_EQ(b->m_nKanjiCode, mode.kanji);
        EXPECT_EQ(b->m_nEmulation, mode.emulation);
        for (const Field& field : fields) {
            EXPECT_EQ(field.get(*b), field.get(*a)) << field.name;
            if (variant == 0) {
                // Keeps the table useful: a field that the reader ignores would stay at its
                // default, and this would go unnoticed if variant 0 stored the same value. When a
                // default changes, its line in StoredFields may need another value.
                EXPECT_NE(field.get(*b), field.get(*defaults)) << field.name << " is its default";
            }
        }
        // Compared inside EXPECT_TRUE so that a failure prints a short note and not the whole
        // ring.
        EXPECT_TRUE(RingContents(*b) == RingContents(*a)) << "the ring";
        // Makes sure that the comparison above was made on a well-filled ring and not on two
        // nearly empty ones.
        EXPECT_GT(a->Screen().RingLastLine(), 30);
        EXPECT_GT(a->Screen().RingColumn(), 0);
        if (screen) {
            EXPECT_TRUE(ScreenContents(*b) == ScreenContents(*a)) << "the screen";
            if (mode.emulation == EMU_VT100) {
                // Looks at the first cell of each row; one coloured cell is enough to show that
                // the attributes compared above were not all blank. Only the VT100 modes are held
                // to it.
                bool coloured = false;
                for (int r = 0; r < a->Screen().ScreenRows(); ++r)
                    coloured = coloured || a->Screen().RowAttrs(Row(r))[0] != kBlankAttr;
                EXPECT_TRUE(coloured);
            }
        }
        // The password of `a` was assigned directly, so its filler is derived here before it
        // serves as the expected value for the loaded document.
        a->SeedPasswordFiller();
        EXPECT_EQ(b->m_anPasswordFiller, a->m_anPasswordFiller);
        EXPECT_EQ(passwords.asked, asked);
        // The password host is shared by both variants, so its count has to start again.
        passwords.asked = 0;
    }
}

// Covers the three emulations and the three kanji codes without all their combinations. UTF-8
// appears with and without a screen part, because its wide cells and trailer depend on both.
INSTANTIATE_TEST_SUITE_P(KanjiModes, TerminalFileRoundTrip,
                         ::testing::Values(Mode{"ShiftJisVt100", KANJI_SJIS, EMU_VT100},
                                           Mode{"EucVt52", KANJI_EUC, EMU_VT52},
                                           Mode{"Utf8Vt100", KANJI_UTF8, EMU_VT100},
                                           Mode{"Utf8Tty", KANJI_UTF8, EMU_TTY}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalFile, WritingChangesNothingInTheDocument) {
    TempProfile profile;
    RecordingHost host;
    auto doc = NewDoc();
    Show(*doc, "some text\r\nmore");
    const std::string before = RingContents(*doc) + ScreenContents(*doc);
    const bool modified = doc->IsModified();
    // Fingerprint saves the document, so two calls are two saves. Equal results show that the
    // first save did not alter what the second one writes.
    const std::string first = Fingerprint(*doc);
    EXPECT_EQ(Fingerprint(*doc), first);
    EXPECT_EQ(RingContents(*doc) + ScreenContents(*doc), before);
    // Saving through Serialize must not touch the modified flag either; that is left to the
    // document's own save step.
    EXPECT_EQ(doc->IsModified(), modified);
}

TEST(TerminalFile, SavedAndOpenedThroughTheDocumentsFileSteps) {
    TempProfile profile;
    RecordingHost host;
    auto a = NewDoc();
    a->m_wSpeed = 19200;
    a->m_astrApHost[3] = "host.example";
    Show(*a, "kept\r\n");
    const std::string path = profile.Root() + "/saved.kvl";
    ASSERT_TRUE(a->OnSaveDocument(path));
    // Starts without buffers or defaults, because OnOpenDocument has to provide both.
    CKvlDoc b;
    ASSERT_TRUE(b.OnOpenDocument(path));
    EXPECT_EQ(b.m_wSpeed, 19200);
    EXPECT_EQ(b.m_astrApHost[3], "host.example");
    EXPECT_EQ(std::string(b.Screen().GetLineText(RingLine(0)), 4), "kept");
    // A document just read from disk has nothing to save, although loading has set many of its
    // fields.
    EXPECT_FALSE(b.IsModified());
    EXPECT_TRUE(host.messages.empty());
}

// ---- Writer and reader against the format's own description -------------------------------------------

TEST(TerminalFile, TheWriterPutsTheHeaderCountsRingAndSeparatorWhereTheFormatSays) {
    // Reads the writer's output step by step instead of loading it, so an error made alike by the
    // writer and the reader cannot hide. Each Skip steps over fields whose contents other tests
    // check.
    TempProfile profile;
    RecordingHost host;
    auto doc = NewDoc();
    doc->m_strUserId = "u";
    Show(*doc, "a\r\nb\r\nc");
    const TermScreen& screen = doc->Screen();
    const std::string f = Save(*doc);
    platform::ArchiveReader in(f);
    // Written out as numbers and not as the constants of the format header, so a change to one of
    // those shows up here.
    EXPECT_EQ(in.ReadU16(), 0xFF30);
    EXPECT_EQ(in.ReadU16(), 0);
    EXPECT_EQ(in.ReadU32(), 5u);
    uint32_t sum = 0;
    // The password block is 112 DWORDs; 24 characters of four pieces each take 96 of them, and the
    // rest are fillers.
    in.Skip(112 * 4);
    // Nine values of one byte each. The document is not protected, so the lowest byte of their sum
    // has to equal the check value.
    for (int i = 0; i < 9; ++i) {
        const uint32_t v = in.ReadU32();
        EXPECT_LE(v, 255u);
        sum += v;
    }
    EXPECT_EQ(sum & 0xFF, term_file::kUnprotectedCheck);
    EXPECT_EQ(in.ReadString(), "u");
    EXPECT_EQ(in.ReadU32(), 80u);
    in.Skip(80 * 4);
    EXPECT_EQ(in.ReadU32(), 5u);
    for (int i = 0; i < 5; ++i) in.ReadString();
    // Each access point is four 32-bit numbers, sixteen bytes, followed by five strings; the fifth
    // is the host, present since version 2.
    for (int i = 0; i < 8; ++i) {
        in.Skip(16);
        for (int k = 0; k < 5; ++k) in.ReadString();
    }
    for (int i = 0; i < 4; ++i) in.ReadString();
    for (int i = 0; i < 30; ++i) {
        // The kind and the command of a key, four bytes each.
        in.Skip(8);
        in.ReadString();
        in.ReadString();
    }
    for (int i = 0; i < 3; ++i) in.ReadString();
    // RingLastLine is an index, so the count in the file is one more.
    const auto lines = static_cast<uint32_t>(screen.RingLastLine() + 1);
    EXPECT_EQ(in.ReadU32(), lines);
    for (uint32_t i = 0; i < lines; ++i) {
        // Lines have 80 bytes here because the terminal is not UTF-8; there they would have 160.
        const auto line = in.ReadBytes(80);
        EXPECT_EQ(std::memcmp(line.data(), screen.GetLineText(RingLine(static_cast<int>(i))), 80), 0) << i;
    }
    EXPECT_EQ(in.ReadU32(), 0xAAAAAAAAu);
    EXPECT_EQ(in.ReadU32(), 24u);
    EXPECT_EQ(in.ReadU32(), 80u);
    EXPECT_EQ(in.ReadU32(), static_cast<uint32_t>(screen.CursorRow()));
    EXPECT_EQ(in.ReadU32(), static_cast<uint32_t>(screen.CursorCol()));
    // A cursor on row 0 would make the check of the stored row pass for a writer that stores
    // nothing but zeros.
    EXPECT_GT(screen.CursorRow(), 0);
    for (int r = 0; r < 24; ++r)
        EXPECT_EQ(std::memcmp(in.ReadBytes(80).data(), screen.RowChars(Row(r)), 80), 0);
    // The attributes and the font classes, one byte for each cell: 2 x 24 x 80 is 3840 bytes.
    in.Skip(2 * 24 * 80);
    EXPECT_EQ(in.ReadU32(), 0u);  // permanent id
    EXPECT_EQ(in.ReadU32(), 0u);  // no configuration
    EXPECT_TRUE(in.AtEnd());      // and no trailer outside UTF-8
}

// Each integer position of the file, the member it becomes and the value the fixture stores there.
struct Position {
    // Counted from 1 as in the format, so the stored value is found at ints[pos - 1].
    int pos;
    const char* member;
    // Returns long long so that flags, signed numbers and 32-bit unsigned values can all be
    // compared with the stored integer without loss.
    std::function<long long(const CKvlDoc&)> get;
};

TEST(TerminalFile, EveryIntegerPositionReachesItsMember) {
    TempProfile profile;
    RecordingHost host;
    // The fixture stores 1 for the telephony flag at position 23, and the reader drops that flag
    // when there is no device.
    host.tapiDevice = true;
    using D = const CKvlDoc&;
    // One row for each position, in file order. Position 29 needs care: the file holds 0xFFFFFFFE
    // and the member -2, which differ as long long, so its getter turns -2 back into the stored
    // number.
    const Position positions[] = {
        {1, "m_bKinsoku", [](D d) { return d.m_bKinsoku; }},
        {2, "m_bNoSplitWordWrap", [](D d) { return d.m_bNoSplitWordWrap; }},
        {3, "m_abTriggerAsk[0]", [](D d) { return d.m_abTriggerAsk[0]; }},
        {4, "m_bRunLoginMacro", [](D d) { return d.m_bRunLoginMacro; }},
        {5, "m_abTriggerAsk[1]", [](D d) { return d.m_abTriggerAsk[1]; }},
        {6, "m_abTriggerAsk[2]", [](D d) { return d.m_abTriggerAsk[2]; }},
        {7, "m_nEmulation", [](D d) { return d.m_nEmulation; }},
        {8, "m_bArrowSendsCtrl", [](D d) { return d.m_bArrowSendsCtrl; }},
        {9, "m_bEscSendsCtrl", [](D d) { return d.m_bEscSendsCtrl; }},
        {10, "m_wSpeed", [](D d) { return d.m_wSpeed; }},
        {11, "m_wDataBits", [](D d) { return d.m_wDataBits; }},
        {12, "m_wStopBits", [](D d) { return d.m_wStopBits; }},
        {13, "m_wParity", [](D d) { return d.m_wParity; }},
        {14, "m_wFlowControl", [](D d) { return d.m_wFlowControl; }},
        {15, "m_nRingLines", [](D d) { return d.Screen().RingLastLine(); }},
        {16, "m_nRingColumn", [](D d) { return d.Screen().RingColumn(); }},
        {17, "m_bRedial", [](D d) { return d.m_bRedial; }},
        {18, "m_bWideDeleteBs2", [](D d) { return d.m_bWideDeleteBs2; }},
        {19, "m_bWordWrap", [](D d) { return d.m_bWordWrap; }},
        {20, "m_nMaxWaitSeconds", [](D d) { return d.m_nMaxWaitSeconds; }},
        {21, "m_nLogMode", [](D d) { return d.m_nLogMode; }},
        {22, "m_nModemProfile", [](D d) { return d.m_nModemProfile; }},
        {23, "bUseTapi", [](D d) { return d.m_line.bUseTapi; }},
        {24, "m_bAutoLineBreak", [](D d) { return d.m_bAutoLineBreak; }},
        {25, "m_bSaveModemProfile", [](D d) { return d.m_bSaveModemProfile; }},
        {26, "m_bWaitForChar", [](D d) { return d.m_bWaitForChar; }},
        {27, "m_nLineWidth", [](D d) { return d.m_nLineWidth; }},
        {28, "m_nKanjiCode", [](D d) { return d.m_nKanjiCode; }},
        {29, "m_chWaitChar", [](D d) { return d.m_chWaitChar == -2 ? 0xFFFFFFFE : 0; }},
        {30, "m_nArchiveAction", [](D d) { return d.m_nArchiveAction; }},
        {31, "m_nSameNameAction", [](D d) { return d.m_nSameNameAction; }},
        {32, "m_nDownloadProtocol", [](D d) { return d.m_nDownloadProtocol; }},
        {33, "m_nUploadProtocol", [](D d) { return d.m_nUploadProtocol; }},
        {34, "m_bAutoProtocol", [](D d) { return d.m_bAutoProtocol; }},
        {35, "m_bSwapBsDel", [](D d) { return d.m_bSwapBsDel; }},
        {36, "m_bCrLfGlitch", [](D d) { return d.m_bCrLfGlitch; }},
        {37, "m_bSiSo", [](D d) { return d.m_bSiSo; }},
        {38, "m_bLogFaithful", [](D d) { return d.m_bLogFaithful; }},
        {39, "m_bAppCursorSetting", [](D d) { return d.m_bAppCursorSetting; }},
        {40, "m_bAppKeypadSetting", [](D d) { return d.m_bAppKeypadSetting; }},
        {41, "m_bTextSendFollowText", [](D d) { return d.m_bTextSendFollowText; }},
        {42, "m_bKeepFileTime", [](D d) { return d.m_bKeepFileTime; }},
        {43, "m_bLogSkipAppKeypad", [](D d) { return d.m_bLogSkipAppKeypad; }},
        {44, "m_bEscapeAllCtrl", [](D d) { return d.m_bEscapeAllCtrl; }},
        {45, "m_bExternalTool", [](D d) { return d.m_bExternalTool; }},
        {46, "bTelnet", [](D d) { return d.m_line.bTelnet; }},
        {47, "m_bLogDeleteBs", [](D d) { return d.m_bLogDeleteBs; }},
        {48, "m_bLogDeleteNul", [](D d) { return d.m_bLogDeleteNul; }},
        {49, "m_bLocalEcho", [](D d) { return d.m_bLocalEcho; }},
        {50, "m_nTotalConnectSeconds", [](D d) { return d.m_nTotalConnectSeconds; }},
        {51, "m_nDeleteAfterSend", [](D d) { return d.m_nDeleteAfterSend; }},
        {52, "m_bReceiveCrLf", [](D d) { return d.m_bReceiveCrLf; }},
        {53, "m_bSendCrLf", [](D d) { return d.m_bSendCrLf; }},
        {54, "m_nRedialInterval", [](D d) { return d.m_nRedialInterval; }},
        {55, "m_nSkipInterval", [](D d) { return d.m_nSkipInterval; }},
        {56, "m_timeLastDisconnect", [](D d) { return d.m_timeLastDisconnect; }},
        {57, "m_nRecvWindow", [](D d) { return d.m_nRecvWindow; }},
        {58, "m_nSendWindow", [](D d) { return d.m_nSendWindow; }},
        {59, "m_nTabSpaces", [](D d) { return d.m_nTabSpaces; }},
        {60, "m_bNoCtrlKeySend", [](D d) { return d.m_bNoCtrlKeySend; }},
        {61, "m_nQuoteLineWidth", [](D d) { return d.m_nQuoteLineWidth; }},
        {62, "m_wCharDelay", [](D d) { return d.m_wCharDelay; }},
        {63, "m_wLineDelay", [](D d) { return d.m_wLineDelay; }},
        {64, "m_bOpenFolder", [](D d) { return d.m_bOpenFolder; }},
        {65, "m_nConnectRingLine", [](D d) { return d.Screen().ConnectRingLine(); }},
        {66, "m_bIgnoreLeadBeforeCtrl", [](D d) { return d.m_bIgnoreLeadBeforeCtrl; }},
        {67, "m_bLogPrinterControl", [](D d) { return d.m_bLogPrinterControl; }},
        {68, "m_bTelnetBinary", [](D d) { return d.m_bTelnetBinary; }},
        {69, "m_bWideBsOnce", [](D d) { return d.m_bWideBsOnce; }},
        {70, "m_bBreakOnBPlusAbort", [](D d) { return d.m_bBreakOnBPlusAbort; }},
        {71, "m_nUploadNameCase", [](D d) { return d.m_nUploadNameCase; }},
        {72, "m_bRasConnectCheck", [](D d) { return d.m_bRasConnectCheck; }},
        {73, "m_bDeleteReceivedLf", [](D d) { return d.m_bDeleteReceivedLf; }},
        {74, "m_bLogDeleteLoneCr", [](D d) { return d.m_bLogDeleteLoneCr; }},
        {75, "m_bUseColor", [](D d) { return d.m_bUseColor; }},
        {76, "m_bAutoWrapSetting", [](D d) { return d.m_bAutoWrapSetting; }},
        {77, "m_bAutoRepeatSetting", [](D d) { return d.m_bAutoRepeatSetting; }},
        {78, "m_bReverseScreenSetting", [](D d) { return d.m_bReverseScreenSetting; }},
        {79, "m_bPrintByPrinterControl", [](D d) { return d.m_bPrintByPrinterControl; }},
        {80, "m_nRingWideColumn", [](D d) { return d.Screen().RingWideColumn(); }},
    };
    const CurrentFile file;
    // Keeps the table and the fixture equally long, so an integer added to the format cannot be
    // left out here.
    ASSERT_EQ(file.ints.size(), std::size(positions));
    CKvlDoc doc;
    ASSERT_TRUE(doc.AllocBuffers());
    ASSERT_TRUE(Load(doc, file.Bytes())) << (host.messages.empty() ? "" : host.messages.back());
    for (const Position& p : positions) {
        EXPECT_EQ(p.get(doc), static_cast<long long>(file.ints[static_cast<std::size_t>(p.pos - 1)]))
            << "position " << p.pos << " (" << p.member << ")";
    }
    // The strings, access points, keys, triggers and ring of the same file.
    EXPECT_EQ(doc.m_strUserId, "guest");
    // The five strings have no names in the file; only their order decides which setting each
    // becomes.
    EXPECT_EQ(doc.m_strLogName, "termlog");
    EXPECT_EQ(doc.m_strQuoteMark, ">>");
    EXPECT_EQ(doc.m_strLoginMacro, "after.mac");
    EXPECT_EQ(doc.m_strTelnetService, "2323");
    EXPECT_EQ(doc.m_strRasEntry, "dialup");
    for (int i = 0; i < 8; ++i) {
        // Expected values come from the fixture's own members, so this loop stays right when its
        // defaults change, apart from the three numbers written out.
        const auto& ap = file.aps[static_cast<std::size_t>(i)];
        EXPECT_EQ(doc.m_anApCompression[i], 1);
        EXPECT_EQ(doc.m_anApErrorCorrection[i], 2);
        EXPECT_EQ(doc.m_anApLoginCommand[i], static_cast<int>(ap.loginCommand));
        EXPECT_EQ(doc.m_anDialOrder[i], 7 - i);
        EXPECT_EQ(doc.m_astrApName[i], ap.name);
        EXPECT_EQ(doc.m_astrApNumber[i], ap.number);
        EXPECT_EQ(doc.m_astrApAreaCode[i], ap.areaCode);
        EXPECT_EQ(doc.m_astrApCountry[i], ap.country);
        EXPECT_EQ(doc.m_astrApHost[i], ap.host);
    }
    EXPECT_EQ(doc.m_astrLoginCommand, file.login);
    for (int i = 0; i < 30; ++i) {
        const auto& key = file.keys[static_cast<std::size_t>(i)];
        EXPECT_EQ(doc.m_anFuncKind[i], static_cast<int>(key.kind)) << i;
        EXPECT_EQ(doc.m_awFuncCommand[i], key.command) << i;
        EXPECT_EQ(doc.m_astrFuncString[i], key.text) << i;
        EXPECT_EQ(doc.m_astrFuncLabel[i], key.label) << i;
    }
    EXPECT_EQ(doc.m_astrTrigger, file.triggers);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(i)), 80),
                  file.ring[static_cast<std::size_t>(i)]);
    // The VT52 screen: rows, cells, attributes masked to their colours, font classes, the cursor.
    EXPECT_EQ(doc.Screen().ScreenRows(), 24);
    EXPECT_EQ(std::string(doc.Screen().RowChars(Row(7)), 80), file.chars[7]);
    // The fixture stores 0x8F; the reader keeps only the bits of 0x77, which leaves 0x07.
    EXPECT_EQ(doc.Screen().RowAttrs(Row(7))[3], 0x07);
    // The fixture gives odd rows font class 1, so row 7 tells a class that was read from the
    // default 0.
    EXPECT_EQ(doc.Screen().RowFontClasses(Row(7))[3], 1);
    EXPECT_EQ(doc.Screen().CursorRow(), 5);
    EXPECT_EQ(doc.Screen().CursorCol(), 9);
    // The file holds no scroll region. After loading it has to span the whole screen, and the
    // bottom is the row after the last one.
    EXPECT_EQ(doc.Screen().ScrollTop(), 0);
    EXPECT_EQ(doc.Screen().ScrollBottom(), 24);
    // Live modes come from the settings just read.
    EXPECT_TRUE(doc.Emulator().m_bAppCursorMode);
    // Position 76 stores 0 although wrapping is on by default, so a live mode left at its default
    // would fail here.
    EXPECT_FALSE(doc.Emulator().m_bAutoWrap);
    EXPECT_TRUE(host.messages.empty());
}

TEST(TerminalFile, TheTelephonyFlagHoldsOnlyWithATelephonyDevice) {
    TempProfile profile;
    RecordingHost host;
    // The file still asks for telephony. With that flag dropped and telnet off, the terminal falls
    // back to the serial port.
    host.tapiDevice = false;
    CKvlDoc doc;
    ASSERT_TRUE(doc.AllocBuffers());
    ASSERT_TRUE(Load(doc, CurrentFile().Bytes()));
    EXPECT_FALSE(doc.m_line.bUseTapi);
    EXPECT_EQ(doc.GetConnectionKind(), CONN_COM);
}

TEST(TerminalFile, DisconnectionTimeIsStoredUnlessDiscarded) {
    TempProfile profile;
    RecordingHost host;
    // The setting is global to the process, so it is remembered here and put back at the end for
    // the tests that follow.
    const bool kept = g_bDiscardDisconnectedTime;
    for (const bool discard : {false, true}) {
        g_bDiscardDisconnectedTime = discard;
        auto a = NewDoc();
        // Has bits set above the lowest 32, so the value read back shows that the upper half is
        // cut off and nothing else happens to it.
        a->m_timeLastDisconnect = (int64_t{3} << 32) | 0x01020304;
        auto b = NewDoc();
        ASSERT_TRUE(Load(*b, Save(*a)));
        // Only the low 32 bits travel; the high ones come back 0.
        EXPECT_EQ(b->m_timeLastDisconnect, discard ? 0 : 0x01020304) << discard;
    }
    g_bDiscardDisconnectedTime = kept;
}

TEST(TerminalFile, TheTelephonyConfigurationIsStoredOnlyWhileSavingItIsOn) {
    TempProfile profile;
    RecordingHost host;
    const bool kept = g_bSaveTapiConfig;
    for (const bool save : {true, false}) {
        g_bSaveTapiConfig = save;
        auto a = NewDoc();
        a->m_dwTapiPermanentId = 9;
        a->m_pTapiConfig.reset(new uint8_t[3]{1, 2, 3});
        a->m_nTapiConfigSize = 3;
        auto b = NewDoc();
        ASSERT_TRUE(Load(*b, Save(*a)));
        // The device id is stored in both cases; the setting governs only the configuration bytes.
        EXPECT_EQ(b->m_dwTapiPermanentId, 9u);
        EXPECT_EQ(b->m_nTapiConfigSize, save ? 3 : 0);
        // Without a configuration the pointer must be null and not point to an empty block.
        EXPECT_EQ(b->m_pTapiConfig != nullptr, save);
    }
    g_bSaveTapiConfig = kept;
}

// ---- Counts and versions --------------------------------------------------------------------------------

struct FileCase {
    const char* name;
    // Edits a default fixture before it is written; `check` then looks at the document loaded from
    // it.
    std::function<void(CurrentFile&)> change;
    std::function<void(const CKvlDoc&)> check;
};

TEST(TerminalFile, CountsAndVersionsAreReadAsTheirFilesWereWritten) {
    TempProfile profile;
    RecordingHost host;
    // These files differ from the default one but are still accepted. Several checks look at a
    // field stored behind the changed part, which is right only if the reader consumed the proper
    // number of bytes.
    const FileCase cases[] = {
        {"79 integers leave the wide column at its default", [](CurrentFile& f) { f.ints.pop_back(); },
         [](const CKvlDoc& d) {
             // Position 80 is the one taken away, so the wide column gets no value from the file;
             // position 79 is still there and is read.
             EXPECT_EQ(d.Screen().RingWideColumn(), 0);
             EXPECT_FALSE(d.m_bPrintByPrinterControl);
         }},
        {"85 integers: five read and dropped",
         [](CurrentFile& f) {
             // Positions 81 to 85, which have no member. The log name is checked because it comes
             // right after the integers.
             f.ints.insert(f.ints.end(), {9, 9, 9, 9, 9});
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.Screen().RingWideColumn(), 7);
             EXPECT_EQ(d.m_strLogName, "termlog");
         }},
        {"a count below 70 still has 70 integers",
         [](CurrentFile& f) {
             f.ints.resize(70);
             // The file claims 12 integers but holds 70, and the reader must take 70 whatever the
             // smaller count says. Position 70 is 0, while the default of its flag is on, so the
             // check shows that it was read.
             f.intCount = 12;
         },
         [](const CKvlDoc& d) {
             EXPECT_FALSE(d.m_bBreakOnBPlusAbort);
             EXPECT_EQ(d.m_strLogName, "termlog");
         }},
        {"four strings: no dial-up entry", [](CurrentFile& f) { f.strings.pop_back(); },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.m_strRasEntry, "");
             EXPECT_EQ(d.m_strTelnetService, "2323");
         }},
        {"seven strings: two dropped",
         [](CurrentFile& f) {
             // The names of the access points follow the strings directly, so a reader that left
             // the two extra ones unread would take them for access point data.
             f.strings.insert(f.strings.end(), {"x", "y"});
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.m_strRasEntry, "dialup");
             EXPECT_EQ(d.m_astrApName[0], "ap0");
         }},
        {"version 1 has no host strings; a dotted number is a host",
         [](CurrentFile& f) {
             f.version = 1;
             // Only point 2 gets a dotted number. Point 1 keeps its plain one, which shows that
             // numbers without a dot stay numbers.
             f.aps[2].number = "bbs.example.jp";
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.m_astrApHost[2], "bbs.example.jp");
             EXPECT_EQ(d.m_astrApNumber[2], "");
             EXPECT_EQ(d.m_astrApHost[1], "");
             EXPECT_EQ(d.m_astrApNumber[1], "03-1234-0001");
         }},
        {"version 2 has no column count: 80 columns",
         [](CurrentFile& f) {
             f.version = 2;
             // The rows stay 80 bytes wide as the constructor made them, which is what a reader
             // without a column count expects.
             f.columns = 132;  // not written
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.Screen().ScreenColumns(), 80);
             EXPECT_EQ(d.Screen().CursorCol(), 9);
         }},
        {"version 3 has no font classes", [](CurrentFile& f) { f.version = 3; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.Screen().RowFontClasses(Row(7))[3], 0); }},
        {"rows and columns out of range become 24 and 80, the cursor stays on the screen",
         [](CurrentFile& f) {
             f.rows = 200;
             f.columns = 300;
             f.cursorRow = 200;
             f.cursorCol = 9999;
             // The reader falls back to 24 x 80 and then takes that many cells, so the file has to
             // hold just those and not 200 x 300.
             f.chars.assign(24, std::string(80, 'r'));
             f.attrs.assign(24, std::string(80, '\x07'));
             f.fontClasses.assign(24, std::string(80, '\0'));
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.Screen().ScreenRows(), 24);
             EXPECT_EQ(d.Screen().ScreenColumns(), 80);
             EXPECT_EQ(d.Screen().CursorRow(), 23);
             EXPECT_EQ(d.Screen().CursorCol(), 79);
             // The last cell of the last row holds the fill letter only if all 24 rows were read
             // with the width of 80.
             EXPECT_EQ(d.Screen().RowChars(Row(23))[79], 'r');
         }},
        {"a TTY file has no screen part", [](CurrentFile& f) { f.Int(CurrentFile::kEmulation) = EMU_TTY; },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.m_nEmulation, EMU_TTY);
             // Position 50 lies far behind the emulation and shows that the integers are read in
             // full for a TTY file too.
             EXPECT_EQ(d.m_nTotalConnectSeconds, 3600);
         }},
        {"bytes after the last field are not read", [](CurrentFile& f) { f.after = "whatever follows"; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_wSpeed, 19200); }},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fixture and a fresh document, so no change carries over to
        // the next.
        CurrentFile file;
        c.change(file);
        CKvlDoc doc;
        ASSERT_TRUE(doc.AllocBuffers());
        ASSERT_TRUE(Load(doc, file.Bytes()));
        c.check(doc);
    }
    // Falling back to defaults and dropping extra fields happens silently; only refused or newer
    // files bring up a box.
    EXPECT_TRUE(host.messages.empty());
}

TEST(TerminalFile, UtfEightFilesOfEachVersionPutTheirCellsWhereThatVersionKeptThem) {
    TempProfile profile;
    RecordingHost host;
    // A cell "日" (U+65E5) then "A", as the file's little-endian bytes.
    const std::string wideCells = std::string("\xE5\x65\x41\x00", 4);
    // Version 1 is left out, as its host rule has a case of its own above. The steps that matter
    // here are 3, from which screen cells are wide, and 5, from which ring lines are.
    for (const uint32_t version : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(version);
        CurrentFile f;
        f.version = version;
        f.Int(CurrentFile::kKanjiCode) = KANJI_UTF8;
        // Replaces four bytes and keeps the row at 80, so a wide row holds 40 cells in this part
        // of the file.
        for (std::string& row : f.chars) row.replace(0, 4, wideCells);
        // Only version 5 stores wide ring lines. Each is rebuilt with 160 bytes: one character of
        // two bytes and 158 zeros.
        if (version >= 5)
            for (std::string& line : f.ring)
                line = std::string("\x42\x30", 2) + std::string(158, '\0');  // "あ"
        CKvlDoc doc;
        ASSERT_TRUE(doc.AllocBuffers());
        ASSERT_TRUE(Load(doc, f.Bytes()));
        if (version >= 3) {
            EXPECT_EQ(doc.Screen().RowWide(Row(4))[0], u'\u65E5');
            EXPECT_EQ(doc.Screen().RowWide(Row(4))[1], u'A');
        } else {
            // A version 2 file keeps bytes in its screen rows even when its kanji code says UTF-8,
            // so they must arrive unchanged in the byte cells.
            EXPECT_EQ(std::string(doc.Screen().RowChars(Row(4)), 4), wideCells);
        }
        if (version >= 5) {
            EXPECT_EQ(doc.Screen().GetLineWideText(RingLine(1))[0], u'\u3042');
        } else {
            EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(1)), 11), "ring line 1");
        }
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST(TerminalFile, ANewerVersionLoadsOnlyAfterYes) {
    TempProfile profile;
    FileTestHost host;
    CurrentFile f;
    // One above the newest known version. The fixture then writes the full current layout, which
    // is what the reader assumes after a Yes.
    f.version = 6;
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        host.messages.clear();
        host.yesNo = answer;
        auto doc = NewDoc();
        const std::string before = Fingerprint(*doc);
        const std::string bytes = f.Bytes();
        // Serialize is called directly because Load would clear the document first, and the
        // comparison after a No would then fail.
        platform::ArchiveReader in(bytes);
        bool loaded = true;
        try {
            doc->Serialize(in);
        } catch (const std::exception&) {
            loaded = false;
        }
        EXPECT_EQ(loaded, answer == MsgResult::Yes);
        // Exactly one box in both cases: a refused question must not be followed by the message
        // about a damaged file.
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0], Sjis("以前、これよりも新しいバージョンのKovlinで保存されています。継続す"
                                         "ると、正しく復元できないことが"
                                         "あります。継続しますか?"));
        EXPECT_EQ(host.icons[0], MsgIcon::Exclamation);
        if (loaded) {
            EXPECT_EQ(doc->m_wSpeed, 19200);
        } else {
            // A No has to leave the document as it was, although the file itself is well formed.
            EXPECT_EQ(Fingerprint(*doc), before);
        }
    }
}

// ---- Damaged files ----------------------------------------------------------------------------------

// A refused file: the message that it is no Kovlin file, and the document as it was.
void ExpectRefused(CKvlDoc& doc, RecordingHost& host, const std::string& bytes, const std::string& what) {
    // Takes both snapshots before the attempt. The fingerprint covers what is saved, and the ring
    // contents add the text form that a save leaves out.
    const std::string before = Fingerprint(doc);
    const std::string ring = RingContents(doc);
    // Cleared so that the count below belongs to this file alone; callers pass the same host many
    // times.
    host.messages.clear();
    // Reads without Load, which would empty the document and make the comparison meaningless.
    platform::ArchiveReader in(bytes);
    EXPECT_ANY_THROW(doc.Serialize(in)) << what;
    ASSERT_EQ(host.messages.size(), 1u) << what;
    EXPECT_EQ(host.messages[0], kNotKovlin) << what;
    EXPECT_TRUE(Fingerprint(doc) == before) << what << ": the document changed";
    EXPECT_TRUE(RingContents(doc) == ring) << what << ": the ring changed";
}

// A document with something of its own that a half-read file would change.
std::unique_ptr<CKvlDoc> DocumentWithContents() {
    auto doc = NewDoc();
    // The speed, the user id and the name of point 5 all differ from the fixture's values, so a
    // field taken over from a refused file changes the fingerprint.
    doc->m_wSpeed = 1200;
    doc->m_strUserId = "mine";
    doc->m_astrApName[5] = "kept";
    Show(*doc, "\x1b[32mmine\r\nalso mine");
    return doc;
}

TEST(TerminalFile, ValuesNoWriterProducesAreRefusedAndChangeNothing) {
    TempProfile profile;
    RecordingHost host;
    using F = CurrentFile;
    // Each entry spoils a value of an otherwise valid file. Many take the first number past the
    // accepted range, such as download protocol 12, where 11 still loads in the round trip.
    const std::pair<const char*, std::function<void(CurrentFile&)>> cases[] = {
        {"second header word 1", [](F& f) { f.second = 1; }},
        {"first word above the marker", [](F& f) { f.marker = 0xFF31; }},
        {"a password piece of 4",
         [](F& f) {
             // Pieces are two bits wide, so 4 is the smallest value that no character can produce.
             f.badPiece = 5;
             f.badPieceValue = 4;
         }},
        {"ring count 0",
         [](F& f) {
             // The lines are taken out and the two line indexes are set to 0 along with the count,
             // so the file does not claim lines it lacks.
             f.ringCount = 0;
             f.ring.clear();
             f.Int(F::kRingLast) = 0;
             f.Int(F::kConnectRingLine) = 0;
         }},
        {"ring count 7201",
         [](F& f) {
             // The ring holds 7200 lines. All 7201 are really written, so the file is refused for
             // the count and not for missing bytes.
             f.ringCount = 7201;
             f.ring.assign(7201, std::string(80, 'x'));
         }},
        {"last line past the stored lines", [](F& f) { f.Int(F::kRingLast) = 3; }},
        {"last line 7200", [](F& f) { f.Int(F::kRingLast) = 7200; }},
        {"ring column 81", [](F& f) { f.Int(F::kRingColumn) = 81; }},
        {"wide ring column 81", [](F& f) { f.Int(F::kRingWideColumn) = 81; }},
        {"connection line past the last line", [](F& f) { f.Int(F::kConnectRingLine) = 3; }},
        {"emulation 3", [](F& f) { f.Int(F::kEmulation) = 3; }},
        {"kanji code 9", [](F& f) { f.Int(F::kKanjiCode) = 9; }},
        {"data bits 2", [](F& f) { f.Int(11) = 2; }},
        {"stop bits 3", [](F& f) { f.Int(12) = 3; }},
        {"log mode 3", [](F& f) { f.Int(21) = 3; }},
        {"modem profile 4", [](F& f) { f.Int(22) = 4; }},
        {"modem profile -1", [](F& f) { f.Int(22) = 0xFFFFFFFF; }},
        {"archive action 4", [](F& f) { f.Int(30) = 4; }},
        {"same-name action 6", [](F& f) { f.Int(31) = 6; }},
        {"download protocol 12", [](F& f) { f.Int(32) = 12; }},
        {"upload protocol 254", [](F& f) { f.Int(33) = 254; }},
        {"delete after send 3", [](F& f) { f.Int(51) = 3; }},
        {"upload name case 3", [](F& f) { f.Int(71) = 3; }},
        {"a speed beyond 16 bits", [](F& f) { f.Int(10) = 0x10000; }},
        {"a line delay beyond 16 bits", [](F& f) { f.Int(63) = 0x10000; }},
        {"compression 2", [](F& f) { f.aps[1].compression = 2; }},
        {"error correction 4", [](F& f) { f.aps[2].errorCorrection = 4; }},
        {"login command 5", [](F& f) { f.aps[3].loginCommand = 5; }},
        {"dialling order 8", [](F& f) { f.aps[4].dialOrder = 8; }},
        {"function-key kind 4", [](F& f) { f.keys[7].kind = 4; }},
        {"function-key command beyond 16 bits", [](F& f) { f.keys[8].command = 0x10000; }},
        {"a telephony configuration of 65537 bytes", [](F& f) { f.tapiConfig.assign(65537, 'c'); }},
        {"a telephony size past the end", [](F& f) { f.tapiSize = 1000; }},
    };
    // One document serves all cases. This works because each refusal must leave it unchanged, and
    // a case that does change it is reported under its own name.
    auto doc = DocumentWithContents();
    for (const auto& [name, change] : cases) {
        CurrentFile file;
        change(file);
        ExpectRefused(*doc, host, file.Bytes(), name);
    }
}

TEST(TerminalFile, EveryTruncationOfTheFieldsIsRefusedAndChangesNothing) {
    TempProfile profile;
    RecordingHost host;
    CurrentFile file;
    // Gives the file a configuration, so that its end can be cut inside those bytes as well.
    file.tapiConfig = "config";
    const std::string bytes = file.Bytes();
    auto doc = DocumentWithContents();
    // Cuts at each byte up to 700, which covers the header, the 112 DWORDs, the nine check values
    // and the first integers. After that it moves by 13, which does not divide 80, so the cuts
    // fall at different places within the rows.
    for (std::size_t size = 1; size < bytes.size(); size += size < 700 ? 1 : 13)
        ExpectRefused(*doc, host, bytes.substr(0, size), "cut at " + std::to_string(size));
    // The steps of 13 may miss the last byte, so this cut is tested on its own.
    ExpectRefused(*doc, host, bytes.substr(0, bytes.size() - 1), "one byte short");
}

TEST(TerminalFile, TheProgramsOwnFilesCutShortAreRefusedInBothKanjiModes) {
    TempProfile profile;
    RecordingHost host;
    for (const int kanji : {KANJI_SJIS, KANJI_UTF8}) {
        auto a = NewDoc();
        a->SetKanjiCode(kanji);
        Show(*a, "x\r\ny");
        std::string bytes = Save(*a);
        // Without its trailer a UTF-8 file is complete and loads, so a cut there would not be
        // refused. Taking the trailer off first leaves only the part in which each cut must be.
        if (kanji == KANJI_UTF8) bytes.erase(bytes.rfind("KTRL"));  // the trailer may be cut: see below
        auto doc = DocumentWithContents();
        // Starts at 0 but skips the empty file; 97 is also no divisor of the line widths 80 and
        // 160.
        for (std::size_t size = 0; size < bytes.size(); size += 97)
            if (size > 0) ExpectRefused(*doc, host, bytes.substr(0, size), "cut at " + std::to_string(size));
    }
}

// ---- Passwords -----------------------------------------------------------------------------------------

TEST(TerminalFilePassword, AProtectedFileOpensOnlyAfterItsPasswordIsTyped) {
    TempProfile profile;
    FileTestHost host;
    PasswordHost dialog;
    auto a = NewDoc();
    a->m_strUserId = "taro";
    // A password with double-byte characters, so the comparison has to work on bytes above 0x7F
    // too.
    a->m_strPassword = Sjis("合言葉");
    a->m_bProtectFile = true;
    const std::string file = Save(*a);

    // Two answers that do not fit come before the right one, and the empty one must not count as a
    // match.
    dialog.typed = {"wrong", "", Sjis("合言葉")};
    auto b = NewDoc();
    ASSERT_TRUE(Load(*b, file));
    EXPECT_EQ(dialog.asked, 1);
    EXPECT_EQ(dialog.tries, 3);  // two wrong ones were not taken
    EXPECT_EQ(dialog.shownUserId, "taro");
    EXPECT_EQ(b->m_strPassword, Sjis("合言葉"));
    EXPECT_TRUE(b->m_bProtectFile);

    // Cancelled: refused without the damage message, the document as it was.
    dialog.typed = {"wrong"};
    // This document has contents of its own, so a cancelled dialog can be seen to change nothing.
    auto c = DocumentWithContents();
    const std::string before = Fingerprint(*c);
    host.messages.clear();
    platform::ArchiveReader in(file);
    EXPECT_ANY_THROW(c->Serialize(in));
    EXPECT_TRUE(Fingerprint(*c) == before);
    EXPECT_TRUE(host.messages.empty());
}

TEST(TerminalFilePassword, WithoutADialogAProtectedFileIsRefusedWithAMessage) {
    TempProfile profile;
    // No PasswordHost is created here, so the reader finds no dialog to call. It has to refuse the
    // file and say why.
    FileTestHost host;
    auto a = NewDoc();
    a->m_strPassword = "secret";
    a->m_bProtectFile = true;
    const std::string file = Save(*a);
    auto doc = DocumentWithContents();
    const std::string before = Fingerprint(*doc);
    platform::ArchiveReader in(file);
    EXPECT_ANY_THROW(doc->Serialize(in));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              Sjis("このファイルはパスワードで保護されていますが、パスワードを入力する画面がないため"
                   "開くことができません。"));
    EXPECT_TRUE(Fingerprint(*doc) == before);
    // The password was readable from the block before the refusal; it must not stay behind in the
    // document.
    EXPECT_NE(doc->m_strPassword, "secret");
}

TEST(TerminalFilePassword, TheDialogRunsOnlyForAProtectedFileWithAPassword) {
    TempProfile profile;
    RecordingHost host;
    PasswordHost dialog;
    // The dialog needs both the flag and a password. A protected file with an empty one opens
    // without a question and keeps its flag.
    const struct {
        bool protect;
        const char* password;
        int asked;
    } cases[] = {{true, "", 0}, {false, "pw", 0}, {true, "pw", 1}};
    for (const auto& c : cases) {
        CurrentFile f;
        f.protect = c.protect;
        f.password = c.password;
        dialog.asked = 0;
        // Offers the matching password, so the third file opens; for the first two the dialog must
        // not be reached.
        dialog.typed = {c.password};
        auto doc = NewDoc();
        ASSERT_TRUE(Load(*doc, f.Bytes()));
        EXPECT_EQ(dialog.asked, c.asked) << c.protect << c.password;
        EXPECT_EQ(doc->m_bProtectFile, c.protect);
        EXPECT_EQ(doc->m_strPassword, c.password);
    }
}

TEST(TerminalFilePassword, TheBlockHoldsTwentyFourCharactersInPiecesAndTheFillersFollowThePassword) {
    TempProfile profile;
    RecordingHost host;
    // Twelve double-byte characters make 24 bytes, so the cut falls between characters and the
    // four letters are lost.
    const std::string password = Sjis("あいうえおかきくけこさしabcd");  // 28 bytes: the first 24 are kept
    CurrentFile f;
    f.password = password;
    // Puts fillers into the file that do not come from the password. The check below then shows
    // whether the document took them over or derived its own.
    f.fillers.fill(3);
    auto doc = NewDoc();
    ASSERT_TRUE(Load(*doc, f.Bytes()));
    EXPECT_EQ(doc->m_strPassword, password.substr(0, 24));
    // This document never gets its buffers; deriving the filler needs only the password.
    CKvlDoc seeded;
    seeded.m_strPassword = password.substr(0, 24);
    seeded.SeedPasswordFiller();
    EXPECT_EQ(doc->m_anPasswordFiller, seeded.m_anPasswordFiller);
    // The writer scatters the same pieces by the same table: the file reads back as written.
    const std::string again = Save(*doc);
    platform::ArchiveReader in(again);
    in.Skip(term_file::kHeaderBytes);
    for (const uint8_t slot : term_file::kPasswordLayout) {
        const uint32_t v = in.ReadU32();
        if (slot < term_file::kPasswordPieces) {
            const auto byte = static_cast<uint8_t>(password[slot / 4]);
            // Slot / 4 is the character and slot % 4 the pair of bits. Slot 6 belongs to the
            // second character and holds its bits 4 and 5.
            EXPECT_EQ(v, (byte >> (2 * (slot % 4))) & 3u) << int(slot);
        } else {
            EXPECT_EQ(v, static_cast<uint32_t>(seeded.m_anPasswordFiller[slot - term_file::kPasswordPieces]));
        }
    }
}

// ---- The trailer of UTF-8 terminals -------------------------------------------------------------------

class Utf8Trailer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first line takes 75 of the 80 columns, so the wide row has text beyond cell 40, in
        // the half that only the trailer stores. The second line stays unfinished and becomes the
        // last line of the ring.
        a = NewDoc();
        a->SetKanjiCode(KANJI_UTF8);
        Show(*a,
             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abcdefghijklmnopqrstuvwxyz 0123456789 "
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ "
             "end\r\n\xE3\x81\x82\xE3\x81\x84");
        file = Save(*a);
        // Searches from the end, where the trailer is written. When it is not found, the ASSERT
        // below stops the test before its body runs.
        trailer = file.rfind("KTRL");
        ASSERT_NE(trailer, std::string::npos);
    }
    // The plain fields alone restore the first 80 bytes of each wide row (40 cells of 80 columns) and the
    // wide ring, and nothing of the code page 932 ring.
    void ExpectPlainFieldsOnly(const CKvlDoc& b) {
        EXPECT_EQ(b.Screen().RowWide(Row(0))[0], u'\u65E5');
        // Cell 39 is the last that fits into the 80 bytes of the plain field, and cell 40 is the
        // first that does not.
        EXPECT_EQ(b.Screen().RowWide(Row(0))[39], a->Screen().RowWide(Row(0))[39]);
        EXPECT_EQ(b.Screen().RowWide(Row(0))[40], kBlankWide);
        // Shows that the original had text in cell 40, so the blank there really is a loss and not
        // an equal cell.
        EXPECT_NE(a->Screen().RowWide(Row(0))[40], kBlankWide);
        const RingLine last(a->Screen().RingLastLine());
        EXPECT_EQ(b.Screen().GetLineWideText(last)[1], u'\u3044');
        // The document is UTF-8 and the ring field of version 5 is wide, so the code page text is
        // empty when the trailer is not used.
        EXPECT_EQ(b.Screen().GetLineText(RingLine(0))[0], '\0');
    }
    TempProfile profile;
    RecordingHost host;
    // The document that was saved, kept as the reference for what a loaded one should contain.
    std::unique_ptr<CKvlDoc> a;
    std::string file;
    std::size_t trailer = 0;
};

TEST_F(Utf8Trailer, CarriesTheSecondHalfOfEachWideRowAndTheCodePageRing) {
    auto b = NewDoc();
    ASSERT_TRUE(Load(*b, file));
    EXPECT_TRUE(ScreenContents(*b) == ScreenContents(*a));
    EXPECT_TRUE(RingContents(*b) == RingContents(*a));
    // Three double-byte characters make six bytes in the code page ring, which the plain fields
    // alone leave empty.
    EXPECT_EQ(std::string(b->Screen().GetLineText(RingLine(0)), 6), Sjis("日本語"));
}

TEST_F(Utf8Trailer, AFileWithoutItLoadsItsPlainFields) {
    auto b = NewDoc();
    ASSERT_TRUE(Load(*b, file.substr(0, trailer)));
    ExpectPlainFieldsOnly(*b);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(Utf8Trailer, ADamagedTrailerIsIgnoredWholeAndRefusesNothing) {
    // The marker and the length take four bytes each, so the sections start eight bytes in.
    const auto body = trailer + 8;
    const std::pair<const char*, std::function<std::string()>> cases[] = {
        {"cut inside", [&] { return file.substr(0, file.size() - 20); }},
        {"a byte of its body changed",
         [&] {
             std::string f = file;
             // Flips one bit well inside the sections. The length and the structure around it stay
             // right, so the checksum is what gives the change away.
             f[body + 100] ^= 0x20;
             return f;
         }},
        {"its length past the end",
         [&] {
             std::string f = file;
             // The length is little-endian and this is its highest byte, so it claims more than
             // two thousand million bytes.
             f[trailer + 7] = '\x7F';
             return f;
         }},
        {"another marker",
         [&] {
             std::string f = file;
             f[trailer] = 'X';
             return f;
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        auto b = NewDoc();
        ASSERT_TRUE(Load(*b, make()));
        // A damaged trailer must not be used in part, so the result has to equal that of a file
        // without one.
        ExpectPlainFieldsOnly(*b);
    }
    EXPECT_TRUE(host.messages.empty());
}

// A trailer built from the format's description: sections of a later writer are stepped over.
TEST_F(Utf8Trailer, SectionsOfUnknownTagsAreSteppedOver) {
    // Steps over the four bytes of the marker, so the reader starts at the length.
    platform::ArchiveReader in(std::string_view(file).substr(trailer + 4));
    const uint32_t length = in.ReadU32();
    const std::string sections(reinterpret_cast<const char*>(in.ReadBytes(length).data()), length);
    platform::ArchiveWriter body;
    // A section is a tag, a length and that many bytes. The unknown one goes in front, so the
    // known sections are found only by a reader that moves on by the full 13 bytes.
    body.WriteU32(99);
    body.WriteU32(5);
    body.WriteBytes(std::string_view("later"));
    body.WriteBytes(sections);
    platform::ArchiveWriter t;
    t.WriteU32(term_file::kTrailerMarker);
    t.WriteU32(static_cast<uint32_t>(body.Size()));
    t.WriteBytes(body.Bytes());
    // The checksum covers the sections but neither the marker nor the length. It starts with all
    // bits set and is inverted at the end, the usual CRC-32 form.
    t.WriteU32(Crc32Update(0xFFFFFFFF, body.Bytes().data(), body.Size()) ^ 0xFFFFFFFF);
    auto b = NewDoc();
    ASSERT_TRUE(Load(*b, file.substr(0, trailer) + t.Bytes()));
    EXPECT_TRUE(ScreenContents(*b) == ScreenContents(*a));
    EXPECT_TRUE(RingContents(*b) == RingContents(*a));
}

// ---- The older format ---------------------------------------------------------------------------------

TEST(OldTerminalFile, EveryFieldOfTheOlderFormatReachesItsSetting) {
    TempProfile profile;
    RecordingHost host;
    OldFile f;
    f.modem = 1 | (10 << 1);         // line break on; profile (10 - 1) & 3 = 1, saved, telephony bit 3 of 10
    f.flags2 = 0x6FFF & ~(1 << 12);  // every option but telnet
    CKvlDoc doc;
    ASSERT_TRUE(doc.AllocBuffers());
    // Has to be set before loading, since the reader asks for a device when it meets the telephony
    // flag.
    host.tapiDevice = true;
    ASSERT_TRUE(Load(doc, f.Bytes())) << (host.messages.empty() ? "" : host.messages.back());
    EXPECT_TRUE(host.messages.empty());

    EXPECT_EQ(doc.m_wSpeed, 9600);
    EXPECT_EQ(doc.m_wDataBits, 0);
    EXPECT_EQ(doc.m_wStopBits, 0);  // a stored 1 is read as 0
    EXPECT_EQ(doc.m_wParity, 2);
    EXPECT_EQ(doc.m_wFlowControl, 0);
    // The low and high words of the file join into one array: four commands from the early part,
    // then four from the later one.
    EXPECT_EQ(doc.m_anApLoginCommand, (std::array<int, 8>{1, 2, 3, 4, 0, 1, 2, 3}));
    // Flags word: redial, word wrap, never split, run the login macro, ask on send, VT100, Esc.
    EXPECT_TRUE(doc.m_bRedial);
    EXPECT_FALSE(doc.m_bWideDeleteBs2);
    EXPECT_TRUE(doc.m_bWordWrap);
    // Its bit is clear in the file while the default is on, so this shows that a 0 is taken over
    // too.
    EXPECT_FALSE(doc.m_bKinsoku);
    EXPECT_TRUE(doc.m_bNoSplitWordWrap);
    EXPECT_FALSE(doc.m_abTriggerAsk[0]);
    EXPECT_TRUE(doc.m_bRunLoginMacro);
    EXPECT_FALSE(doc.m_abTriggerAsk[1]);
    EXPECT_TRUE(doc.m_abTriggerAsk[2]);
    EXPECT_EQ(doc.m_nEmulation, EMU_VT100);
    EXPECT_FALSE(doc.m_bArrowSendsCtrl);
    EXPECT_TRUE(doc.m_bEscSendsCtrl);
    EXPECT_EQ(doc.m_nMaxWaitSeconds, 30);
    EXPECT_EQ(doc.m_nLogMode, 1);
    EXPECT_TRUE(doc.m_bAutoLineBreak);
    EXPECT_EQ(doc.m_nModemProfile, 1);
    EXPECT_TRUE(doc.m_bSaveModemProfile);
    EXPECT_TRUE(doc.m_line.bUseTapi);
    EXPECT_EQ(doc.m_nLineWidth, 64);
    EXPECT_TRUE(doc.m_bWaitForChar);
    EXPECT_EQ(doc.m_nKanjiCode, KANJI_EUC);
    EXPECT_EQ(doc.m_anApCompression, (std::array<int, 8>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(doc.m_chWaitChar, '>');
    EXPECT_EQ(doc.m_nArchiveAction, 2);
    EXPECT_EQ(doc.m_nSameNameAction, 3);
    // The word has two bits for each of the points 0 to 3. Points 4 to 7 have no place in it and
    // get 0.
    EXPECT_EQ(doc.m_anApErrorCorrection, (std::array<int, 8>{0, 1, 2, 3, 0, 0, 0, 0}));
    EXPECT_EQ(doc.m_nDownloadProtocol, 7);  // old 5
    EXPECT_EQ(doc.m_nUploadProtocol, 3);    // old 130
    EXPECT_TRUE(doc.m_bAutoProtocol);
    EXPECT_TRUE(doc.m_bSwapBsDel);
    EXPECT_TRUE(doc.m_bCrLfGlitch);
    EXPECT_TRUE(doc.m_bSiSo);
    EXPECT_TRUE(doc.m_bLogFaithful);
    EXPECT_TRUE(doc.m_bAppCursorSetting);
    EXPECT_TRUE(doc.m_bAppKeypadSetting);
    EXPECT_TRUE(doc.m_bTextSendFollowText);
    EXPECT_TRUE(doc.m_bKeepFileTime);
    EXPECT_TRUE(doc.m_bLogSkipAppKeypad);
    EXPECT_TRUE(doc.m_bEscapeAllCtrl);
    EXPECT_TRUE(doc.m_bExternalTool);
    EXPECT_FALSE(doc.m_line.bTelnet);
    EXPECT_TRUE(doc.m_bLogDeleteBs);
    EXPECT_TRUE(doc.m_bLogDeleteNul);
    EXPECT_TRUE(doc.m_bLocalEcho);
    EXPECT_EQ(doc.m_nTotalConnectSeconds, 4321);
    // The file has two groups of 12 keys and the document two groups of 15. Key 12 of the file
    // therefore goes to slot 15, and slots 12 to 14 and 27 to 29 are left to the extension.
    for (int g = 0; g < 2; ++g) {
        for (int k = 0; k < 12; ++k) {
            const auto& key = f.keys[static_cast<std::size_t>(g * 12 + k)];
            const std::size_t i = static_cast<std::size_t>(g * 15 + k);
            EXPECT_EQ(doc.m_anFuncKind[i], key.kind);
            EXPECT_EQ(doc.m_awFuncCommand[i], key.command);
            EXPECT_EQ(doc.m_astrFuncString[i], key.text);
            EXPECT_EQ(doc.m_astrFuncLabel[i], key.label);
        }
    }
    // Numbers with a '.' are host names.
    EXPECT_EQ(doc.m_astrApNumber,
              (std::array<std::string, 8>{"111", "222", "", "444", "555", "", "777", ""}));
    EXPECT_EQ(doc.m_astrApHost[2], "telnet.example");
    EXPECT_EQ(doc.m_astrApHost[5], "a.b");
    // The first three come from loginAbc, the fourth from the start of the `tail` strings, far
    // behind them.
    EXPECT_EQ(doc.m_astrLoginCommand, (std::array<std::string, 4>{"A", "B", "C", "D"}));
    EXPECT_EQ(doc.m_strUserId, "olduser");
    EXPECT_EQ(doc.m_strPassword, "oldpass");
    // The older format has no check values, so a password in it does not protect the file.
    EXPECT_FALSE(doc.m_bProtectFile);
    CKvlDoc seeded;
    seeded.m_strPassword = "oldpass";
    seeded.SeedPasswordFiller();
    EXPECT_EQ(doc.m_anPasswordFiller, seeded.m_anPasswordFiller);
    EXPECT_EQ(doc.m_strLogName, "oldlog");
    EXPECT_EQ(doc.m_nDeleteAfterSend, 2);
    EXPECT_TRUE(doc.m_bReceiveCrLf);
    EXPECT_TRUE(doc.m_bSendCrLf);
    EXPECT_EQ(doc.m_nRedialInterval, 1);  // 0 becomes 1
    EXPECT_EQ(doc.m_nSkipInterval, 3);
    // One of entries 0 to 3 is 0, so a 0 among entries 4 to 7 is its own index.
    EXPECT_EQ(doc.m_anDialOrder, (std::array<int, 8>{3, 2, 1, 0, 4, 5, 6, 7}));
    EXPECT_EQ(doc.m_timeLastDisconnect, 0x12345678);
    EXPECT_EQ(doc.m_nRecvWindow, 20);  // 0 becomes 20
    EXPECT_EQ(doc.m_nSendWindow, 25);  // above 25 becomes 25
    EXPECT_EQ(doc.m_nTabSpaces, 4);
    EXPECT_FALSE(doc.m_bNoCtrlKeySend);
    EXPECT_EQ(doc.m_nQuoteLineWidth, 78);  // below 16 becomes 78
    // The word 0x0907 is split into 7 for characters and 9 for lines; a reader that swapped the
    // bytes would fail both checks.
    EXPECT_EQ(doc.m_wCharDelay, 7);
    EXPECT_EQ(doc.m_wLineDelay, 9);
    EXPECT_EQ(doc.m_strQuoteMark, "|");
    EXPECT_EQ(doc.m_astrApName, (std::array<std::string, 8>{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"}));
    EXPECT_EQ(doc.m_astrTrigger, (std::array<std::string, 3>{"BYE", "rz", "sz"}));
    EXPECT_EQ(doc.m_strLoginMacro, "old.mac");
    EXPECT_EQ(doc.m_strTelnetService, "telnet");  // an empty one is not taken
    EXPECT_EQ(doc.m_astrApAreaCode,
              (std::array<std::string, 8>{"03", "06", "", "045", "011", "092", "098", "0120"}));
    EXPECT_EQ(doc.m_astrApCountry[0], "Japan (81)");
    EXPECT_EQ(doc.m_astrApCountry[1], "USA (1)");
    EXPECT_EQ(doc.m_astrApCountry[2], "");
    EXPECT_EQ(doc.m_astrApCountry[7], "France (33)");
    // The ring: 600 lines from line 0, the stored top ignored.
    EXPECT_EQ(doc.Screen().RingLastLine(), 599);
    EXPECT_EQ(doc.Screen().RingColumn(), 12);
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(0)), 10), "old ring 0");
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(599)), 12), "old ring 599");
    // The screen: 80 columns, attributes masked to their colours.
    EXPECT_EQ(doc.Screen().ScreenRows(), 24);
    // The older format stores no column count, so the width is fixed.
    EXPECT_EQ(doc.Screen().ScreenColumns(), 80);
    EXPECT_EQ(doc.Screen().CursorRow(), 3);
    EXPECT_EQ(doc.Screen().CursorCol(), 7);
    EXPECT_EQ(std::string(doc.Screen().RowChars(Row(9)), 80), f.chars[9]);
    // The stored 0xF3 keeps only the bits of 0x77, which gives 0x73.
    EXPECT_EQ(doc.Screen().RowAttrs(Row(9))[0], 0x73);
    // Not in the older format: the defaults stand.
    EXPECT_EQ(doc.Screen().RingWideColumn(), 0);
    EXPECT_TRUE(doc.m_bOpenFolder);
    EXPECT_EQ(doc.m_strRasEntry, "");
}

TEST(OldTerminalFile, CodedValuesAreMappedAsTheFormatSays) {
    TempProfile profile;
    RecordingHost host;
    host.tapiDevice = true;
    struct Case {
        const char* name;
        std::function<void(OldFile&)> change;
        std::function<void(const CKvlDoc&)> check;
    };
    // Pairs of the stored number and the setting it becomes. Old numbers without a counterpart,
    // such as 7 and 200, become 0.
    const std::pair<uint16_t, int> protocols[] = {{0, PROT_ASK}, {1, 1},   {2, 9},  {3, 10},  {4, 5},
                                                  {5, 7},        {6, 8},   {9, 11}, {129, 2}, {130, 3},
                                                  {131, 4},      {132, 6}, {7, 0},  {200, 0}};
    // A vector and not an array, because the protocol cases are added to it further down.
    std::vector<Case> cases = {
        {"speed 2400 as itself", [](OldFile& f) { f.speed = 2400; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_wSpeed, 2400); }},
        {"speed index 9", [](OldFile& f) { f.speed = 9; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_wSpeed, 57600); }},
        {"stop bits 2 stay", [](OldFile& f) { f.stopBits = 2; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_wStopBits, 2); }},
        {"modem word without a profile", [](OldFile& f) { f.modem = 0; },
         [](const CKvlDoc& d) {
             EXPECT_FALSE(d.m_bSaveModemProfile);
             EXPECT_FALSE(d.m_bAutoLineBreak);
         }},
        {"modem profile 3 without telephony", [](OldFile& f) { f.modem = 4 << 1; },
         [](const CKvlDoc& d) {
             // The stored profile is 4: (4 - 1) & 3 gives 3, and bit 3 of the 4 is clear, so
             // telephony stays off.
             EXPECT_EQ(d.m_nModemProfile, 3);
             EXPECT_TRUE(d.m_bSaveModemProfile);
             EXPECT_FALSE(d.m_line.bUseTapi);
         }},
        {"telnet clears the telephony flag",
         [](OldFile& f) {
             // A stored 9 has bit 3 set and asks for telephony, while bit 12 of the other word
             // asks for telnet. The two cannot both hold, and telnet wins.
             f.modem = 9 << 1;
             f.flags2 = 1 << 12;
         },
         [](const CKvlDoc& d) {
             EXPECT_TRUE(d.m_line.bTelnet);
             EXPECT_FALSE(d.m_line.bUseTapi);
             EXPECT_EQ(d.GetConnectionKind(), CONN_TELNET);
         }},
        {"line width 3 becomes 16", [](OldFile& f) { f.lineWidth = 3; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_nLineWidth, 16); }},
        {"skip interval 0 becomes 1, redial 9 stays", [](OldFile& f) { f.intervals = 0x0009; },
         [](const CKvlDoc& d) {
             // The word is 0x0009: the low byte 9 is the redial interval, and the high byte 0 is
             // the skip interval, which is raised to 1.
             EXPECT_EQ(d.m_nRedialInterval, 9);
             EXPECT_EQ(d.m_nSkipInterval, 1);
         }},
        {"windows 1 and 25 stay",
         [](OldFile& f) {
             // The outer ends of what is kept as stored; the main test shows 0 and 30 being
             // replaced.
             f.recvWindow = 1;
             f.sendWindow = 25;
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.m_nRecvWindow, 1);
             EXPECT_EQ(d.m_nSendWindow, 25);
         }},
        {"no zero among the first dialling entries",
         [](OldFile& f) {
             f.dialLow = {3, 2, 1, 4};
         },
         [](const CKvlDoc& d) {
             // With no 0 among the first four, a 0 among the last four is a real order and stays.
             // In the default file the first four contain one, and the same zeros become 4, 5 and
             // 7.
             EXPECT_EQ(d.m_anDialOrder, (std::array<int, 8>{3, 2, 1, 4, 0, 0, 6, 0}));
         }},
        {"a telnet service is taken", [](OldFile& f) { f.tail[5] = "2323"; },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_strTelnetService, "2323"); }},
        {"a TTY file has no screen part", [](OldFile& f) { f.flags1 &= ~(3 << 12); },
         [](const CKvlDoc& d) { EXPECT_EQ(d.m_nEmulation, EMU_TTY); }},
        {"rows 200 become 24, cursor row 30 row 23, cursor column 300 the last column",
         [](OldFile& f) {
             f.rows = 200;
             f.cursorRow = 30;
             f.cursorCol = 300;
             // The reader falls back to 24 rows, so the file must hold 24 rows of cells and not
             // the 200 it claims.
             f.chars.assign(24, std::string(80, 'q'));
             f.attrs.assign(24, std::string(80, '\x07'));
         },
         [](const CKvlDoc& d) {
             EXPECT_EQ(d.Screen().ScreenRows(), 24);
             EXPECT_EQ(d.Screen().CursorRow(), 23);
             EXPECT_EQ(d.Screen().CursorCol(), 79);
         }},
    };
    for (const auto& [stored, mapped] : protocols) {
        // The names are captured by copies with initializers because structured bindings could not
        // be captured directly before C++20. Both directions get the same stored number, so one
        // case checks both mappings.
        cases.push_back({"protocol", [stored = stored](OldFile& f) { f.download = f.upload = stored; },
                         [mapped = mapped, stored = stored](const CKvlDoc& d) {
                             EXPECT_EQ(d.m_nDownloadProtocol, mapped) << stored;
                             EXPECT_EQ(d.m_nUploadProtocol, mapped) << stored;
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldFile f;
        // The change runs after the constructor, so it can override single bits of the words
        // composed there.
        c.change(f);
        CKvlDoc doc;
        ASSERT_TRUE(doc.AllocBuffers());
        ASSERT_TRUE(Load(doc, f.Bytes()));
        c.check(doc);
    }
    EXPECT_TRUE(host.messages.empty());
}

// A default older file with a complete extension behind it. Nothing in front of the extension
// changes, so the file starts with the same bytes as a plain OldFile.
OldFile WithExtension() {
    OldFile f;
    f.extension = true;
    f.extInts = {5, 2, 1, 1, 1, 1, 0, 99};  // open folder non-zero, connection line 2, ..., one ignored
    // The reader knows no use for these, but it has to step over them to reach the older lines.
    f.extStrings = {"ignored", "too"};
    f.extOlderLines = {CurrentFile::Line("older newest", 80), CurrentFile::Line("older oldest", 80)};
    f.extKeyCount = 3;
    // Three keys for each group, written group by group. They become F13 to F15, the slots that
    // the basic 24 keys leave free.
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 3; ++k)
            f.extKeys.push_back({3, static_cast<uint16_t>(100 * g + k),
                                 "ext" + std::to_string(g) + std::to_string(k),
                                 "F" + std::to_string(13 + k)});
    f.extTapi = true;
    f.extTapiId = 0xABCD;
    f.extTapiConfig = "modemcfg";
    return f;
}

TEST(OldTerminalFile, TheExtensionAddsOlderLinesKeysOptionsAndTheTelephonyDevice) {
    TempProfile profile;
    RecordingHost host;
    CKvlDoc doc;
    ASSERT_TRUE(doc.AllocBuffers());
    ASSERT_TRUE(Load(doc, WithExtension().Bytes()));
    EXPECT_TRUE(doc.m_bOpenFolder);
    // The stored index already counts the older lines: it comes back as 2 although two lines are
    // put in front of the ring.
    EXPECT_EQ(doc.Screen().ConnectRingLine(), 2);
    EXPECT_TRUE(doc.m_bIgnoreLeadBeforeCtrl);
    EXPECT_TRUE(doc.m_bLogPrinterControl);
    EXPECT_TRUE(doc.m_bTelnetBinary);
    EXPECT_TRUE(doc.m_bWideBsOnce);
    // The seventh number is 0 and the default is on, so this flag shows a value that really came
    // from the file.
    EXPECT_FALSE(doc.m_bBreakOnBPlusAbort);
    // The older lines come before line 0, the oldest first; the last line index grows by them.
    EXPECT_EQ(doc.Screen().RingLastLine(), 601);
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(0)), 12), "older oldest");
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(1)), 12), "older newest");
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(2)), 10), "old ring 0");
    for (int g = 0; g < 2; ++g) {
        for (int k = 0; k < 3; ++k) {
            // The new keys start at slot 12 of each group of 15, so the last one, the third of the
            // second group, is slot 29.
            const std::size_t i = static_cast<std::size_t>(g * 15 + 12 + k);
            EXPECT_EQ(doc.m_anFuncKind[i], FKEY_MACRO);
            EXPECT_EQ(doc.m_awFuncCommand[i], 100 * g + k);
            EXPECT_EQ(doc.m_astrFuncString[i], "ext" + std::to_string(g) + std::to_string(k));
        }
    }
    EXPECT_EQ(doc.m_dwTapiPermanentId, 0xABCDu);
    ASSERT_EQ(doc.m_nTapiConfigSize, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.m_pTapiConfig.get()), 8), "modemcfg");
    EXPECT_TRUE(host.messages.empty());
}

TEST(OldTerminalFile, AnExtensionCutShortIsLeftOutAndTheFileStillLoads) {
    TempProfile profile;
    RecordingHost host;
    const std::string full = WithExtension().Bytes();
    // Its size marks where the extension starts in the full file, because both have the same basic
    // part.
    const std::string plain = OldFile().Bytes();
    // Cut inside the extension proper: none of it; cut inside the telephony block: all but that block.
    // The telephony block is its marker, the id, the size and eight bytes.
    const std::size_t tapiBlock = full.size() - 20;
    // In order: inside the extension's marker, among its integers, one byte short of its last key,
    // just before the telephony block, and one byte short of the end.
    for (const std::size_t cut :
         {plain.size() + 3, plain.size() + 30, tapiBlock - 1, tapiBlock, full.size() - 1}) {
        SCOPED_TRACE(cut);
        CKvlDoc doc;
        ASSERT_TRUE(doc.AllocBuffers());
        ASSERT_TRUE(Load(doc, full.substr(0, cut)));
        // The last two cuts leave the extension complete, so its lines and options must be there.
        const bool extensionRead = cut >= tapiBlock;
        EXPECT_EQ(doc.Screen().RingLastLine(), extensionRead ? 601 : 599);
        EXPECT_EQ(doc.m_bTelnetBinary, extensionRead);
        // Holds for all five cuts, since none of them leaves the telephony block whole; half a
        // configuration must not set the id.
        EXPECT_EQ(doc.m_dwTapiPermanentId, 0u);
        EXPECT_EQ(doc.m_nTapiConfigSize, 0);
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST(OldTerminalFile, KeysPastF15AreReadAndDropped) {
    TempProfile profile;
    RecordingHost host;
    OldFile f = WithExtension();
    // Five keys a group would be F13 to F17, but a group in the document ends at F15. The last two
    // of each have to be read and thrown away.
    f.extKeyCount = 5;
    f.extKeys.clear();
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 5; ++k)
            f.extKeys.push_back({2, static_cast<uint16_t>(10 * g + k), "k" + std::to_string(g * 5 + k), ""});
    CKvlDoc doc;
    ASSERT_TRUE(doc.AllocBuffers());
    ASSERT_TRUE(Load(doc, f.Bytes()));
    // The first group brings k0 to k4: k0 to k2 fill slots 12 to 14, while k3 and k4 are dropped.
    EXPECT_EQ(doc.m_astrFuncString[14], "k2");
    EXPECT_EQ(doc.m_astrFuncString[15], "old12");  // Shift+F1: the group's own key, not a spill-over
    // The second group starts at k5, so its third key is k7. A reader that did not step over the
    // two surplus keys would have another one here.
    EXPECT_EQ(doc.m_astrFuncString[29], "k7");
    EXPECT_EQ(doc.m_dwTapiPermanentId, 0xABCDu);  // what follows the keys is still found
}

TEST(OldTerminalFile, DamagedOlderFilesAreRefusedAndChangeNothing) {
    TempProfile profile;
    RecordingHost host;
    // Each case breaks one rule of the format. Values out of range inside the extension refuse the
    // whole file, unlike an extension that is merely cut short, which is left out.
    const std::pair<const char*, std::function<void(OldFile&)>> cases[] = {
        {"emulation 3", [](OldFile& f) { f.flags1 |= 3 << 12; }},
        {"last line 600", [](OldFile& f) { f.ringLast = 600; }},
        {"ring column 81", [](OldFile& f) { f.ringColumn = 81; }},
        {"log mode 5", [](OldFile& f) { f.logMode = 5; }},
        {"archive action 9", [](OldFile& f) { f.actions = 0x0009; }},
        {"login command 7", [](OldFile& f) { f.loginCommandHigh[1] = 7; }},
        {"dialling order 9", [](OldFile& f) { f.dialHigh[0] = 9; }},
        {"function-key kind 5", [](OldFile& f) { f.keys[3].kind = 5; }},
        {"more older lines than the ring holds",
         [](OldFile& f) {
             f = WithExtension();
             // 6601 older lines and the 600 of the basic part make 7201, one more than the ring
             // can hold.
             f.extOlderLines.assign(6601, std::string(80, 'o'));
         }},
        {"connection line past the ring",
         [](OldFile& f) {
             f = WithExtension();
             f.extInts[1] = 700;
         }},
        {"an extension key of kind 4",
         [](OldFile& f) {
             f = WithExtension();
             f.extKeys[2].kind = 4;
         }},
        {"cut before the ring",
         [](OldFile& f) {
             // Half of the 600 lines are missing, and with the emulation set to TTY no screen part
             // follows, so the file ends inside the ring.
             f.ring.resize(300);
             f.flags1 &= ~(3 << 12);
         }},
        {"cut inside the screen", [](OldFile& f) { f.attrs.resize(3); }},
    };
    auto doc = DocumentWithContents();
    for (const auto& [name, change] : cases) {
        OldFile f;
        change(f);
        ExpectRefused(*doc, host, f.Bytes(), name);
    }
}

TEST(OldTerminalFile, SixThousandSixHundredOlderLinesFillTheRing) {
    TempProfile profile;
    RecordingHost host;
    OldFile f = WithExtension();
    // The largest number that fits: 6600 and 600 make 7200 lines, the whole ring.
    f.extOlderLines.assign(6600, CurrentFile::Line("older", 80));
    f.extOlderLines.back() = CurrentFile::Line("the oldest", 80);
    CKvlDoc doc;
    ASSERT_TRUE(doc.AllocBuffers());
    ASSERT_TRUE(Load(doc, f.Bytes()));
    EXPECT_EQ(doc.Screen().RingLastLine(), 7199);
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(0)), 10), "the oldest");
    // The basic part begins right after the 6600 older lines.
    EXPECT_EQ(std::string(doc.Screen().GetLineText(RingLine(6600)), 10), "old ring 0");
}

// ---- The telephony device ---------------------------------------------------------------------------------

// Records the notices with a do-not-show-again box and ticks the box as told.
class NoticeHost : public ConnectHost {
  public:
    // Registers itself for the process like the password host, and only one can be active at a
    // time.
    NoticeHost() { SetConnectHost(this); }
    ~NoticeHost() override { SetConnectHost(nullptr); }
    void ShowNotice(unsigned textId, bool& dontShowAgain) override {
        notices.emplace_back(resources::LoadString(textId));
        // The reference is how the state of the box gets back to the caller.
        dontShowAgain = tick;
    }
    std::vector<std::string> notices;
    bool tick = false;
};

TEST(TerminalFileTapi, AStoredDeviceThatIsGoneIsSaidAndForgotten) {
    TempProfile profile;
    RecordingHost host;
    // A device exists, so the telephony flag is kept and the question is only whether the stored
    // one is still there.
    host.tapiDevice = true;
    PasswordHost devices;
    // The same id as in the file below, which makes the stored device the missing one.
    devices.missingId = 0x77;
    NoticeHost notices;
    CurrentFile f;
    f.tapiId = 0x77;
    f.tapiConfig = "gone";
    const std::string gone = Sjis("TAPIの指定したモデムが使用できません。既定の設定に戻します。");
    // Said each time until its box is ticked, then no more; forgotten in any case.
    for (const auto& [tick, shown] : {std::pair{false, 1u}, {true, 2u}, {false, 2u}}) {
        // The pairs hold the box and the running total of notices: 1 after the first load, 2 after
        // the second, which ticks the box, and still 2 after the third.
        notices.tick = tick;
        auto doc = NewDoc();
        ASSERT_TRUE(Load(*doc, f.Bytes()));
        EXPECT_EQ(doc->m_dwTapiPermanentId, 0u);
        EXPECT_EQ(doc->m_nTapiConfigSize, 0);
        EXPECT_EQ(doc->GetConnectionKind(), CONN_TAPI);  // the terminal keeps its telephony flag
        EXPECT_EQ(notices.notices.size(), shown);
    }
    EXPECT_EQ(notices.notices[0], gone);
    // The default passed in is 1, so a 0 can only come from the profile, where ticking the box has
    // stored it.
    EXPECT_EQ(profile.App().GetProfileInt("Prompt", "TAPIPermanentIDNotFound", 1), 0);

    // A telnet terminal is not told; a device that is there stays.
    profile.App().WriteProfileInt("Prompt", "TAPIPermanentIDNotFound", 1);
    // The notice has just been switched on again, so the silence that follows is due to telnet and
    // not to the ticked box.
    f.Int(CurrentFile::kTelnet) = 1;
    auto telnet = NewDoc();
    ASSERT_TRUE(Load(*telnet, f.Bytes()));
    // The missing device is forgotten for a telnet terminal as well; only the notice is left out.
    EXPECT_EQ(telnet->m_dwTapiPermanentId, 0u);
    EXPECT_EQ(notices.notices.size(), 2u);
    // Another id is missing now, so the stored 0x77 counts as present and keeps its id and its
    // four bytes.
    devices.missingId = 0x78;
    auto kept = NewDoc();
    ASSERT_TRUE(Load(*kept, f.Bytes()));
    EXPECT_EQ(kept->m_dwTapiPermanentId, 0x77u);
    EXPECT_EQ(kept->m_nTapiConfigSize, 4);
}

}  // namespace
