#pragma once

#include "core/ServerKey.h"
#include "storage/history/ServerIdentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

// The public keys the user chose to trust for servers whose panel certificate no authority
// vouches for, kept in "PinnedKeys.txt" beside "Servers.xml" (that file keeps its format).
// A server is named by a keyed hash of its panel address and API key, worked out as the
// history works out its identity of a server (keyed from the user's key file, with a salt of
// this file's own), so the file holds no key and a copy of it alone gives nothing to test
// guessed keys against; a server given another address or key is another server, with no pin.
//
// The file is read as outside input: a pin makes the program skip the authorities' check for
// that server, so only a line of the exact form counts, and a file another account owns or
// could write is not read at all. What was not read is told once (readProblem()), never
// trusted. The file is written whole, atomically, open to this user alone.
//
// Format, one item a line, in ASCII:
//   # any comment
//   salt <64 hex digits>
//   pin <64 hex digits: the server> sha256//<base64 of 32 bytes: the key> <trusted at, UTC ISO>
class CertificatePins {
public:
    static const QString FileName;  // "PinnedKeys.txt"

    struct Pin {
        QByteArray spkiSha256;  // 32 raw bytes
        QDateTime trustedAt;    // UTC
        // "sha256//<base64>", as curl's pinned-key option takes it.
        QByteArray pinnedKeyOption() const;
        // Upper-case hex pairs joined by colons, as the trust box showed it.
        QString fingerprintText() const;
    };

    // folder: the folder that holds "Servers.xml", with or without a trailing "/"; accountKey:
    // what keys the servers' names (ServerIdentity::AccountKeyBytes, from the user's key
    // file). Reads the file; a missing file is no pin at all. Without an account key nothing
    // is read, and nothing can be pinned.
    CertificatePins(const QString &folder, const QByteArray &accountKey);

    QString filePath() const { return m_path; }
    // What in the file was not read and why, for the user; empty when all of it was read.
    QString readProblem() const { return m_readProblem; }

    std::optional<Pin> pinOf(const ServerKey &server) const;
    bool isEmpty() const { return m_pins.isEmpty(); }
    bool canPin() const { return !m_accountKey.isEmpty(); }
    // Pins the server to this key (replacing any pin it had), or removes its pin; save() writes.
    // Pinning without an account key does nothing.
    void pin(const ServerKey &server, const QByteArray &spkiSha256, const QDateTime &trustedAt);
    bool unpin(const ServerKey &server);

    // Writes every pin; false with a message for the user when the file cannot be written.
    bool save(QString *error) const;

private:
    void read();
    ServerIdentity identityOf(const ServerKey &server) const;

    QString m_path;
    QString m_readProblem;
    QByteArray m_accountKey;
    QByteArray m_salt;
    QHash<ServerIdentity, Pin> m_pins;
};
