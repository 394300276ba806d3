#include "util/OwnFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a trailing "/": with one, the system would follow a link where we want to see it.
QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(QDir::cleanPath(path));
}

}  // namespace

FolderState folderState(const QString &path)
{
    const QByteArray native = nativePath(path);
    struct stat own {};
    if (::lstat(native.constData(), &own) != 0)
        return FolderState::Missing;
    if (S_ISLNK(own.st_mode)) {
        struct stat target {};
        if (::stat(native.constData(), &target) != 0)
            return FolderState::Missing;
        if (!S_ISDIR(target.st_mode))
            return FolderState::NotAFolder;
        return target.st_uid == ::geteuid() ? FolderState::Link : FolderState::OwnedByOther;
    }
    if (!S_ISDIR(own.st_mode))
        return FolderState::NotAFolder;
    if (own.st_uid != ::geteuid())
        return FolderState::OwnedByOther;
    return (own.st_mode & (S_IRWXG | S_IRWXO)) != 0 ? FolderState::OpenToOthers
                                                    : FolderState::Private;
}

bool makeOwnerOnlyFolder(const QString &path)
{
    return ::mkdir(nativePath(path).constData(), S_IRWXU) == 0;
}

bool makeOwnerOnlyPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // Made from the top down, so no folder is made inside one that could not be made.
    qsizetype from = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    while (true) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString level = slash < 0 ? clean : clean.left(slash);
        if (::mkdir(nativePath(level).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

bool narrowToOwner(const QString &path)
{
    // Through a handle of the folder itself, so nothing put in its place meanwhile is changed.
    const int fd =
        ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool narrowed = false;
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid())
        narrowed = ::fchmod(fd, info.st_mode & S_IRWXU) == 0;
    ::close(fd);
    return narrowed;
}

bool ensurePrivateFolder(const QString &path)
{
    switch (folderState(path)) {
    case FolderState::Missing:
        return makeOwnerOnlyPath(path) && folderState(path) == FolderState::Private;
    case FolderState::OpenToOthers:
        return narrowToOwner(path);
    case FolderState::Private:
    case FolderState::Link:
        return true;
    case FolderState::NotAFolder:
    case FolderState::OwnedByOther:
        break;
    }
    return false;
}
