#pragma once

#include "core/ServerConfig.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ServerListEditor;
class ServersFileWatcher;

// The one place that writes and reads "Servers.xml" for the running program: the file in the
// data folder, saved whole and read back into the servers being monitored.
class ServerListStore : public QObject {
    Q_OBJECT
public:
    // dataFolder: the folder that holds "Servers.xml", with or without a trailing "/".
    explicit ServerListStore(const QString &dataFolder, QObject *parent = nullptr);
    ~ServerListStore() override;

    QString path() const { return m_path; }
    bool exists() const;

    // Writes the whole list atomically; throws as SaveServersFile does, leaving the previous
    // file whole.
    virtual void save(const QList<ServerConfig> &servers);
    // Reads the file and has the editor build every entry anew from it. Throws as
    // ReadServersFile does; the editor then holds no server at all.
    virtual void readInto(ServerListEditor &editor);
    // As readInto, from the file as it was last saved; without any file, no servers.
    virtual void revertInto(ServerListEditor &editor);

    // From now on changedElsewhere() tells of every change of the file that this store did
    // not make itself (the command line, another copy).
    void watchForChanges();
    // A change of the file that changedElsewhere() is still to tell of.
    bool changedSinceLastSeen() const;

signals:
    void changedElsewhere();
    // After every read: the one message about stored keys or hashes that cannot be unlocked on
    // this account; empty when there is nothing to say.
    void lockedValuesRead(const QString &message);

protected:
    // readInto from the file at path.
    void readFileInto(const QString &path, ServerListEditor &editor);

private:
    void noteCurrent();

    QString m_path;
    std::unique_ptr<ServersFileWatcher> m_watcher;
};
