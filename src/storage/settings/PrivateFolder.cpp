#include "storage/settings/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ensurePrivateFolder(const QString &path)
{
    constexpr QFile::Permissions ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        // Created with its final permissions, so there is no moment in which others could
        // open it.
        if (!QDir().mkdir(clean, ownerOnly) && !QFileInfo(clean).isDir())
            return false;
    } else if (!info.isDir()) {
        return false;
    }
    return QFile::setPermissions(clean, ownerOnly);
}
