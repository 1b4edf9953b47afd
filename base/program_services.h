// What the windows and documents below the application object ask of it, without knowing the object:
// the folders they start in, the program-wide choices of how their windows look, and the program's
// message box. The application object fills it in and registers itself; where none runs (tests of a
// lower layer, tools), Current() is null and the callers take their defaults.
#pragma once

#include <string>
#include <string_view>

class CProfileApp;

enum class MessageButtons { kOk, kOkCancel, kYesNo };
enum class MessageIcon { kNone, kHand, kQuestion, kExclamation, kInformation };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

class ProgramServices {
  public:
    virtual ~ProgramServices() = default;

    // The registered services, or null.
    static ProgramServices* Current();
    static void SetCurrent(ProgramServices* settings);

    // The settings store the program reads and writes its profile values in.
    virtual CProfileApp& Profile() = 0;
    // A file in the download and upload folders of the folder set in use (code page 932); an empty name
    // gives the folder, ending in '/'.
    virtual std::string MakeReceivePath(std::string_view file) const = 0;
    virtual std::string MakeSendPath(std::string_view file) const = 0;
    // The same in the macro folder; empty where no program runs.
    virtual std::string MakeMacroPath(std::string_view /*file*/) const { return {}; }
    // Settings UseCustomTemplate: the file boxes in their old style.
    virtual bool UseOldStyleFileBoxes() const = 0;
    // Settings ShowTransferAVI: the progress window shows its animation.
    virtual bool ShowTransferAnimation() const = 0;
    // Settings StackedTabs: a settings sheet shows its tabs in rows rather than scrolled.
    virtual bool StackedTabs() const { return true; }
    // The modem database beside the program (code page 932); empty where no program runs.
    virtual std::string ModemDataFile() const { return {}; }
    // The program's modal message box with a code page 932 text.
    virtual MessageAnswer MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon) = 0;
    // A file a terminal received, handed to the archive extraction with the terminal's received-archive
    // action (0 nothing, 1 ask, 2 extract, 3 extract and start the external tool), its choice of that
    // tool for files that are no archive, and its open-folder flag, which the extraction dialog may
    // change. Nothing where no program runs.
    virtual void ExtractReceivedFile(std::string_view /*path*/, int /*archiveAction*/, bool /*externalTool*/,
                                     bool& /*openFolder*/) {}
};
