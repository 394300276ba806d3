/*
 * Turns a script of space-separated words into steps by looking each word up in one fixed table. A
 * word stands for a complete step, so there is no grammar beyond the splitting, and the steps come
 * out in script order.
 */
#include "tests/support/PollScript.h"

#include <QHash>
#include <QtGlobal>

QList<PollStep> parsePollScript(const QString &script)
{
    using S = ServerStatus;
    // For the words that are not polls, the status and the monitored flag just repeat the defaults
    // of PollStep.
    static const QHash<QString, PollStep> words{
        {QStringLiteral("on"), {PollStep::Poll, S::Online, true}},
        {QStringLiteral("off"), {PollStep::Poll, S::Offline, true}},
        {QStringLiteral("err"), {PollStep::Poll, S::PanelError, true}},
        {QStringLiteral("unr"), {PollStep::Poll, S::Unreachable, true}},
        {QStringLiteral("unk"), {PollStep::Poll, S::Unknown, true}},
        {QStringLiteral("pause"), {PollStep::Poll, S::Paused, true}},
        {QStringLiteral("unmon"), {PollStep::Poll, S::Offline, false}},
        {QStringLiteral("hour"), {PollStep::SnoozeHour, S::Unknown, true}},
        {QStringLiteral("back"), {PollStep::SnoozeUntilBack, S::Unknown, true}},
        {QStringLiteral("stop"), {PollStep::StopSnooze, S::Unknown, true}},
        {QStringLiteral("quiet"), {PollStep::NotifyOff, S::Unknown, true}},
        {QStringLiteral("loud"), {PollStep::NotifyOn, S::Unknown, true}},
        {QStringLiteral("+61m"), {PollStep::HourPasses, S::Unknown, true}},
    };
    QList<PollStep> steps;
    // Repeated spaces yield no empty words: "on  off" gives an Online poll, then an Offline one,
    // and an empty script gives an empty list.
    for (const QString &word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto found = words.constFind(word);
        if (found == words.cend())
            qFatal("unknown step in a poll script: %s", qPrintable(word));
        steps.append(*found);
    }
    return steps;
}
