// The frame of a terminal document shown inside another program's window. What it does without that
// program: the function keys F1 to F15 (and Shift+F1 to F15) act by the terminal's own definitions,
// and the short phrases of the main window go to the terminal's line. A key or command it does not
// handle itself goes on to the command route the program gives it.
#pragma once

#include <QGuiApplication>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class CKvlDoc;
class QKeyEvent;

class CInPlaceFrame : public QWidget {
    Q_OBJECT

  public:
    // The main window's short phrases, or null while there is no main window.
    using SentenceSource = std::function<const std::vector<std::string>*()>;

    static constexpr unsigned kFirstFunctionKey = 12288;  // F1
    static constexpr unsigned kLastFunctionKey = 12302;   // F15
    static constexpr unsigned kFirstPhrase = 33792;
    static constexpr unsigned kLastPhrase = 33811;
    // A function key never ends the program from inside another program's window.
    static constexpr unsigned kExitCommand = 57665;

    // `doc` must outlive the frame.
    CInPlaceFrame(CKvlDoc* doc, SentenceSource sentences, QWidget* parent = nullptr);
    ~CInPlaceFrame() override;

    CKvlDoc* GetActiveTerminalDoc() const { return m_pDoc; }

    // A command sent to the frame: function keys and phrases are its own, anything else goes to the
    // command route. False when nobody handled it.
    bool OnCommand(unsigned id);
    // Key id - F1 of the terminal's set, from the Shift group while Shift is held.
    void OnFunctionKey(unsigned id,
                       Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers());
    // Phrase id - kFirstPhrase of the main window's list, to a terminal that is not busy and on line.
    void OnPhrase(unsigned id);

    // Where the commands go that the frame does not handle (the view, the document, the application).
    std::function<bool(unsigned id)> m_routeCommand;

  protected:
    // F1 to F15, plain or with Shift, are the frame's accelerators.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    CKvlDoc* m_pDoc;
    SentenceSource m_sentences;
    // A command key's command is being sent: a command key reached from it does nothing, so that a key
    // whose command is itself cannot send itself for ever.
    bool m_bSendingKeyCommand = false;
};
