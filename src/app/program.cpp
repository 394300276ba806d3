#include "app/AppData.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/CoreDumps.h"
#include "app/HeadlessHandOff.h"
#include "app/HistoryWiring.h"
#include "app/MonitorWiring.h"
#include "app/QuelvoApplication.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/StartWindow.h"
#include "app/lazy/LazyCurl.h"
#include "app/lazy/LazySqlite.h"
#include "gui/widgets/Dialogs.h"
#include "gui/windows/DeferredWindowIcon.h"
#include "gui/windows/FirstPaint.h"
#include "gui/windows/MainWindow.h"
#include "net/CurlNetwork.h"
#include "gui/windows/WindowActivation.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char *argv[])
{
    // Before anything else, so that a run without a window never loads what a window needs.
    if (asksForHeadless(argc, argv))
        return runHeadless(argv);
    // From here on the memory holds keys that must never reach a core file.
    disableCoreDumps();

    CommandLine commandLine;
    const CommandLine::Request request = commandLine.read(CommandLine::arguments(argc, argv));
    if (request != CommandLine::Request::Start)
        return commandLine.printAnswer(request);

    QuelvoApplication app(argc, argv);
    // The desktop matches the window to its menu entry and icon by this name. The application
    // name stays the executable's: the single-instance lock recognises a running copy by it.
    QGuiApplication::setDesktopFileName(ApplicationId);
    DeferredWindowIcon windowIcon;
    // From here on a logout or `kill` ends the program as Ctrl+Q does. One that comes while
    // the window is still being built (the settings window of a first start is open then)
    // ends that and the program with it.
    QuitSignals quitSignals;
    QPointer<Application> program;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [&program] {
        if (program)
            program->monitor().quit();
        else
            QCoreApplication::exit(0);
    });

    // A launcher's leave for this start to bring a window to the front (Wayland): handed to the
    // running copy when there is one, else used for this copy's own window.
    const QByteArray activationToken = WindowActivation::takeStartToken();
    SingleInstance instance;
    instance.setActivationToken(activationToken);
    if (!instance.claim())
        return 0;  // the running copy shows its window instead

    const QString configFolder = GetAppDataFolder();
    AppDataDir = dataDirFor(configFolder);
    const DataFolderResult folder = prepareDataFolder(AppDataDir, configFolder);
    if (!folder.ok) {
        Dialogs::showMessage(nullptr, ApplicationTitle, folder.message);
        return 0;
    }

    // libcurl and what it needs wait for the first request: the window is drawn without them.
    // libcurl, and libsqlite3 for the history, are loaded as the program asks for them, so one
    // that cannot be loaded is told in a message box and the program ends (or, without the
    // history, goes on) in order.
    CurlNetwork::setStartOnFirstTransfer(true);
    CurlNetwork::setLibraryLoader([] { return QString::fromLocal8Bit(loadCurlLibrary()); });
    HistoryWiring::setLibraryLoader([] { return QString::fromLocal8Bit(loadSqliteLibrary()); });

    // Connected before the window is built: on a first start the settings window is open while
    // the main window is still being made, and a later copy's knock then brings that to the front.
    QObject::connect(&instance, &SingleInstance::showRequested, &app,
                     [&program](const QByteArray &laterToken) {
                         if (program) {
                             program->window().showMainWindow(InstanceToken, laterToken);
                         } else if (QWidget *modal = QApplication::activeModalWidget()) {
                             modal->raise();
                             (new WindowActivation(*modal))->activate(laterToken);
                         }
                     });
    Application composed;
    program = &composed;
    QObject::connect(&composed.firstPaint(), &FirstPaint::painted, &windowIcon,
                     &DeferredWindowIcon::give);
    // Asked to end while the window was being built: by a signal, or for want of libcurl.
    if (quitSignals.wasReceived() || composed.monitor().quitting())
        return 0;
    showAtStart(composed.window(), composed.monitor(), commandLine.minimized());
    if (!commandLine.minimized() && !activationToken.isEmpty())
        composed.window().activateWith(activationToken);
    return app.exec();
}
