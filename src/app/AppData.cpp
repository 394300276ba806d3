#include "app/AppData.h"

#include "util/OwnFolder.h"
#include "xml/LibraryXML.h"

#include <QDir>
#include <QFile>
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
    const DataFolderResult inaccessible{false,
                                        QStringLiteral("Error accessing Application Data folder")};
    // The config folder is the desktop's, not ours, but a new account, a container or a login
    // over SSH may have none yet; the desktop's rules say to make it, open to the user alone.
    if (!configFolder.isEmpty() && folderState(configFolder) == FolderState::Missing)
        makeOwnerOnlyPath(configFolder);
    FolderState state = folderState(dataDir);
    if (state == FolderState::Missing) {
        // One level only: the program's own folder goes right into the config folder. Made
        // open to this user only from the start; looked at again afterwards, since someone
        // else may have put a folder there first.
        makeOwnerOnlyFolder(dataDir);
        state = folderState(dataDir);
    }
    switch (state) {
    case FolderState::Missing:
    case FolderState::NotAFolder:
        return inaccessible;
    case FolderState::OwnedByOther:
        // Whoever owns it could read and replace the server list.
        return {false, QStringLiteral("The Application Data folder %1 belongs to another user, "
                                      "so it is not used. Remove it or make it your own, then "
                                      "start the program again.")
                           .arg(QDir::toNativeSeparators(QDir::cleanPath(dataDir)))};
    case FolderState::OpenToOthers:
        // A folder made by hand or by an older copy may be open to others; the server list
        // in it is this user's alone.
        narrowToOwner(dataDir);
        break;
    case FolderState::Link:
        // The user put the list somewhere else on purpose; that place keeps its permissions.
    case FolderState::Private:
        break;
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
