#pragma once

#include "client/HttpOutcome.h"

#include <QByteArray>
#include <QObject>
#include <memory>

class CurlRequest;

// A plain GET through the program's one network owner, with the same limits, redirect rules
// and certificate checks as the control-panel requests. Used for the version check.
class HttpFetch : public QObject {
    Q_OBJECT
public:
    explicit HttpFetch(QObject *parent = nullptr);
    ~HttpFetch() override;

    // Starts the GET; a fetch under way is dropped without a signal. finished() always comes
    // later from the event loop, also when the address is unusable.
    void get(const QByteArray &url);
    void abort();
    bool isRunning() const;

    // Fetches and waits in a local event loop, so the windows keep handling their events.
    static HttpOutcome getAndWait(const QByteArray &url);

signals:
    void finished(const HttpOutcome &outcome);

private:
    std::unique_ptr<CurlRequest> m_request;
};
