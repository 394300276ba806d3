#pragma once

#include <QString>

// Makes sure the folder exists and only its owner can enter, list or change it (mode 0700).
// Missing parent folders are created with the usual permissions; an existing folder has its
// permissions narrowed. False when the folder cannot be created or its permissions not set.
bool ensurePrivateFolder(const QString &path);
