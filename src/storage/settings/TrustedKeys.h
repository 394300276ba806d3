#pragma once

#include "storage/settings/CertificatePins.h"

#include <QObject>
#include <optional>

class MonitorSession;
class TQuelvoVM;

// The program's one copy of the trusted keys (see CertificatePins): what the window, the
// settings window and the servers' entries read, and the one place that changes them. Every
// change is saved at once and announced, so each entry gets its pin before its next poll.
class TrustedKeys : public QObject {
    Q_OBJECT
public:
    // The servers' names in the file are keyed from the user's key file (made if missing, as
    // for "Servers.xml"); without it no key can be trusted, and readProblem() says why.
    explicit TrustedKeys(const QString &folder, QObject *parent = nullptr);

    // Why the file was not read in full, for the user; empty when it was.
    QString readProblem() const { return m_problem; }
    std::optional<CertificatePins::Pin> pinOf(const TQuelvoVM &entry) const;

    // Both save at once; false with a message for the user when the file cannot be written
    // (the change is then undone).
    bool trust(const TQuelvoVM &entry, const QByteArray &spkiSha256, QString *error);
    bool forget(const TQuelvoVM &entry, QString *error);

    // Gives every entry of the list its pin, or none.
    void applyTo(const QList<TQuelvoVM *> &entries) const;
    // From now on every entry of the session's list has its pin before its first poll, and
    // again after each change of the keys (the window and a monitor without one alike).
    void follow(MonitorSession &session);

signals:
    void changed();

private:
    QString m_problem;
    CertificatePins m_pins;
};
