// Prompt settings of the editor documents that the document templates read too. The editor's document
// class defines, loads and saves them (section Prompt); the template asks before it creates a missing
// file. One definition only: the program links the editor, and a second copy here would split the
// setting in two.
#pragma once

// Prompt / OpenNewFile, default on: ask before a file that does not exist is opened as a new document.
extern bool g_bPromptOpenNewFile;
