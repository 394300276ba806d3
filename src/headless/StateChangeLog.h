#pragma once

#include "core/ServerState.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdio>

class TServerList;
class TQuelvoVM;

// One line per change of a server's state, for a journal to keep: when, which server, the new
// state and why. Never the key or the hash; the name (typed by the user, or by whoever wrote
// the server list) and the reason (the panel's words) cannot move a terminal's cursor or add
// lines of their own.
QString stateChangeLine(const QDateTime &at, const QString &serverName, const ServerState &state);

// Writes the lines of every server of a list to a stream (stderr, which journald reads).
class StateChangeLog : public QObject {
    Q_OBJECT
public:
    explicit StateChangeLog(FILE *stream = stderr, QObject *parent = nullptr)
        : QObject(parent),
          m_stream(stream)
    {
    }
    void follow(const TServerList &list);
    void write(const QString &line) const;

private:
    FILE *m_stream;
};
