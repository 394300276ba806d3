#pragma once

#include "core/ServerKey.h"
#include "core/UsageThresholds.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// The usage thresholds of single servers, in a file of their own beside "Servers.xml"
// ("ServerThresholds.txt"), so that file keeps its format. A server is known there as the
// history knows it: a BLAKE2b hash of a random salt kept in the file, its panel address and its
// API key, keyed with a key derived from the user's key file, so renaming a server keeps its
// thresholds and the file alone gives nothing to test guessed keys against. Lines, after a
// comment:
//
//   salt <64 hex digits>
//   <64 hex digits of the server> <disk> <memory> <bandwidth>
//
// each figure a percentage 1 to 100, "off", or "-" for the preference. Anyone may have written
// the file: a line that is none of these is skipped and named once in readProblem(); it is
// gone after the next save. The file is written whole (a crash leaves the old one) and readable
// by its owner alone.
class ServerThresholdsFile {
public:
    static const QString FileName;
    static constexpr qint64 LargestFile = 1024 * 1024;

    // Gives the user's key for this file (KeyProtection's, for Purpose::ServerThresholds):
    // made when create is true and there is none yet; empty with the reason in whyNot when it
    // cannot be had. Asked once, and only when a server's thresholds are first looked up or
    // set, so a user who never sets any gets no key file for it.
    using KeySource = std::function<QByteArray(bool create, QString *whyNot)>;

    // folder: the folder that holds "Servers.xml".
    ServerThresholdsFile(const QString &folder, KeySource keySource);
    ~ServerThresholdsFile();
    // The file in that folder, keyed with this user's key file.
    static std::unique_ptr<ServerThresholdsFile> forUser(const QString &folder);
    ServerThresholdsFile(const ServerThresholdsFile &) = delete;
    ServerThresholdsFile &operator=(const ServerThresholdsFile &) = delete;

    QString filePath() const { return m_path; }
    // What could not be read, in words for the user; empty when all was read or absent.
    QString readProblem() const { return m_readProblem; }
    // Why the servers' thresholds in the file cannot be matched to servers (the key file
    // cannot be read); empty when they can, or when the file holds none.
    QString keyProblem() const;

    ThresholdOverride overrideOf(const ServerKey &server) const;
    // An empty override takes the server out of the file.
    void setOverride(const ServerKey &server, const ThresholdOverride &own);
    int count() const { return int(m_overrides.size()); }

    // Writes every override; false with a message for the user when the file cannot be written.
    bool save(QString *error) const;

private:
    void read();
    // The key, fetched at its first use; empty when it cannot be had (m_unusable says why).
    const QByteArray &accountKey(bool create) const;
    QByteArray digestOf(const ServerKey &server) const;

    QString m_path;
    QString m_readProblem;
    KeySource m_keySource;
    mutable bool m_askedToRead = false;
    mutable bool m_askedToCreate = false;
    mutable QString m_unusable;
    mutable QByteArray m_accountKey;
    QByteArray m_salt;
    QHash<QByteArray, ThresholdOverride> m_overrides;  // by the server's digest
    // Each server's digest, by its key text: the hash is worked out once per server and run.
    mutable QHash<QString, QByteArray> m_digests;
};
