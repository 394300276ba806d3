#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The program's own release number, compared with the one the maker's site reports.
constexpr int CurrentVersionNumber = 5;

struct VersionCheckResult {
    bool ok = false;
    QString replyText;       // the reply body as text, shown to the user as it is
    int latestVersion = 0;
    QString errorText;       // when not ok
    QString reasonPhrase;    // of the reply's status line, or the client's short description
};

struct HttpOutcome;
// What the user is told about one reply of the site.
VersionCheckResult interpretVersionReply(const HttpOutcome &outcome);

// Asks the maker's site for the latest release number and waits for the answer while the
// window goes on handling its events.
VersionCheckResult runVersionCheck(const QUrl &address);
