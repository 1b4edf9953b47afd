// The open and save boxes of the documents: the box of gui/file_dialog.h set up for a document kind,
// its folder in the folder set in use and the kind's external program, and the choices it remembers.
#pragma once

#include <string>

#include "app/core/app_host.h"

class CKvlApp;
class CMyDocTemplate;
class QWidget;

// The folder of a document kind in the folder set in use, environment variables expanded, without its
// trailing '/' unless it is the root.
std::string GetTemplateFolder(CKvlApp& app, DocKind kind);

// The open or save box of a document: TRUE when the user chose a name, which is then in `fileName`
// (code page 932). `tmpl` names the kind (required for a save box); an open box without one offers
// every kind and remembers the kind chosen.
bool DoPromptFileName(CKvlApp& app, std::string& fileName, unsigned titleId, unsigned flags, bool open,
                      const CMyDocTemplate* tmpl, QWidget* owner = nullptr);
