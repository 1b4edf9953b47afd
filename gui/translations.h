// Qt's own buttons and dialogs in Japanese, as the rest of the program speaks.
#pragma once

class QTranslator;

// Loads Qt's Japanese translation from Qt's translation folder and installs it on the application;
// null (and Qt stays in English) when the translation is not installed. The caller keeps the object
// for as long as the application runs and deletes it, which also uninstalls it.
QTranslator* InstallQtJapanese();
