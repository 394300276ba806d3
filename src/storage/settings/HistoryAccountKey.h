#pragma once

#include <QByteArray>
#include <QString>

// The key that keys the servers' identities in the history: derived from this user's key file
// (made when there is none yet), so that a copy of the data folder alone gives no way to test
// guessed API keys. The desktop program and the headless one key them alike, so both find the
// same servers in the file. Empty when it cannot be had; whyNot then says why.
QByteArray historyAccountKey(QString *whyNot = nullptr);
