/*
 * Copies each entry of the live list into a plain ServerConfig, in list order, taking the locked
 * key and hash along so that they aren't lost in a save.
 */
#include "storage/settings/ServerListConfigs.h"

#include "core/QuelvoVM.h"

QList<ServerConfig> serverConfigsOf(const TServerList &list)
{
    QList<ServerConfig> configs;
    configs.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) {
        const TQuelvoVM *entry = list.at(i);
        configs.append(ServerConfig{entry->ServerName, entry->XApiHost, entry->XApiKey,
                                    entry->XApiHash, entry->Monitored, entry->MonInterval,
                                    entry->LockedKey, entry->LockedHash});
    }
    return configs;
}
