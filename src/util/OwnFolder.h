#pragma once

#include <QString>

// How a folder on disk stands towards the user running the program. Links are looked at, not
// silently followed: a link is reported as such once its target is known to be this user's.
enum class FolderState {
    Missing,       // nothing there (or a link that leads nowhere)
    NotAFolder,    // a file or anything else that is not a folder
    OwnedByOther,  // the folder, or the folder a link leads to, is another account's
    Link,          // a symbolic link to a folder of this user
    OpenToOthers,  // a real folder of this user that others may enter or read
    Private,       // a real folder of this user that only this user can use
};

FolderState folderState(const QString &path);

// Creates one missing folder (its parent must exist), open to this user only from the start.
bool makeOwnerOnlyFolder(const QString &path);

// Creates a missing folder and every missing folder above it, each open to this user only.
// Folders that are there already are left as they are.
bool makeOwnerOnlyPath(const QString &path);

// Takes group and other access away from a real folder of this user. A link, or a folder that
// is not this user's, is left as it is; false then.
bool narrowToOwner(const QString &path);

// Makes sure a folder exists that only this user can use: a missing one is made, with every
// missing folder above it, open to this user alone from the start; a real folder of this user
// that others may use is narrowed to the user. A link to a folder of this user is used as it
// is, never changed through. False for a folder of another account, for anything that is not
// a folder, and when the folder cannot be made or narrowed.
bool ensurePrivateFolder(const QString &path);
