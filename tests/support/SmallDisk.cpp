/*
 * Mounts a tmpfs of limited size over a temporary folder and fills it by writing one file until a
 * write falls short; removing that file gives the room back. A failed mount still leaves an
 * object, so check isMounted() before fill(), which would otherwise write to the disk that holds
 * the folder.
 */
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

SmallDisk::SmallDisk(int kib)
{
    if (!m_folder.isValid())
        return;
    const QByteArray options = "size=" + QByteArray::number(kib) + "k";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", 0,
                        options.constData())
                == 0;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH takes the mount away even while files on it are open. This runs before m_folder's
    // destructor, which can then remove the bare folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
}

QString SmallDisk::fillerPath() const
{
    return QDir(m_folder.path()).filePath(QStringLiteral("filler"));
}

bool SmallDisk::fill()
{
    // Unbuffered, so each write() shows at once whether the file system took the block.
    QFile filler(fillerPath());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Large blocks first, then small ones for the last bit of room.
    for (const qsizetype size : {qsizetype(1) << 16, qsizetype(4096)}) {
        const QByteArray block(size, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    return filler.size() > 0;
}

bool SmallDisk::makeRoom()
{
    return QFile::remove(fillerPath());
}
