/*
 * Writes a line to a stream when a server's status changes. follow() listens to a list's state
 * signal, stateChangeLine() builds the text from the entry's present state, and write() flushes it
 * at once, so a reader of the stream sees it without delay.
 */
#include "headless/StateChangeLog.h"

#include "core/QuelvoVM.h"
#include "util/ControlCharacters.h"

QString stateChangeLine(const QDateTime &at, const QString &serverName, const ServerState &state)
{
    QString line = at.toUTC().toString(Qt::ISODate) + QStringLiteral(" \"")
                   + withControlsReplaced(serverName) + QStringLiteral("\": ")
                   + statusName(state.status);
    // The reason is that of the last failure, kept after the server answers again: it belongs
    // to the states a failure gives.
    const bool failed =
        state.status == ServerStatus::PanelError || state.status == ServerStatus::Unreachable;
    if (failed && !state.reason.isEmpty())
        line += QStringLiteral(" (") + withControlsReplaced(state.reason) + u')';
    return line;
}

void StateChangeLog::follow(const TServerList &list)
{
    connect(&list, &TServerList::serverStateChanged, this,
            [this](TQuelvoVM *entry, const ServerState &previous) {
                const ServerState &now = entry->state();
                // A new reason alone gives no line: a server that stays Unreachable is written
                // once, until its status changes.
                if (now.status == previous.status)
                    return;
                write(stateChangeLine(QDateTime::currentDateTimeUtc(), entry->ServerName, now));
            });
}

void StateChangeLog::write(const QString &line) const
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), m_stream);
    std::fflush(m_stream);
}
