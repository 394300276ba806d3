/*
 * Writes the server list as CSV text and reads such text back, checking each line before its
 * server is accepted. The reader gathers the problems of the CSV form, the header and the records
 * in one list and goes on after a bad line, so the user learns of them together. It then sorts
 * them by line and returns servers only when there are none. Values are checked by
 * newServerProblem, which also serves for adding a single server.
 */
#include "storage/settings/ServersCsv.h"

#include "storage/settings/SettingsValueCheck.h"
#include "util/AnsiText.h"
#include "util/Csv.h"
#include "xml/StrToInt.h"

#include <QSet>

#include <optional>

namespace {

const QStringList Header = {QStringLiteral("name"),     QStringLiteral("host"),
                            QStringLiteral("interval"), QStringLiteral("monitored"),
                            QStringLiteral("key"),      QStringLiteral("hash")};

// Case and outer blanks don't matter, so " Yes " is true. Any other word, the empty one included,
// gives nothing, which the reader reports as a problem instead of taking it for "no".
std::optional<bool> switchValue(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == u"1" || word == u"yes" || word == u"true")
        return true;
    if (word == u"0" || word == u"no" || word == u"false")
        return false;
    return std::nullopt;
}

QString headerLine()
{
    return Header.join(u',');
}

}  // namespace

QString newServerProblem(const ServerConfig &server)
{
    const std::pair<SettingsField, QString> values[] = {
        {SettingsField::ServerName, server.name},
        {SettingsField::Host, ansiToWide(server.host)},
        {SettingsField::Key, ansiToWide(server.key)},
        {SettingsField::Hash, ansiToWide(server.hash)}};
    // Only the first problem is returned, so the order of the table decides which one the user
    // hears of.
    for (const auto &[field, value] : values) {
        if (QString problem = settingsValueProblem(field, value); !problem.isEmpty())
            return problem;
    }
    // Without an address there is nothing to poll; the settings window leaves it to be
    // typed later, but a command adds a server in one go.
    if (server.host.isEmpty())
        return QStringLiteral("The host can't be empty: give the panel's address, such as "
                              "https://panel.example.com:5656.");
    return monitorIntervalProblem(server.interval);
}

QByteArray serversCsv(const QList<ServerConfig> &servers, bool withSecrets)
{
    QString text = headerLine() + QStringLiteral("\r\n");
    for (const ServerConfig &server : servers) {
        // The order must be that of Header, because the reader takes the fields by position.
        const QStringList fields = {csvField(server.name),
                                    csvField(ansiToWide(server.host)),
                                    QString::number(server.interval),
                                    server.monitored ? QStringLiteral("yes") : QStringLiteral("no"),
                                    withSecrets ? csvField(ansiToWide(server.key)) : QString(),
                                    withSecrets ? csvField(ansiToWide(server.hash)) : QString()};
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

ServersCsvRead readServersCsv(const QByteArray &utf8, const QStringList &takenNames)
{
    ServersCsvRead read;
    const CsvContent content = readCsv(utf8);
    // Problems of the CSV form weigh as much as bad values: a single one is enough to refuse the
    // whole file.
    QList<CsvProblem> problems = content.problems;
    const auto bad = [&problems](int line, const QString &message) {
        problems.append({line, message});
    };
    // Names are compared exactly, so "Web" and "web" are two different servers.
    const QSet<QString> taken(takenNames.cbegin(), takenNames.cend());
    QHash<QString, int> seen;  // name -> line
    bool headerSeen = false;
    for (const CsvRecord &record : content.records) {
        QStringList fields;
        for (const QString &field : record.fields)
            fields.append(csvUnguarded(field));
        // The first record is used up as the header even when it doesn't match; the mismatch is
        // noted and the lines after it are still checked.
        if (!headerSeen) {
            headerSeen = true;
            QStringList words;
            for (const QString &field : fields)
                words.append(field.trimmed().toLower());
            // The words may differ in case and outer blanks, but not in number or order.
            if (words != Header)
                bad(record.line,
                    QStringLiteral("the first line must be the header \"%1\"").arg(headerLine()));
            continue;
        }
        // The accesses by index below rely on all six fields being there.
        if (fields.size() != Header.size()) {
            bad(record.line, QStringLiteral("%1 fields where there must be %2 (%3)")
                                 .arg(fields.size())
                                 .arg(Header.size())
                                 .arg(headerLine()));
            continue;
        }
        ServerConfig server;
        server.name = fields.at(0);
        server.host = wideToAnsi(fields.at(1));
        server.key = wideToAnsi(fields.at(4));
        server.hash = wideToAnsi(fields.at(5));
        const std::optional<qint32> interval = StrToInt32(fields.at(2));
        const std::optional<bool> monitored = switchValue(fields.at(3));
        QString problem;
        if (!interval)
            problem = QStringLiteral("the interval \"%1\" is not a whole number").arg(fields.at(2));
        else if (!monitored)
            problem = QStringLiteral("monitored is \"%1\"; write yes or no").arg(fields.at(3));
        if (problem.isEmpty()) {
            // A plain cast would turn -5 into 4294967291. The field gets the largest quint32
            // instead, and the check below is handed the number as it was read; the line's other
            // values are then not checked.
            server.interval =
                *interval < 0 ? quint32(std::numeric_limits<quint32>::max()) : quint32(*interval);
            server.monitored = *monitored;
            problem = *interval < 0 ? monitorIntervalProblem(*interval) : newServerProblem(server);
        }
        if (problem.isEmpty() && taken.contains(server.name))
            problem =
                QStringLiteral("a server named \"%1\" is in the list already").arg(server.name);
        if (problem.isEmpty() && seen.contains(server.name))
            problem = QStringLiteral("the name \"%1\" is on line %2 already")
                          .arg(server.name)
                          .arg(seen.value(server.name));
        if (!problem.isEmpty()) {
            bad(record.line, problem);
            continue;
        }
        // Only accepted lines are remembered, so a name whose first line was bad is not also
        // reported as a duplicate further down.
        seen.insert(server.name, record.line);
        read.servers.append(server);
    }
    // Skipped when the parser has already found a problem, so that a file it could not read is not
    // called empty as well.
    if (!headerSeen && problems.isEmpty())
        bad(1, QStringLiteral("the file is empty; the first line must be the header \"%1\"")
                   .arg(headerLine()));
    // The parser's problems were put in first, whatever their line, so sorting is needed to get
    // the order of the file. Being stable, it keeps problems of the same line in the order they
    // were found.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const CsvProblem &a, const CsvProblem &b) { return a.line < b.line; });
    for (const CsvProblem &problem : problems)
        read.problems.append(QStringLiteral("line %1: %2").arg(problem.line).arg(problem.message));
    // All or nothing: with one bad line among ten, the nine good servers are dropped too, so an
    // import is never done by halves.
    if (!read.problems.isEmpty())
        read.servers.clear();
    return read;
}
