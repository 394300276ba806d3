#pragma once

#include "ProgramInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class CurlRequest;
struct HttpOutcome;

// The program's own release number, compared with the one the maker's site reports: the
// version with its dot taken out, so 0.5 is 5 and 1.2 would be 12.
static_assert(ProgramVersionMinor >= 0 && ProgramVersionMinor <= 9,
              "the maker's site counts releases with a one-digit minor version");
constexpr int CurrentVersionNumber = ProgramVersionMajor * 10 + ProgramVersionMinor;

struct VersionCheckResult {
    bool ok = false;
    QString replyText;  // the reply body as text, shown to the user as it is
    int latestVersion = 0;
    QString errorText;     // when not ok
    QString reasonPhrase;  // of the reply's status line; empty when no reply came
};

// What the user is told about one reply of the site.
VersionCheckResult interpretVersionReply(const HttpOutcome &outcome);

// Asks the maker's site for the number of its latest release. The check runs on the event
// loop while the windows go on working, and ends in finished().
class VersionCheck : public QObject {
    Q_OBJECT
public:
    explicit VersionCheck(QObject *parent = nullptr);
    ~VersionCheck() override;

    // Starts a check, unless one is under way: then this does nothing.
    void start(const QUrl &address);
    bool isRunning() const;
    // Ends a check under way without a finished().
    void cancel();

signals:
    void finished(const VersionCheckResult &result);

private:
    std::unique_ptr<CurlRequest> m_request;
};
