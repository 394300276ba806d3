#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system of its own in memory (tmpfs) in a temporary folder, so that a test or a
// benchmark can fill a disk without filling the machine's. Mounting needs root.
class SmallDisk {
public:
    explicit SmallDisk(int kib);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    // Takes all the room that is left; false when nothing could be written.
    bool fill();
    // Gives back the room fill() took.
    bool makeRoom();

private:
    QString fillerPath() const;

    QTemporaryDir m_folder;
    bool m_mounted = false;
};
