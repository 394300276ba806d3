#pragma once

#include <QByteArray>
#include <QString>

// Panel address, key and hash are single-byte text in the system's 8-bit encoding; names and
// everything shown or written to the settings file are wide text. Every conversion between the
// two goes through these.
QString ansiToWide(const QByteArray &text);
QByteArray wideToAnsi(const QString &text);
