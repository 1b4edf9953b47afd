#include "app/program/kovlin_main.h"

#include <QApplication>
#include <QTranslator>
#include <memory>

#include "app/core/kvl_app.h"
#include "app/ui/qt_app_ui.h"
#include "app/ui/qt_event_loop.h"
#include "app/ui/translations.h"

int KovlinMain(int& argc, char** argv) {
    QApplication application(argc, argv);
    std::unique_ptr<QTranslator> japanese(InstallQtJapanese());
    QtEventLoop loop;
    QtAppUi ui(loop);
    AppModules modules;
    CKvlApp app(ui, modules);
    return app.Run(argc, argv);
}
