#include "AppData.h"

#include "LibraryXML.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString AppDataDir;

QString GetAppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dataDirFor(const QString &configFolder)
{
    QString dir = configFolder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("MyQuelvoVM/");
}

DataFolderResult prepareDataFolder(const QString &dataDir, const QString &configFolder)
{
    if (!QFileInfo(dataDir).isDir()) {
        // One level only: a missing parent means the user's config folder itself is broken,
        // which is worth a message rather than quietly building a tree somewhere.
        const bool created = QDir().mkdir(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner);
        if (!created && !QFileInfo(dataDir).isDir())
            return {false, QStringLiteral("Error accessing Application Data folder")};
    } else {
        // A folder made by hand or by an older copy may be open to others; the server list
        // in it is this user's alone.
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ExeOwner);
    }

    const QString dummy = dataDir + QStringLiteral("dummy");
    try {
        TLibXML empty;
        empty.WNew();
        empty.WSave(dummy);
    } catch (const std::exception &error) {
        return {false, QStringLiteral("AppData write test failed, please report this: AppData = ")
                           + configFolder + QStringLiteral(". Exception = ")
                           + QString::fromLocal8Bit(error.what())
                           + QStringLiteral(". Halting execution. It might work if you run it as "
                                            "admin.")};
    }
    QFile::remove(dummy);
    return {true, {}};
}
