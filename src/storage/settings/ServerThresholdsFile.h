#pragma once

#include "core/ServerKey.h"
#include "core/UsageThresholds.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The usage thresholds of single servers, in a file of their own beside "Servers.xml"
// ("ServerThresholds.txt"), so that file keeps its format. A server is known there as the
// history knows it: a keyed BLAKE2b hash of its panel address and API key, with a random salt
// kept in the file, so renaming a server keeps its thresholds and the file tells nobody which
// servers or keys there are. Lines, after a comment:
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

    // folder: the folder that holds "Servers.xml".
    explicit ServerThresholdsFile(const QString &folder);

    QString filePath() const { return m_path; }
    // What could not be read, in words for the user; empty when all was read or absent.
    QString readProblem() const { return m_readProblem; }

    ThresholdOverride overrideOf(const ServerKey &server) const;
    // An empty override takes the server out of the file.
    void setOverride(const ServerKey &server, const ThresholdOverride &own);
    int count() const { return int(m_overrides.size()); }

    // Writes every override; false with a message for the user when the file cannot be written.
    bool save(QString *error) const;

private:
    void read();
    QByteArray digestOf(const ServerKey &server) const;

    QString m_path;
    QString m_readProblem;
    QByteArray m_salt;
    QHash<QByteArray, ThresholdOverride> m_overrides;  // by the server's digest
    // Each server's digest, by its key text: the hash is worked out once per server and run.
    mutable QHash<QString, QByteArray> m_digests;
};
