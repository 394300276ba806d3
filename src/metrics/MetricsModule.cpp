#include "metrics/MetricsModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

QStringList candidates()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList files{QDir::cleanPath(programFolder + u'/' +
                                      QStringLiteral(QUELVO_METRICS_MODULE_FROM_PROGRAM))};
    // Only a program that itself runs from the build folder looks there: an installed one must
    // never load a library from a folder that may not exist on this machine, or be someone
    // else's.
    const QString buildFolder = QStringLiteral(QUELVO_BUILD_FOLDER);
    if (QDir::cleanPath(programFolder).startsWith(QDir::cleanPath(buildFolder) + u'/'))
        files << QStringLiteral(QUELVO_METRICS_MODULE_IN_BUILD);
    return files;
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
                                                      const MetricsSource &source,
                                                      QString *error)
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
