// The progress window of a transfer as the code that starts transfers drives it: the window reads the
// figures from the line record itself and is told when they or the file changed.
#pragma once

#include <string_view>

class TransferProgress {
  public:
    virtual ~TransferProgress() = default;
    virtual void ResetProgress() = 0;
    virtual void UpdateProgress(bool restart) = 0;
    virtual void ShowTotalSize() = 0;
    // After a file name was fixed: the name and the title.
    virtual void UpdateTitle() = 0;
    // A text of the engine (code page 932).
    virtual void ShowMessage(std::string_view text) = 0;
    virtual void ShowFileName() = 0;
};
