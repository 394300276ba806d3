#pragma once

#include <QByteArray>
#include <QString>

class TQuelvoVM;

// What tells one server from another for as long as it keeps its panel and API key: renaming
// it or moving it in the list keeps its key. Notifications and snoozes follow it, and the
// history derives its identity of a server from it.
struct ServerKey {
    QByteArray address;  // the panel address, as the entry holds it
    // The API key; for a key that cannot be unlocked on this account, the protected text the
    // entry keeps in its place, so the server stays the same server until a key is typed anew.
    QByteArray keyMaterial;

    static ServerKey of(const TQuelvoVM &entry);

    // A name for the key that holds nothing of the API key in the clear: a hash keyed with a
    // seed of this run of the program, the same for the same server while the program runs.
    QString text() const;

    friend bool operator==(const ServerKey &, const ServerKey &) = default;
};
