#pragma once

#include <QByteArray>
#include <QString>

// Which libraries are in use: the files this process has mapped now (/proc/self/maps), and
// the libraries a program needs to start, as ldd lists them. Empty when they cannot be read.
QByteArray mappedFiles();
// The same of another process of this user, while it runs.
QByteArray mappedFilesOf(qint64 pid);
QByteArray librariesNeededBy(const QString &program);
