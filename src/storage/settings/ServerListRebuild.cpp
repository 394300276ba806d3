#include "storage/settings/ServerListRebuild.h"

#include "storage/settings/SettingsFile.h"

#include <QFileInfo>

#include <memory>
#include <vector>

RebuiltServerList RebuildServerList(TServerList &list, const QString &path,
                                    MissingSettingsFile missing)
{
    for (int i = 0; i < list.count(); ++i)
        list.at(i)->Stop();
    list.clear();

    RebuiltServerList rebuilt;
    // A file that was never written holds no servers: the list as at a first start.
    if (missing == MissingSettingsFile::MeansNoServers && !QFileInfo::exists(path))
        return rebuilt;
    const SettingsReadResult read = ReadServersFile(path);
    // Added all at once, so those who watch the list hear of the new entries once.
    std::vector<std::unique_ptr<TQuelvoVM>> entries;
    entries.reserve(size_t(read.servers.size()));
    for (const ServerConfig &server : read.servers) {
        auto entry = std::make_unique<TQuelvoVM>(server.host, server.key, server.hash,
                                                 server.name, server.monitored,
                                                 server.interval);
        entry->LockedKey = server.lockedKey;
        entry->LockedHash = server.lockedHash;
        entries.push_back(std::move(entry));
    }
    list.append(std::move(entries));
    if (!list.isEmpty())
        rebuilt.first = list.at(0);
    rebuilt.lockedServers = read.undecryptable;
    rebuilt.lockedMessage = undecryptableMessage(read);
    return rebuilt;
}
