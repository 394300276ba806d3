#pragma once

#include <QString>

// Makes the folder's list of names durable, so that a file just renamed or linked into it is
// still there after a power loss. Empty when done (or when the file system has no such step),
// otherwise the reason it failed.
QString syncFolder(const QString &folder);
