/*
 * Passes GETs on to a single CurlRequest, and offers a blocking variant that runs its own
 * temporary fetch under a local event loop.
 */
#include "client/HttpFetch.h"

#include "client/CurlRequest.h"

#include <QEventLoop>
#include <QPointer>

HttpFetch::HttpFetch(QObject *parent)
    : QObject(parent),
      m_request(std::make_unique<CurlRequest>(
          QByteArray("the web site"), [this](const HttpOutcome &outcome) {
              emit finished(outcome);
          }))
{
}

// Defaulted here because destroying the unique_ptr needs CurlRequest complete, and the header only
// declares it.
HttpFetch::~HttpFetch() = default;

void HttpFetch::get(const QByteArray &url)
{
    m_request->get(url);
}

void HttpFetch::abort()
{
    m_request->abort();
}

bool HttpFetch::isRunning() const
{
    return m_request->underWay();
}

HttpOutcome HttpFetch::getAndWait(const QByteArray &url)
{
    HttpFetch fetch;
    QEventLoop loop;
    HttpOutcome result;
    bool done = false;
    connect(&fetch, &HttpFetch::finished, &loop, [&](const HttpOutcome &outcome) {
        result = outcome;
        done = true;
        loop.quit();
    });
    fetch.get(url);
    // A quit() before exec() has no effect, so entering the loop after the outcome came would wait
    // forever.
    if (!done)
        loop.exec();
    if (!done) {
        // The loop was left from outside (the application is quitting).
        fetch.abort();
        result = HttpOutcome();
        // Non-zero, so failed() holds and message() returns the sentence below.
        result.curlCode = CURLE_ABORTED_BY_CALLBACK;
        result.errorText = "The request to the web site was cancelled.";
    }
    return result;
}
