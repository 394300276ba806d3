#include "core/VersionCheck.h"

#include "net/CurlRequest.h"
#include "util/AnsiText.h"
#include "xml/StrToInt.h"

namespace {

// The site's error statuses end the check; 401 and 407 are answers to read like any other.
bool isErrorStatus(int status)
{
    return status >= 400 && status != 401 && status != 407;
}

}  // namespace

VersionCheckResult interpretVersionReply(const HttpOutcome &outcome)
{
    VersionCheckResult result;
    if (outcome.failed()) {
        result.errorText = ansiToWide(outcome.errorText);
        // Without a status line there is no reason beside the client's own description of the
        // failure, which the error text already is.
        result.reasonPhrase = ansiToWide(outcome.reasonPhrase);
        return result;
    }
    result.reasonPhrase = ansiToWide(outcome.reasonPhrase);
    if (isErrorStatus(outcome.httpStatus)) {
        result.errorText =
            QStringLiteral("The site answered with HTTP status %1").arg(outcome.httpStatus);
        return result;
    }
    result.replyText = ansiToWide(outcome.body);
    const std::optional<qint32> number = StrToInt32(result.replyText);
    if (!number) {
        result.errorText =
            QStringLiteral("'%1' is not a valid integer value").arg(result.replyText);
        return result;
    }
    result.ok = true;
    result.latestVersion = *number;
    return result;
}

VersionCheck::VersionCheck(QObject *parent)
    : QObject(parent),
      m_request(std::make_unique<CurlRequest>(QByteArray("the web site")))
{
    connect(m_request.get(), &CurlRequest::finished, this,
            [this](const HttpOutcome &outcome) { emit finished(interpretVersionReply(outcome)); });
}

VersionCheck::~VersionCheck() = default;

void VersionCheck::start(const QUrl &address)
{
    if (isRunning())
        return;
    m_request->get(address.toEncoded());
}

bool VersionCheck::isRunning() const
{
    return m_request->underWay();
}

void VersionCheck::cancel()
{
    m_request->abort();
}
