#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The rules of a private D-Bus session bus for tests: it listens in `socketFolder` and knows no
// service folders, so a service that a test does not start itself never appears by activation.
// Without `users` only the account that runs the bus may connect (the bus's default); with
// them, exactly those accounts may.
QByteArray sessionBusConfig(const QString &socketFolder, const QStringList &users = {});
