/*
 * Saves and loads one settings file for the running program and keeps an optional watcher informed
 * of what this store does itself. A save and a read of the store's own path both note the file's
 * present state, so only later changes count as made elsewhere. Every load ends in readFileInto,
 * which either refills the editor or empties it and throws.
 */
#include "storage/settings/ServerListStore.h"

#include "core/ServerListEditor.h"
#include "storage/settings/ServersFileWatcher.h"
#include "storage/settings/SettingsFile.h"

#include <QFileInfo>

namespace {

QString serversFileIn(QString folder)
{
    // An empty folder gives the bare file name, not "/Servers.xml" at the root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Servers.xml");
}

}  // namespace

ServerListStore::ServerListStore(const QString &dataFolder, QObject *parent)
    : QObject(parent),
      m_path(serversFileIn(dataFolder))
{
}

ServerListStore::~ServerListStore() = default;

bool ServerListStore::exists() const
{
    return QFileInfo::exists(m_path);
}

void ServerListStore::save(const QList<ServerConfig> &servers)
{
    SaveServersFile(m_path, servers);
    // Reached only after a successful write; when the save throws, the last noted state stands.
    noteCurrent();
}

void ServerListStore::watchForChanges()
{
    // A second call keeps the first watcher, so no change is signalled twice.
    if (m_watcher)
        return;
    m_watcher = std::make_unique<ServersFileWatcher>(m_path);
    connect(m_watcher.get(), &ServersFileWatcher::changedElsewhere, this,
            &ServerListStore::changedElsewhere);
}

bool ServerListStore::changedSinceLastSeen() const
{
    return m_watcher && m_watcher->changedSinceNoted();
}

void ServerListStore::noteCurrent()
{
    if (m_watcher)
        m_watcher->noteCurrent();
}

void ServerListStore::readInto(ServerListEditor &editor)
{
    readFileInto(m_path, editor);
}

void ServerListStore::readFileInto(const QString &path, ServerListEditor &editor)
{
    SettingsReadResult read;
    try {
        // What is read now is no news later, whether it reads well or not.
        if (path == m_path)
            noteCurrent();
        read = ReadServersFile(path);
    } catch (...) {
        // Emptied before the exception goes on, so no entry from before the failed read stays in
        // use.
        editor.dropServers();
        throw;
    }
    editor.replaceServers(read.servers);
    emit lockedValuesRead(undecryptableMessage(read));
}

void ServerListStore::revertInto(ServerListEditor &editor)
{
    // A file that was never written holds no servers: the list as at a first start.
    if (!exists()) {
        editor.replaceServers({});
        emit lockedValuesRead(QString());
        return;
    }
    readInto(editor);
}
