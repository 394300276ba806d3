#pragma once

#include <QByteArray>

// A key for the servers' identities in a history file, as the program derives one from the
// user's key file: tests and benchmarks open their files with it.
inline const QByteArray TestAccountKey = QByteArray(32, 'k');
