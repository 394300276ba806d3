#pragma once

#include <QByteArray>
#include <QList>

// "Servers.xml" as tests and benchmarks write it by hand, byte for byte as the program does.

// The six item lines of one server, as they stand inside its "<VM>" element.
QByteArray serverLines(const QByteArray &name, const QByteArray &host, const QByteArray &key,
                       const QByteArray &hash, bool monitored, int interval);
// A whole file around such blocks: the byte-order mark, a comment line, "<VMs>", each block in
// its "<VM>" element, "</VMs>".
QByteArray serversFileText(const QList<QByteArray> &serverBlocks,
                           const QByteArray &comment = "servers for a test");
