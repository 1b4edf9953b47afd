// The base of the document windows: an MDI child with a splitter of at most two panes, a title that
// marks a modified document, and its layout written to section Show at exit and given back at the
// next start.
#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_target.h"
#include "base/window_layout.h"

class AppDocument;
class QSplitter;

// A pane's part of a saved layout; views of a kind that keeps none leave it 0.
struct PaneLayout {
    int caretOffset = 0;
    int caretRow = 0;
    int hScroll = 0;
    int vScroll = 0;
    int backScroll = 0;
};

// What a view gives the layout; a pane that is not one keeps nothing.
class LayoutPane {
  public:
    virtual ~LayoutPane() = default;
    virtual PaneLayout SaveLayout() const = 0;
    virtual void RestoreLayout(const PaneLayout& layout) = 0;
};

// Section Show's texts: "File%d" is the show command, the normal rectangle, the minimised position and
// the path; "Split%d" the thirteen layout integers.
std::string FormatLayoutFile(const RestorePlacement& placement, std::string_view path);
std::string FormatLayoutSplit(const std::array<int, 13>& layout);

class CMyChildFrame : public QMdiSubWindow, public CommandTarget {
    Q_OBJECT

  public:
    // The document must outlive its frames: its template closes them before it goes. makeView makes a
    // view of the document for a pane: the first at once, the second on a split.
    CMyChildFrame(AppDocument* doc, std::function<QWidget*()> makeView, QWidget* parent = nullptr);
    ~CMyChildFrame() override;

    AppDocument* GetDocument() const { return m_pDocument; }
    QSplitter* Splitter() const { return m_wndSplitter; }
    int PaneCount() const;
    QWidget* Pane(int index) const;
    QWidget* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(QWidget* view);

    // Splits into two panes, the upper one upperHeight high; nothing when split already.
    void SplitRow(int upperHeight);

    // The window's own commands: split (57653) into two panes of half the height, and the next pane
    // (57680), which moves the keyboard to the other pane of a split window.
    static constexpr unsigned ID_WINDOW_SPLIT = 57653;
    static constexpr unsigned ID_NEXT_PANE = 57680;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, CommandUi& ui) override;

    // Shows the frame: the placement of a window being restored from the last run while that goes on,
    // else the show command (-1: the way the last frame was maximised or restored).
    void ActivateFrame(int nCmdShow = -1);
    // The title given by the document, with " *" while it is modified.
    void SetBaseTitle(const QString& title);
    void OnUpdateFrameTitle();

    // At exit, for a document with a path: the frame takes its layout slot and placement.
    void PrepareSaveLayout();
    // The thirteen integers of "Split%d" as the frame is now.
    std::array<int, 13> CurrentLayout() const;
    void RestoreLayout(const std::array<int, 13>& layout);

    int m_nLayoutSlot = 0;
    RestorePlacement m_LayoutPlacement;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* AddPane();
    // Writes the layout when the exit gave the frame a slot.
    void OnDestroy();

    AppDocument* m_pDocument;
    std::function<QWidget*()> m_makeView;
    QSplitter* m_wndSplitter;
    QWidget* m_pActiveView = nullptr;
    QString m_strBaseTitle;
    bool m_bDestroyed = false;
};

// The frames of kind Frame in `area` that show `doc`, in the area's order.
template <class Frame>
std::vector<Frame*> FramesOf(const QMdiArea* area, const AppDocument* doc) {
    std::vector<Frame*> frames;
    if (!area) return frames;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        auto* frame = qobject_cast<Frame*>(sub);
        if (frame && frame->GetDocument() == doc) frames.push_back(frame);
    }
    return frames;
}
