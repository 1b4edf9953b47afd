#include "platform/document.h"

#include <algorithm>
#include <exception>

#include "platform/fs.h"

namespace platform {

View::~View() {
    if (document_) document_->RemoveView(this);
}

Document::~Document() {
    for (View* view : views_) view->document_ = nullptr;
}

void Document::AddView(View* view) {
    if (!view || view->document_ == this) return;
    if (view->document_) view->document_->RemoveView(view);
    views_.push_back(view);
    view->document_ = this;
}

void Document::RemoveView(View* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    const auto index = static_cast<std::size_t>(it - views_.begin());
    views_.erase(it);
    view->document_ = nullptr;
    for (UpdateFrame* frame = updates_; frame; frame = frame->outer) {
        if (index < frame->next) --frame->next;
    }
}

void Document::UpdateAllViews(View* sender, std::intptr_t hint, HintObject* object) {
    UpdateFrame frame{0, updates_};
    updates_ = &frame;
    while (frame.next < views_.size()) {
        View* view = views_[frame.next++];
        if (view != sender) view->OnUpdate(sender, hint, object);
    }
    updates_ = frame.outer;
}

void Document::SetPathName(std::string_view path, bool /*addToRecentList*/) {
    path_ = path;
    // '/' is below every trail byte, so it never sits inside a double-byte character.
    const auto slash = path_.find_last_of('/');
    SetTitle(slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

bool Document::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool Document::OnOpenDocument(const std::string& path) {
    lastError_.clear();
    try {
        ArchiveReader reader = ArchiveReader::FromFile(path);
        DeleteContents();
        // Modified while half-read, as a reader that gives up midway leaves nothing worth keeping.
        SetModifiedFlag(true);
        Serialize(reader);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DeleteContents();
        SetModifiedFlag(false);
        return false;
    }
    SetModifiedFlag(false);
    return true;
}

bool Document::OnSaveDocument(const std::string& path) {
    lastError_.clear();
    // The new contents replace the file whole, which would also replace a file its owner made
    // read-only: such a file is refused, as writing into it would be.
    if (fs::IsReadOnlyFile(path)) {
        lastError_ = "cannot write " + path + ": the file is read-only";
        return false;
    }
    ArchiveWriter writer;
    try {
        Serialize(writer);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
    if (!writer.SaveAtomically(path, &lastError_)) return false;
    SetModifiedFlag(false);
    return true;
}

CriticalSection& DocumentLock() {
    static CriticalSection lock;
    return lock;
}

}  // namespace platform
