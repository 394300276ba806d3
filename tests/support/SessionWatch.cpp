/*
 * Connects to the signals of the session's list and keeps counts and latest values in public
 * fields. The watch is the context object of each connection, so destroying it disconnects the
 * lambdas that write to it.
 */
#include "tests/support/SessionWatch.h"

#include "core/MonitorSession.h"

SessionWatch::SessionWatch(MonitorSession &session)
{
    TServerList &list = session.list();
    connect(&list, &TServerList::flashRequested, this, [this] { ++flashes; });
    connect(&list, &TServerList::pollStarted, this, [this] { ++pollStarts; });
    connect(&list, &TServerList::powerButtonsEnabled, this,
            [this](bool enabled) { powerButtonsEnabled = enabled; });
    connect(&list, &TServerList::captionChanged, this,
            [this](const QString &text) { caption = text; });
    connect(&list, &TServerList::madeActive, this, [this](TQuelvoVM *entry) {
        madeActive = entry;
        ++madeActiveCount;
    });
}
