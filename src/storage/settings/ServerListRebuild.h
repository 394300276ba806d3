#pragma once

#include "core/QuelvoVM.h"

#include <QString>
#include <QStringList>

// What the window that shows the servers does after the list was built anew.
struct RebuiltServerList {
    // The entry to show: the first one of the file; null when the file names no server.
    TQuelvoVM *first = nullptr;
    // Servers whose stored key or hash cannot be unlocked on this account and is kept locked.
    QStringList lockedServers;
    // The one message to show about those; empty when there is nothing to say.
    QString lockedMessage;
};

// How a settings file that does not exist is taken.
enum class MissingSettingsFile { IsAnError, MeansNoServers };

// Stops every entry of the list, destroys them all and builds the list anew from the settings
// file at path, in file order. No entry is started, and none has a handler of its OnReqDone
// yet. Throws as ReadServersFile does; the list is then left empty.
RebuiltServerList RebuildServerList(TServerList &list, const QString &path,
                                    MissingSettingsFile missing = MissingSettingsFile::IsAnError);
