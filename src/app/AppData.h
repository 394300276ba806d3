#pragma once

#include <QString>

// The program's data folder with a trailing "/": the user's config folder + "MyQuelvoVM/".
// Set once during start-up; "Servers.xml" lives here.
extern QString AppDataDir;

// The bare per-user config folder (no trailing "/"), or empty text when it is unknown.
QString GetAppDataFolder();

// AppDataDir for a given config folder: "<folder>/MyQuelvoVM/", or the relative "MyQuelvoVM/"
// when the folder is unknown.
QString dataDirFor(const QString &configFolder);

struct DataFolderResult {
    bool ok = false;
    QString message;  // what to show the user when not ok
};

// Makes the config folder (and the folders above it) when it is missing, then creates the data
// folder one level deep inside it (only the user may enter either) and proves it writable with a "dummy" file that is written and deleted again. A folder of
// another user is refused; a real folder of this user that others may enter is narrowed to the
// user, a link is used as it is.
DataFolderResult prepareDataFolder(const QString &dataDir, const QString &configFolder);
