#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Tells when "Servers.xml" was changed by someone else: the command line, or another running
// copy. The folder is watched rather than the file, since a save replaces the file (and a
// watch on the old one would be lost). Changes of a short while are taken as one, and a file
// whose bytes are those this program last read or wrote is no news, so its own saves are not
// read back.
class ServersFileWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int SettleMs = 300;

    explicit ServersFileWatcher(const QString &filePath, QObject *parent = nullptr);

    // The file as it is now was read or written by this program.
    void noteCurrent();
    // The file is not as last noted (a change that may not have been told yet).
    bool changedSinceNoted() const;

signals:
    void changedElsewhere();

private:
    QByteArray fingerprint() const;
    void settle();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QByteArray m_known;
};
