// The text template of the program: its documents are ".txt" files whose windows open in the main
// window's document area, so that File > New and File > Open of a text file open a text window.
#pragma once

#include <functional>

class CKvlApp;
class CMyDocTemplate;
class QMdiArea;
class QtAppUi;

void InstallTextTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area);
// The program's way: `ui`'s terminal, text, macro and log templates, once made, open their documents in
// its main window. File > New asks which of the terminal and the text to make; macros and logs are
// opened as files only. Without `text` the text template opens no windows, so that File > New makes a
// terminal without asking (SetUpTerminalTemplate).
void SetUpDocumentTemplates(QtAppUi& ui, bool text = true);
// The hooks of the text windows that belong to the program (the recently used files), filled in and
// emptied again by the program's window hooks. (A file of their own: the editor's and the terminal's
// windows are not put together in one file.)
void SetTextWindowHooks(CKvlApp& app, QtAppUi& ui);
void ClearTextWindowHooks();
