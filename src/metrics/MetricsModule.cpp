#include "metrics/MetricsModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

QStringList candidates()
{
    // Only a program that itself runs from the build folder looks there (and there alone, so
    // an installed copy does not stand in for what was just built): an installed one must never
    // load a library from a folder that may not exist on this machine, or be someone else's.
    const QString programFolder = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const QString buildFolder = QDir::cleanPath(QStringLiteral(QUELVO_BUILD_FOLDER));
    if (programFolder.startsWith(buildFolder + u'/'))
        return {QStringLiteral(QUELVO_METRICS_MODULE_IN_BUILD)};
    // Installed, it is beside the headless program, which the desktop program finds from its
    // bin folder.
    const QString name = QStringLiteral(QUELVO_METRICS_MODULE_NAME);
    return {programFolder + u'/' + name,
            QDir::cleanPath(programFolder + u'/' + QStringLiteral(QUELVO_METRICS_FOLDER_FROM_BINDIR)
                            + u'/' + name)};
}

}  // namespace

QString MetricsModule::libraryPath()
{
    for (const QString &file : candidates()) {
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

std::unique_ptr<MetricsEndpoint> MetricsModule::start(const MetricsEndpointOptions &options,
                                                      const MetricsSource &source, QString *error)
{
    const QString file = libraryPath();
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("The metrics library is missing (looked for %1); "
                                    "reinstall the program.")
                         .arg(candidates().constFirst());
        return nullptr;
    }
    // Stays loaded for the rest of the run: an endpoint may be started again.
    static QLibrary library;
    if (!library.isLoaded()) {
        library.setFileName(file);
        if (!library.load()) {
            if (error)
                *error = QStringLiteral("The metrics library cannot be loaded: %1")
                             .arg(library.errorString());
            return nullptr;
        }
    }
    const auto startEndpoint =
        reinterpret_cast<StartMetricsEndpointFunction>(library.resolve(StartMetricsEndpointName));
    if (!startEndpoint) {
        if (error)
            *error = QStringLiteral("The metrics library %1 is not this program's: %2")
                         .arg(file, library.errorString());
        return nullptr;
    }
    return std::unique_ptr<MetricsEndpoint>(startEndpoint(options, source, error));
}
