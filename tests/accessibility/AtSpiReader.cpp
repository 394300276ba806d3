/*
 * Talks to a child Python process in lines: start() waits for its first line, and after that a
 * question is one line written and one line of JSON read back. tree(), press(), characterWidths()
 * and heard() put their questions through ask() and turn its JSON into their own types. Nothing
 * but the order ties an answer to its question, and a question must not contain a line break.
 */
#include "tests/accessibility/AtSpiReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Applies to the write and to the read separately, so one question can block for up to 40 seconds.
constexpr int AnswerTimeoutMs = 20000;

}  // namespace

bool AtSpiReader::start(const QString &script, const QProcessEnvironment &environment,
                        QString *error)
{
    // The system's Python, the one Debian's pyatspi is installed for.
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) {
        *error = QStringLiteral("/usr/bin/python3 is missing (scripts/setup-deps.sh installs it)");
        return false;
    }
    if (!m_process.start(python, {script}, error, environment))
        return false;
    // An empty optional also differs from "ready", so silence and a wrong first line fail alike.
    if (m_process.readLine(AnswerTimeoutMs) != QByteArray("ready")) {
        *error = QStringLiteral("the AT-SPI reader did not start (package python3-pyatspi; its "
                                "messages are above)");
        return false;
    }
    return true;
}

std::optional<QJsonValue> AtSpiReader::ask(const QByteArray &question)
{
    QProcess &process = m_process.process();
    if (process.write(question + '\n') < 0 || !process.waitForBytesWritten(AnswerTimeoutMs))
        return std::nullopt;
    const std::optional<QByteArray> line = m_process.readLine(AnswerTimeoutMs);
    if (!line)
        return std::nullopt;
    QJsonParseError problem;
    // A bare value ("true", "null") is wrapped, as a document must be an array or an object.
    const QJsonDocument answer = QJsonDocument::fromJson('[' + *line + ']', &problem);
    if (problem.error != QJsonParseError::NoError || !answer.isArray())
        return std::nullopt;
    // The line "true" was parsed as [true], and its first item is the bare value. An empty line
    // gives an undefined value, which the callers take as no answer.
    const QJsonValue value = answer.array().at(0);
    if (value.isObject() && value.toObject().contains(QLatin1String("error"))) {
        qWarning("AT-SPI reader: %s",
                 qPrintable(value.toObject().value(QLatin1String("error")).toString()));
        return std::nullopt;
    }
    return value;
}

std::optional<AccessibleNode> AtSpiReader::tree(qint64 pid)
{
    const std::optional<QJsonValue> answer = ask("tree " + QByteArray::number(pid));
    // An answer that is not an object, null included, counts as no tree.
    if (!answer || !answer->isObject())
        return std::nullopt;
    return AccessibleNode::fromJson(answer->toObject());
}

bool AtSpiReader::press(qint64 pid, const QString &path)
{
    const std::optional<QJsonValue> answer =
        ask("press " + QByteArray::number(pid) + ' ' + path.toLatin1());
    return answer && answer->toBool();
}

QList<int> AtSpiReader::characterWidths(qint64 pid, const QString &path)
{
    QList<int> widths;
    const std::optional<QJsonValue> answer =
        ask("extents " + QByteArray::number(pid) + ' ' + path.toLatin1());
    // No answer, or one that is not an array, ends as an empty list, not as zeros.
    if (answer) {
        for (const QJsonValue &width : answer->toArray())
            widths << width.toInt();
    }
    return widths;
}

QList<AtSpiReader::Heard> AtSpiReader::heard()
{
    QList<Heard> told;
    const std::optional<QJsonValue> answer = ask("events");
    // A failed question looks like a time without events: both give an empty list, so callers may
    // simply ask again.
    if (!answer)
        return told;
    for (const QJsonValue &item : answer->toArray()) {
        const QJsonObject event = item.toObject();
        told.append({event.value(QLatin1String("type")).toString(),
                     event.value(QLatin1String("role")).toString(),
                     event.value(QLatin1String("name")).toString(),
                     event.value(QLatin1String("data")).toString()});
    }
    return told;
}
