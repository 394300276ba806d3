#pragma once

#include "core/ServerConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The server list as comma-separated values, one server a line under the header
// "name,host,interval,monitored,key,hash": written for export, read for import.

// With secrets the key and hash are written in plain text; without, their fields stay empty.
QByteArray serversCsv(const QList<ServerConfig> &servers, bool withSecrets);

struct ServersCsvRead {
    QList<ServerConfig> servers;
    // One sentence per bad line, "line 4: ...", in the order of the file. Nothing is to be
    // taken from a file with any.
    QStringList problems;
};

// Reads a file someone else may have written: every line is checked as the settings window
// checks what is typed (name, host, key and hash as the file can hold them, the interval in
// range, the switch one of 1/0, yes/no, true/false), and a name may stand only once, neither
// twice in the file nor beside one of `takenNames`.
ServersCsvRead readServersCsv(const QByteArray &utf8, const QStringList &takenNames);

// Where `servers add` and `servers import` check a new server's values as above; empty when
// they can be stored, else the sentence for the user.
QString newServerProblem(const ServerConfig &server);
