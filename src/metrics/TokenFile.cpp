#include "metrics/TokenFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A token is a line of text; anything this long is not one.
constexpr qint64 LongestTokenFile = 4096;
}  // namespace

bool TokenFile::read(const QString &path, QByteArray *token, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The metrics token file %1 %2.").arg(path, why);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    // Opened without following a link and checked through the open file, so what is checked is
    // what is read.
    const int fd =
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return fail(QStringLiteral("is a symbolic link; give the file itself"));
        return fail(QStringLiteral("cannot be opened: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info {};
    QFile file;
    const auto done = [&](bool ok) {
        file.close();
        ::close(fd);
        return ok;
    };
    if (::fstat(fd, &info) != 0)
        return done(fail(QStringLiteral("cannot be read")));
    if (!S_ISREG(info.st_mode))
        return done(fail(QStringLiteral("is not a regular file")));
    if (info.st_uid != ::geteuid())
        return done(fail(QStringLiteral("belongs to another user")));
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        return done(fail(QStringLiteral("can be read or written by others; make it yours "
                                        "alone (chmod 600)")));
    if (info.st_size > LongestTokenFile)
        return done(fail(QStringLiteral("is too large for a token")));
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return done(fail(QStringLiteral("cannot be read")));
    QByteArray text = file.read(LongestTokenFile + 1);
    const qsizetype lineEnd = text.indexOf('\n');
    QByteArray line = lineEnd < 0 ? text : text.left(lineEnd);
    if (line.endsWith('\r'))
        line.chop(1);
    line = line.trimmed();
    text.fill('\0');
    if (line.isEmpty())
        return done(fail(QStringLiteral("holds no token on its first line")));
    *token = line;
    return done(true);
}
