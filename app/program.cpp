/*
 * Starts the program in a fixed order: the single-instance claim comes first, so a copy that finds
 * another one answering ends before it touches the data folder or builds a window.
 */
#include "AppData.h"
#include "Dialogs.h"
#include "Pictures.h"
#include "QuelvoApplication.h"
#include "SingleInstance.h"
#include "main.h"

int main(int argc, char *argv[])
{
    QuelvoApplication app(argc, argv);
    // The application name stays the executable's: the single-instance lock recognises a
    // running copy by it.
    QGuiApplication::setWindowIcon(appIcon());

    SingleInstance instance;
    if (!instance.claim()) {
        instance.notifyRunningCopy();
        return 0;
    }

    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    const DataFolderResult folder = prepareDataFolder(AppDataDir, configFolder);
    if (!folder.ok) {
        Dialogs::showMessage(nullptr, ApplicationTitle, folder.message);
        return 0;
    }

    TQuelVM window;
    // The instance may have been listening since claim(), but connections are read from the event
    // loop, so connect before exec().
    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     [&window] { window.showMainWindow(InstanceToken); });
    window.show();
    return app.exec();
}
