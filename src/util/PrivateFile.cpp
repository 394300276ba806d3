/*
 * Puts the bytes into a temporary file in the target's folder, flushes them to disk and only then
 * gives the file its final name, by rename when replacing and by a hard link when not. Once the
 * temporary file exists, each failure path removes its name again and returns an outcome with a
 * message for the user.
 */
#include "util/PrivateFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PrivateFileWrite failed(const QString &shown, int error)
{
    return {PrivateFileWrite::Outcome::Failed,
            QStringLiteral("\"%1\" cannot be written: %2.")
                .arg(shown, QString::fromLocal8Bit(std::strerror(error)))};
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying it might never end.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

PrivateFileWrite writePrivateFile(const QString &path, const QByteArray &bytes, bool replace)
{
    const QFileInfo target(path);
    const QString shown = QDir::toNativeSeparators(path);
    // The same folder keeps rename and link within one file system; mkostemp fills in the X's in
    // this buffer, so it then holds the real name.
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
                                             + target.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp makes the file new (never through a link) and open to its owner alone.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(shown, errno);
    // The fsync has to come before the naming below, or the final name could stand for contents
    // not yet on disk.
    const bool written =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Read before close and unlink, which may change errno.
    const int writeError = errno;
    // close stands first in the condition so that it runs whether or not the writing succeeded.
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.constData());
        return failed(shown, writeError);
    }
    const QByteArray name = QFile::encodeName(target.absoluteFilePath());
    int error = 0;
    if (replace) {
        if (::rename(temporary.constData(), name.constData()) != 0)
            error = errno;
    } else if (::link(temporary.constData(), name.constData()) != 0) {
        // A second name for the new file, which fails when the name is taken in any way.
        error = errno;
    }
    // After link the file has two names and the temporary one must go; after a successful rename
    // it is gone already.
    if (!replace || error != 0)
        ::unlink(temporary.constData());
    if (error == EEXIST)
        return {PrivateFileWrite::Outcome::Exists,
                QStringLiteral("\"%1\" exists already.").arg(shown)};
    if (error != 0)
        return failed(shown, error);
    return {PrivateFileWrite::Outcome::Written, {}};
}
