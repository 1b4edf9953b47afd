// The terminal template of the program: its documents are terminals whose windows open in the main
// window's document area.
#pragma once

#include <QPointer>
#include <functional>

class CMyDocTemplate;
class QtAppUi;
class QMdiArea;

// What the terminal template does: `area` gives the main window's document area when a terminal is
// opened. (The prompts a terminal reads as it closes are the terminal host's.)
void InstallTerminalTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area);
// The program's set-up of the templates without the text template's windows (SetUpDocumentTemplates),
// for a program that makes terminals only.
void SetUpTerminalTemplate(QtAppUi& ui);
