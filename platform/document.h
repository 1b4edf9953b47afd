// The document core every document kind of the program builds on: the views attached to a document,
// update hints sent to them, the modified flag, the path name and title, new / open / save through the
// archive format, and the one lock that guards every document against the macro thread.
//
// Views are whatever draws a document (a window, a printer job, a test's recorder); the document does
// not own them. Everything here runs on the user-interface thread, except the document lock itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"
#include "platform/sync.h"

namespace platform {

class Document;

// The record some hints carry besides their number (an edit hint's rows, a view to repaint). The
// sender owns it and keeps it alive until the update returns.
class HintObject {
  public:
    virtual ~HintObject() = default;
};

class View {
  public:
    View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    // Leaves its document, so that a document never calls a view that is gone.
    virtual ~View();

    // Called synchronously by Document::UpdateAllViews. `sender` is the view that caused the change, or
    // null; it is never this view.
    virtual void OnUpdate(View* sender, std::intptr_t hint, HintObject* object) = 0;

    Document* GetDocument() const { return document_; }

  private:
    friend class Document;
    Document* document_ = nullptr;
};

class Document {
  public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    // Detaches every view still attached; the views themselves stay alive.
    virtual ~Document();

    // A view belongs to at most one document: adding it here takes it from the one it had. Adding a view
    // twice or removing one that is not attached does nothing.
    void AddView(View* view);
    void RemoveView(View* view);
    const std::vector<View*>& Views() const { return views_; }

    // Tells every attached view but `sender`, in the order they were added. A view may remove itself (or
    // another one) while it is told; the views that remain are still told once each. Allocates nothing.
    void UpdateAllViews(View* sender, std::intptr_t hint = 0, HintObject* object = nullptr);

    bool IsModified() const { return modified_; }
    virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // A code page 932 path with '/' separators; empty for a document that was never saved. Setting it
    // also sets the title to its last component.
    const std::string& GetPathName() const { return path_; }
    virtual void SetPathName(std::string_view path, bool addToRecentList = true);
    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(std::string_view title) { title_ = title; }

    // Back to empty contents: DeleteContents, then not modified. The path is left to the caller.
    virtual bool OnNewDocument();
    // Reads the file at `path` (code page 932): DeleteContents, then Serialize from the file's bytes, then
    // not modified. False when the file cannot be read or Serialize throws; the reason is kept in
    // LastError and the contents are emptied again, so nothing half-read stays. The path is left to the
    // caller, which sets it once the open succeeded.
    virtual bool OnOpenDocument(const std::string& path);
    // Writes the contents to `path` atomically (the old file stays whole when anything fails); on success
    // the document is no longer modified. A read-only file (fs::IsReadOnlyFile) is refused.
    virtual bool OnSaveDocument(const std::string& path);
    const std::string& LastError() const { return lastError_; }

    // Drops the contents; called before new contents are loaded.
    virtual void DeleteContents() {}
    // Reads or writes the contents in the archive format. The defaults read and write nothing.
    virtual void Serialize(ArchiveReader& /*in*/) {}
    virtual void Serialize(ArchiveWriter& /*out*/) {}

  protected:
    void SetLastError(std::string text) { lastError_ = std::move(text); }

  private:
    std::vector<View*> views_;
    // The updates in progress (an update may start another one), each knowing where it stands, so that a
    // view removed during an update does not make it skip the next one. The frames live on the stack.
    struct UpdateFrame {
        std::size_t next = 0;
        UpdateFrame* outer = nullptr;
    };
    UpdateFrame* updates_ = nullptr;
    bool modified_ = false;
    std::string path_;
    std::string title_;
    std::string lastError_;
};

// The one lock over every document: the user-interface thread holds it while it changes what the macro
// thread reads (screen, back-scroll ring, cursor, access points), the macro thread while it reads or
// writes them. Recursive: code that holds it may call helpers that take it again. Receive and transfer
// threads never take it.
CriticalSection& DocumentLock();
inline void LockDocuments() {
    DocumentLock().Lock();
}
inline void UnlockDocuments() {
    DocumentLock().Unlock();
}

// Holds the document lock for its scope.
class DocumentsLocked {
  public:
    DocumentsLocked() { LockDocuments(); }
    ~DocumentsLocked() { UnlockDocuments(); }
    DocumentsLocked(const DocumentsLocked&) = delete;
    DocumentsLocked& operator=(const DocumentsLocked&) = delete;
};

}  // namespace platform
