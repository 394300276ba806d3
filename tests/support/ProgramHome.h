#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A home of its own for one run of the real program: its config, data and cache folders and a
// runtime folder only the user may enter, all inside one temporary folder. Only the home and
// the runtime folder are made at first; the others come when something is written there or
// when the program makes them.
class ProgramHome {
public:
    ProgramHome();
    bool isValid() const { return m_valid; }

    QString path() const { return m_dir.path(); }
    QString configFolder() const;  // XDG_CONFIG_HOME
    QString dataFolder() const;    // the program's own folder in it, without a trailing "/"
    QString runtimeFolder() const;
    QString lockFile() const;    // the single-instance lock
    QString socketFile() const;  // where a running copy listens for later ones

    // Writes "Servers.xml" with these blocks (see serverLines), making the folders first.
    bool writeServers(const QList<QByteArray> &serverBlocks) const;

    // The caller's environment with this home's folders, loopback reached without a proxy, and
    // the given Qt platform.
    QProcessEnvironment environment(const QString &platform = QStringLiteral("offscreen")) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
