// Writes the tray icon's picture for each state into the given folder, as "<name>.svg": the
// package installs them into the icon theme, where trays that draw icons by name find them.
#include "gui/desktop/TrayPicture.h"

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // The folder is installed as it is: it holds what this run writes and nothing older.
    for (const QString &old : folder.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        if (!QFile::remove(folder.filePath(old))) {
            std::fprintf(stderr, "cannot remove %s\n", qPrintable(folder.filePath(old)));
            return 1;
        }
    }
    for (const auto &[name, svg] : trayThemePictures()) {
        const QString path = folder.filePath(name + QStringLiteral(".svg"));
        QFile file(path);
        if (svg.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(svg) != svg.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
