#include "headless/StateChangeLog.h"

#include "core/QuelvoVM.h"
#include "util/ControlCharacters.h"

QString stateChangeLine(const QDateTime &at, const QString &serverName, const ServerState &state)
{
    QString line = at.toUTC().toString(Qt::ISODate) + QStringLiteral(" \"")
                   + withControlsReplaced(serverName) + QStringLiteral("\": ")
                   + statusName(state.status);
    if (!state.reason.isEmpty())
        line += QStringLiteral(" (") + withControlsReplaced(state.reason) + u')';
    return line;
}

void StateChangeLog::follow(const TServerList &list)
{
    connect(&list, &TServerList::serverStateChanged, this,
            [this](TQuelvoVM *entry, const ServerState &previous) {
                const ServerState &now = entry->state();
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
