#pragma once

#include <QByteArray>

// Overwrites bytes that held a secret (a key, a hash, a request body with them) before they
// are freed. An array that shares its bytes with another one (the stored key itself) is no
// copy and is left alone.
void wipeBytes(QByteArray &bytes);
