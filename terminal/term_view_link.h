// What a terminal document asks of the views that show it; the terminal view implements it. A document
// without such a view (a test's, a printer job) does without.
#pragma once

class TermViewLink {
  public:
    virtual ~TermViewLink() = default;
    // The Break command of the view's keyboard: it asks first when the line is not connected.
    virtual void SendBreak() = 0;
};
