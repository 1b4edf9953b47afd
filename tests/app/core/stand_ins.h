// Stand-ins for what the windowing layer gives the application object: a headless event loop, message
// boxes with scripted answers, templates and documents that live in memory, a main window that records
// what it is asked. Everything they are asked goes into one journal, in order, so that tests can check
// the order of the start and of the end.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/kvl_app.h"
#include "platform/event_loop_headless.h"

class Journal {
  public:
    void Add(std::string line);
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines that start with `prefix`, in order.
    std::vector<std::string> With(std::string_view prefix) const;
    void Clear() { lines_.clear(); }
    // Each line is also appended to this file descriptor (the probe's log), after the prefix; -1 for
    // none.
    int fd = -1;
    std::string prefix;

  private:
    std::vector<std::string> lines_;
};

class StandInTemplate;

class StandInDocument : public AppDocument {
  public:
    StandInDocument(StandInTemplate& owner, std::string title, std::string path);

    DocKind GetDocKind() const override;
    std::string GetPathName() const override { return path; }
    void SetPathName(std::string_view p, bool addToRecentList) override;
    bool IsModified() const override { return modified; }
    bool SaveModified() override;
    void OnCloseDocument() override;
    void UpdateAllViews() override;
    void OnFileSave() override;
    void RewrapAll() override;
    TerminalLineState GetLineState() const override { return line; }
    bool IsTelnetCrPending() const override { return telnetCrPending; }
    void SetTelnetCrPending(bool p) override { telnetCrPending = p; }
    bool SendLineByte(uint8_t byte) override;

    StandInTemplate& owner;
    std::string title;
    std::string path;
    bool modified = false;
    bool refuseClose = false;  // SaveModified refuses, as a document whose user said Cancel
    TerminalLineState line;
    bool telnetCrPending = false;
    std::string sent;
};

class StandInTemplate : public AppDocTemplate {
  public:
    StandInTemplate(DocKind kind, Journal& journal) : kind(kind), journal(journal) {}

    DocKind GetDocKind() const override { return kind; }
    std::vector<AppDocument*> GetDocuments() const override;
    DocMatch MatchDocType(std::string_view path, AppDocument** open) const override;
    AppDocument* OpenDocumentFile(std::string_view path) override;
    void ActivateDocument(AppDocument* doc) override;
    bool CreateFrameForDocument(AppDocument* doc) override;
    // The stand-in's documents join and leave through Add and Remove.
    void AddDocument(AppDocument* /*doc*/) override {}
    void RemoveDocument(AppDocument* /*doc*/) override {}
    std::string GetDocString(DocStringIndex /*index*/) const override { return {}; }

    StandInDocument& Add(std::string title, std::string path = {});
    void Remove(StandInDocument* doc);
    // The extension this kind opens natively, as ".kvl".
    std::string Extension() const;

    DocKind kind;
    Journal& journal;
    std::vector<std::unique_ptr<StandInDocument>> docs;
};

class StandInUi;

class StandInMainWindow : public MainWindow {
  public:
    StandInMainWindow(CKvlApp& app, StandInUi& ui) : app(app), ui(ui) {}

    void ShowFromSavedPlacement() override;
    bool IsVisible() const override { return visible; }
    void BringToFront() override;
    void RefreshToolBars() override;
    bool StartMacro(std::string_view path, bool step) override;
    bool IsMacroRunning() const override { return macroRunning; }
    void StopMacro() override;
    void Close() override;
    void PrepareSaveLayouts() override;
    void RestoreActiveChildLayout(const std::array<int, 13>& layout) override;
    void RestoreToolBarKind() override;
    void SaveBarState() override;
    void ShowStatusText(std::string_view text, int sound) override;

    CKvlApp& app;
    StandInUi& ui;
    bool visible = false;
    bool macroRunning = false;
    // Whether a started macro keeps running (until StopMacro), or ends at once.
    bool macrosKeepRunning = false;
    bool stopEndsMacro = true;
};

class StandInUi : public AppUi {
  public:
    StandInUi();

    platform::EventLoop& Loop() override { return loop; }
    MessageAnswer MessageBox(std::string_view text, MessageButtons buttons, MessageIcon icon,
                             bool systemModal) override;
    bool AskSetSoundFile(std::string_view eventLabel, std::string_view file, bool* dontShowAgain) override;
    std::unique_ptr<AppDocTemplate> CreateDocTemplate(CKvlApp& app, DocKind kind) override;
    std::unique_ptr<MainWindow> CreateMainWindow(CKvlApp& app) override;
    SystemMetrics ReadSystemMetrics() override { return metrics; }
    void AddToRecentDocuments(std::string_view path) override;
    void PumpWaitingMessages() override;
    void InhibitSleep(bool on) override { journal.Add(on ? "sleep held" : "sleep released"); }
    bool ShowDllNotFound(std::string_view names) override;
    void ShowDllVersion(std::string_view name, std::string_view version, std::string_view lowest) override;
    int ShowExtractDialog(ExtractDialogState& state) override;
    std::optional<std::string> AskArchiveFile(std::string_view folder, int& filterIndex) override;

    StandInTemplate& Template(DocKind kind) { return *templates.at(kind); }
    StandInMainWindow& Main() { return *main; }

    Journal journal;
    platform::HeadlessEventLoop loop;
    // Answers of the next message boxes; when none is left, the box answers OK, or No for a question.
    std::deque<MessageAnswer> answers;
    struct SoundAnswer {
        bool setNow;
        bool dontShowAgain;
    };
    std::deque<SoundAnswer> soundAnswers;
    SystemMetrics metrics;
    bool failTemplates = false;
    bool failMainWindow = false;
    // Called while the main window is being made, before it exists for the application.
    std::function<void()> beforeMainWindow;
    bool macrosKeepRunning = false;
    // The do-not-show-again box of the missing-libraries dialog.
    bool dllNotFoundDontShowAgain = false;
    // What the extraction dialog does: its result, and what it changes before it ends (the folder
    // "" for unchanged). The state it was shown with is kept.
    struct ExtractAnswer {
        int result = 283;
        std::string folder{};
        bool tool = false;
        bool openFolder = false;
    };
    std::deque<ExtractAnswer> extractAnswers;
    std::optional<ExtractDialogState> extractShown;
    // The archive box's answer and the filter it ends on.
    std::optional<std::string> archiveFile;
    int archiveFilter = 1;
    std::vector<StandInTemplate*> templates;
    StandInMainWindow* main = nullptr;
};

// Records the other subsystems' steps in the journal as "module NAME".
class RecordingModules : public AppModules {
  public:
    explicit RecordingModules(Journal& journal) : journal(journal) {}

    void InitMainFrameStatics() override { Note("InitMainFrameStatics"); }
    void TermMainFrameStatics() override { Note("TermMainFrameStatics"); }
    bool LoadRasLibrary() override {
        Note("LoadRasLibrary");
        return false;
    }
    void FreeRasLibrary() override { Note("FreeRasLibrary"); }
    void LoadMyViewSettings() override { Note("LoadMyViewSettings"); }
    void LoadKvlViewGlobalSettings() override { Note("LoadKvlViewGlobalSettings"); }
    void LoadComViewSettings() override { Note("LoadComViewSettings"); }
    bool LoadSharedContextMenu() override {
        Note("LoadSharedContextMenu");
        return true;
    }
    void LoadTextViewSettings() override { Note("LoadTextViewSettings"); }
    void LoadLogViewSettings() override { Note("LoadLogViewSettings"); }
    void LoadComLineSettings() override { Note("LoadComLineSettings"); }
    void LoadComDocSettings() override { Note("LoadComDocSettings"); }
    void LoadKvlDocGlobalSettings() override { Note("LoadKvlDocGlobalSettings"); }
    void SaveComLineSettings() override { Note("SaveComLineSettings"); }
    void SaveComDocSettings() override { Note("SaveComDocSettings"); }
    void SaveKvlDocGlobalSettings() override { Note("SaveKvlDocGlobalSettings"); }
    void SaveMyViewSettings() override { Note("SaveMyViewSettings"); }
    void SaveLogViewSettings() override { Note("SaveLogViewSettings"); }
    void SaveTextViewSettings() override { Note("SaveTextViewSettings"); }
    void DestroySharedContextMenu() override { Note("DestroySharedContextMenu"); }
    void SaveKvlViewGlobalSettings() override { Note("SaveKvlViewGlobalSettings"); }
    void SaveComViewSettings() override { Note("SaveComViewSettings"); }
    void LoadTapi(MainWindow&) override { Note("LoadTapi"); }
    bool TapiIsBusy() override { return tapiBusy; }
    void TapiShutdown() override {
        Note("TapiShutdown");
        tapiBusy = tapiBusyAfterShutdown;
    }
    void UnloadTapi() override { Note("UnloadTapi"); }
    void LoadOptionalLibraries() override { Note("LoadOptionalLibraries"); }
    void FreeOptionalLibraries() override { Note("FreeOptionalLibraries"); }

    Journal& journal;
    bool tapiBusy = false;
    bool tapiBusyAfterShutdown = false;

  private:
    void Note(const char* name) { journal.Add(std::string("module ") + name); }
};
