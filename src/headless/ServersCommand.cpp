/*
 * Carries out one command on the saved server list and turns the result into an exit code. run()
 * picks the handler by the third argument, and each handler lets answerOrRead() settle help and
 * bad arguments before it touches the list. Handlers that alter the list hand an edit function to
 * change(), which takes the file lock, reads, edits and saves; the ones that show or export it
 * read through savedServers() without the lock. Results go to m_out and problems to m_err.
 */
#include "headless/ServersCommand.h"

#include "ProgramInfo.h"
#include "app/CommandLineParts.h"
#include "headless/SecretInput.h"
#include "storage/settings/ServerListStore.h"
#include "storage/settings/ServersCsv.h"
#include "storage/settings/ServersFileLock.h"
#include "storage/settings/SettingsFile.h"
#include "storage/settings/SettingsValueCheck.h"
#include "util/AnsiText.h"
#include "util/ControlCharacters.h"
#include "util/PrivateFile.h"
#include "util/WipeBytes.h"
#include "xml/StrToInt.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

#include <functional>
#include <optional>

namespace {

// An import larger than this is no server list.
constexpr qint64 LargestImport = 16 * 1024 * 1024;

const QString Commands = QStringLiteral(
    "Commands:\n"
    "  list                                   the servers: name, host, interval, monitored\n"
    "  add --name N --host URL --interval S [--no-monitor]\n"
    "                                         a server; its API key and hash are read from\n"
    "                                         the standard input, one line each\n"
    "  remove NAME                            the server of that name\n"
    "  import FILE.csv                        the servers of a CSV file with the header\n"
    "                                         name,host,interval,monitored,key,hash\n"
    "  export FILE.csv [--with-secrets] [--force]\n"
    "                                         the list as such a file, key and hash only\n"
    "                                         with --with-secrets; the file is yours alone\n");

QString helpText()
{
    // Commands is appended after arg() has run, so only the marker in the text above is replaced.
    return QStringLiteral("Usage: %1 servers COMMAND [options]\n"
                          "Changes the server list (Servers.xml) without the settings window. "
                          "A running copy of the program picks the change up.\n\n")
               .arg(ExecutableName)
           + Commands;
}

// What a command's parser read: its positional arguments, or why it could not.
struct Parsed {
    // True with help false means the command is to be done, true with help true that only its text
    // is wanted; false goes with a problem to report.
    bool ok = false;
    bool help = false;
    QString problem;
};

// Adds the help option itself, so a caller adds just its own options beforehand. `positionals` is
// the exact number of arguments wanted after the command word: for `servers remove web` the parser
// is given "servers remove web", takes "servers" as the program, and leaves [web] once the command
// is cut off.
Parsed parse(QCommandLineParser &parser, const QStringList &arguments, int positionals)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    parser.addOption(help);
    // The program and "servers" stand before the command; the parser takes the first word as
    // the program's name.
    if (!parser.parse(arguments.mid(1)))
        return {false, false, parser.errorText()};
    // Looked at before the arguments are counted, so `servers remove --help` is answered although
    // NAME is missing.
    if (parser.isSet(help))
        return {true, true, {}};
    // The command itself is the first positional argument.
    const QStringList rest = parser.positionalArguments().mid(1);
    // The index `positionals` is that of the first argument too many: with one wanted and [a, b]
    // given, the message names b.
    if (rest.size() > positionals)
        return {false, false,
                QStringLiteral("Unexpected argument '%1'.").arg(rest.at(positionals))};
    if (rest.size() < positionals)
        return {false, false, QStringLiteral("Missing argument.")};
    return {true, false, {}};
}

// The store gives the path, so that change() locks and saves the very file that savedServers()
// reads.
QString serversFileOf(const QString &dataFolder)
{
    return ServerListStore(dataFolder).path();
}

// The list as saved; none when there is no file yet.
QList<ServerConfig> savedServers(const QString &dataFolder, QString *lockedMessage)
{
    ServerListStore store(dataFolder);
    // With no file the result is an empty list, so a first add or import can start from it;
    // *lockedMessage stays as the caller set it.
    if (!store.exists())
        return {};
    const SettingsReadResult read = ReadServersFile(store.path());
    if (lockedMessage)
        *lockedMessage = undecryptableMessage(read);
    return read.servers;
}

// Keeps the list's order and its duplicates. remove() depends on both: it uses a position here as
// an index into the servers, and the count to notice a name that is used twice.
QStringList namesOf(const QList<ServerConfig> &servers)
{
    QStringList names;
    for (const ServerConfig &server : servers)
        names.append(server.name);
    return names;
}

// No entry is removed and no other field is touched, so a caller can still use the size and the
// names afterwards, as exportTo() does for its count.
void wipe(QList<ServerConfig> &servers)
{
    for (ServerConfig &server : servers) {
        wipeBytes(server.key);
        wipeBytes(server.hash);
    }
}

}  // namespace

ServersCommand::ServersCommand(QString dataFolder, FILE *out, FILE *err)
    : m_dataFolder(std::move(dataFolder)),
      m_out(out),
      m_err(err)
{
}

// Flushed after each text, so that what goes to the two streams comes out in the order of the
// calls even where one of them is buffered.
void ServersCommand::print(FILE *stream, const QString &text) const
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// A value is the exit code the caller has to return as it stands; an empty optional means go on.
// The command's own options must be in the parser before this call, since the arguments are parsed
// right here. The help comes as a function so that its text is built only when it is asked for.
std::optional<int> ServersCommand::answerOrRead(QCommandLineParser &parser,
                                                const QStringList &arguments, int positionals,
                                                const QString &command,
                                                const std::function<QString()> &help) const
{
    const Parsed parsed = parse(parser, arguments, positionals);
    if (!parsed.ok)
        return usage(parsed.problem, command);
    if (parsed.help) {
        print(m_out, help());
        return 0;
    }
    return std::nullopt;
}

int ServersCommand::usage(const QString &problem, const QString &command) const
{
    // The message starts with "servers add:" for a problem within a command, and with "servers:"
    // when no command was recognised.
    const QString what =
        command.isEmpty() ? QStringLiteral("servers") : QStringLiteral("servers ") + command;
    // All three texts go in with a single arg() call, so a "%1" that the user typed and that is
    // quoted in the problem is not replaced in turn.
    print(m_err, QStringLiteral("%1 %2: %3\nTry '%1 servers --help' for the commands.\n")
                     .arg(ExecutableName, what, problem));
    return BadUsageExitCode;
}

// For a command that was understood but could not be done. It returns the code so that a handler
// can report and leave in one statement.
int ServersCommand::failed(const QString &problem) const
{
    print(m_err, QStringLiteral("%1: %2\n").arg(ExecutableName, problem));
    return FailedExitCode;
}

int ServersCommand::run(const QStringList &arguments)
{
    // The program and "servers" are at 0 and 1. value() gives an empty string where the list is
    // too short, which the next check turns into a usage message.
    const QString command = arguments.value(2);
    if (command.isEmpty())
        return usage(QStringLiteral("Which command? One of list, add, remove, import, export."));
    if (command == u"-h" || command == u"--help") {
        print(m_out, helpText());
        return 0;
    }
    // The handlers share one signature, so the table can hold them as member pointers. A name
    // added here also belongs in the help text and in the message for a missing command.
    const std::pair<const char *, int (ServersCommand::*)(const QStringList &)> commands[] = {
        {"list", &ServersCommand::list},
        {"add", &ServersCommand::add},
        {"remove", &ServersCommand::remove},
        {"import", &ServersCommand::import},
        {"export", &ServersCommand::exportTo}};
    for (const auto &[name, handler] : commands) {
        if (command == QLatin1String(name)) {
            // Handlers let exceptions from the storage code pass; any std::exception ends here as
            // exit code 1 with its text.
            try {
                return (this->*handler)(arguments);
            } catch (const std::exception &error) {
                // Reading or saving the list failed: the message names the file and why.
                return failed(QString::fromLocal8Bit(error.what()));
            }
        }
    }
    return usage(QStringLiteral("Unknown command '%1'.").arg(command));
}

// Builds a table in two passes, first the width of each column and then the padded lines. The rows
// are given display fields alone, so no key or hash can get into the output.
int ServersCommand::list(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const std::optional<int> answered =
            answerOrRead(parser, arguments, 0, QStringLiteral("list"), [&] {
                return QStringLiteral("Usage: %1 servers list\nLists the servers: name, host, "
                                      "interval in seconds, and whether they are monitored. Keys "
                                      "and hashes are never shown.\n")
                    .arg(ExecutableName);
            }))
        return *answered;
    QString locked;
    QList<ServerConfig> servers = savedServers(m_dataFolder, &locked);
    // Names and hosts come from a file anyone with the folder could have written.
    QList<QStringList> rows = {{QStringLiteral("NAME"), QStringLiteral("HOST"),
                                QStringLiteral("INTERVAL"), QStringLiteral("MONITORED")}};
    for (const ServerConfig &server : servers) {
        rows.append({withControlsReplaced(server.name),
                     withControlsReplaced(ansiToWide(server.host)),
                     QString::number(server.interval),
                     server.monitored ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    // The rows have what they need by now, so the keys and hashes are dropped before anything is
    // printed.
    wipe(servers);
    // The heading row counts as well: with names of 2 and 8 characters under NAME, the column is 8
    // wide and each cell is padded to 10. A list without servers still gives the heading line.
    QList<qsizetype> widths(4, 0);
    for (const QStringList &row : rows) {
        for (int i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], row.at(i).size());
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        // The last column is not padded, so that no line ends in spaces.
        for (int i = 0; i < 4; ++i)
            line += i < 3 ? row.at(i).leftJustified(widths[i] + 2) : row.at(i);
        text += line + u'\n';
    }
    print(m_out, text);
    // Goes to the error stream so that a script reading the table gets nothing else, and the exit
    // code stays 0 because the list itself was shown.
    if (!locked.isEmpty())
        print(m_err, locked + u'\n');
    return 0;
}

// The order matters: the options and the entry are checked first, then the secrets are read, then
// the complete entry is checked, and only then does change() take the lock. So the lock is not
// held while somebody types a key.
int ServersCommand::add(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The server's name."),
                                  QStringLiteral("N"));
    const QCommandLineOption host(
        QStringLiteral("host"),
        QStringLiteral("The panel's address, e.g. https://panel.example.com:5656."),
        QStringLiteral("URL"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Seconds between two polls."),
                                      QStringLiteral("S"));
    const QCommandLineOption noMonitor(QStringLiteral("no-monitor"),
                                       QStringLiteral("Add it without monitoring it."));
    parser.addOptions({name, host, interval, noMonitor});
    if (const std::optional<int> answered =
            answerOrRead(parser, arguments, 0, QStringLiteral("add"), [&] {
                return QStringLiteral("Usage: %1 servers add --name N --host URL --interval S "
                                      "[--no-monitor]\nAdds a server. Its API key and hash are "
                                      "read from the standard input, one line each (asked for "
                                      "without showing them on a terminal).\n\nOptions:\n")
                           .arg(ExecutableName)
                       + optionsHelp({name, host, interval, noMonitor});
            }))
        return *answered;
    // The parser treats every option as optional, so the needed ones are checked here; the first
    // one missing, in this order, is named. An option given with an empty value counts as set and
    // goes on to newServerProblem().
    for (const QCommandLineOption &required : {name, host, interval}) {
        if (!parser.isSet(required))
            return usage(QStringLiteral("--%1 is missing.").arg(required.names().constFirst()),
                         QStringLiteral("add"));
    }
    ServerConfig server;
    server.name = parser.value(name);
    // The host is held as ANSI bytes; list() turns it back with ansiToWide().
    server.host = wideToAnsi(parser.value(host));
    server.monitored = !parser.isSet(noMonitor);
    const std::optional<qint32> seconds = StrToInt32(parser.value(interval));
    if (!seconds)
        return failed(
            QStringLiteral("'%1' is not a valid integer value").arg(parser.value(interval)));
    // The check is given the signed number. After the cast below, -1 would have become 4294967295
    // and no longer look negative.
    if (const QString problem = monitorIntervalProblem(*seconds); !problem.isEmpty())
        return failed(problem);
    server.interval = quint32(*seconds);
    // Checked before the secrets are asked for, so a typo costs no typing of a key.
    if (const QString problem = newServerProblem(server); !problem.isEmpty())
        return failed(problem);

    // Reads the process's standard input and asks on stderr, whatever streams this object was
    // given. When a problem is set, the key and hash come back empty.
    Secrets secrets = readSecrets();
    if (!secrets.problem.isEmpty())
        return failed(secrets.problem);
    server.key = std::move(secrets.key);
    server.hash = std::move(secrets.hash);
    QList<ServerConfig> added{server};
    wipeBytes(server.key);
    wipeBytes(server.hash);
    // The same check as before, this time with the key and hash filled in.
    if (const QString problem = newServerProblem(added.first()); !problem.isEmpty()) {
        wipe(added);
        return failed(problem);
    }
    // The name is compared inside the edit, against the list just read under the lock, so a server
    // that another command added while the key was typed is noticed. Upper and lower case count as
    // different.
    const int result = change([&added](QList<ServerConfig> &servers) -> QString {
        if (namesOf(servers).contains(added.first().name))
            return QStringLiteral("A server named \"%1\" is in the list already; remove it "
                                  "first, or choose another name.")
                .arg(withControlsReplaced(added.first().name));
        servers += added;
        return {};
    });
    wipe(added);
    if (result == 0)
        print(m_out, QStringLiteral("Added \"%1\".\n").arg(withControlsReplaced(server.name)));
    return result;
}

// The lock comes before the read. If the list were read first, another program could save in
// between, and the save here would undo its change.
int ServersCommand::change(const std::function<QString(QList<ServerConfig> &)> &edit)
{
    const QString path = serversFileOf(m_dataFolder);
    ServersFileLock lock(path);
    QString why;
    // After waiting up to LockWaitMs, any outcome but Held ends the command before the list is
    // read.
    if (lock.acquire(LockWaitMs, &why) != ServersFileLock::Outcome::Held)
        return failed(why);
    QList<ServerConfig> servers = savedServers(m_dataFolder, nullptr);
    // The edit works on a copy in memory. When it returns a problem nothing is saved, so the file
    // stays as it was even if the copy was changed already.
    const QString problem = edit(servers);
    if (problem.isEmpty())
        SaveServersFile(path, servers);
    wipe(servers);
    return problem.isEmpty() ? 0 : failed(problem);
}

int ServersCommand::remove(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const std::optional<int> answered =
            answerOrRead(parser, arguments, 1, QStringLiteral("remove"), [&] {
                return QStringLiteral("Usage: %1 servers remove NAME\nRemoves the server of that "
                                      "name from the list.\n")
                    .arg(ExecutableName);
            }))
        return *answered;
    // Index 0 is the command word itself; answerOrRead() has made sure that exactly one more
    // argument follows.
    const QString name = parser.positionalArguments().at(1);
    const int result = change([&name](QList<ServerConfig> &servers) -> QString {
        const qsizetype at = namesOf(servers).indexOf(name);
        if (at < 0)
            return QStringLiteral("There is no server named \"%1\" in the list; '%2 servers "
                                  "list' shows the names.")
                .arg(withControlsReplaced(name), ExecutableName);
        // A name need not be unique in the file. With [a, b, a], removing a finds index 0 but a
        // count of 2, and the command refuses instead of picking the first.
        if (namesOf(servers).count(name) > 1)
            return QStringLiteral("Several servers are named \"%1\"; remove them in the settings "
                                  "window, where each can be told apart.")
                .arg(withControlsReplaced(name));
        // Done before the entry leaves the list, because the wipe at the end of change() reaches
        // only the entries still in it.
        wipeBytes(servers[at].key);
        wipeBytes(servers[at].hash);
        servers.removeAt(at);
        return {};
    });
    if (result == 0)
        print(m_out, QStringLiteral("Removed \"%1\".\n").arg(withControlsReplaced(name)));
    return result;
}

int ServersCommand::import(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const std::optional<int> answered =
            answerOrRead(parser, arguments, 1, QStringLiteral("import"), [&] {
                return QStringLiteral("Usage: %1 servers import FILE.csv\nAdds the servers of a "
                                      "CSV file whose first line is the header\n"
                                      "name,host,interval,monitored,key,hash\nEvery line is "
                                      "checked first; with any bad line nothing is added.\n")
                    .arg(ExecutableName);
            }))
        return *answered;
    const QString path = parser.positionalArguments().at(1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("\"%1\" cannot be read: %2.")
                          .arg(QDir::toNativeSeparators(path), file.errorString()));
    // Asks for one byte more than is allowed, so that a file too large shows without being read to
    // its end: 16777216 bytes pass, 16777217 do not.
    QByteArray bytes = file.read(LargestImport + 1);
    if (bytes.size() > LargestImport) {
        wipeBytes(bytes);
        return failed(QStringLiteral("\"%1\" is larger than %2 MiB; that is no server list.")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(LargestImport / (1024 * 1024)));
    }
    int imported = 0;
    const int result = change([&](QList<ServerConfig> &servers) -> QString {
        // The names are those of the list read under the lock, so the file is checked against the
        // same list it will be added to.
        ServersCsvRead read = readServersCsv(bytes, namesOf(servers));
        // Every bad line, so that all of them can be put right at once.
        for (const QString &problem : read.problems)
            print(m_err, QDir::toNativeSeparators(path) + QStringLiteral(": ")
                             + withControlsReplaced(problem) + u'\n');
        // All or nothing: one bad line among a hundred good ones returns a problem here, and
        // change() then saves nothing.
        if (!read.problems.isEmpty())
            return QStringLiteral("Nothing was imported: %1 has %2 bad lines. Correct them and "
                                  "import the file again.")
                .arg(QDir::toNativeSeparators(path))
                .arg(read.problems.size());
        // Kept for the message after change(), which is printed only when the save went through as
        // well.
        imported = int(read.servers.size());
        servers += read.servers;
        wipe(read.servers);
        return {};
    });
    wipeBytes(bytes);
    if (result == 0)
        print(m_out, QStringLiteral("Servers imported: %1.\n").arg(imported));
    return result;
}

int ServersCommand::exportTo(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption withSecrets(
        QStringLiteral("with-secrets"),
        QStringLiteral("Also write each server's API key and hash, in plain text."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Replace the file if it exists."));
    parser.addOptions({withSecrets, force});
    if (const std::optional<int> answered =
            answerOrRead(parser, arguments, 1, QStringLiteral("export"), [&] {
                return QStringLiteral(
                           "Usage: %1 servers export FILE.csv [--with-secrets] "
                           "[--force]\nWrites the server list as a CSV file (name, host, "
                           "interval, monitored, key, hash) that only you may read. "
                           "Key and hash stay empty unless --with-secrets.\n\n"
                           "Options:\n")
                           .arg(ExecutableName)
                       + optionsHelp({withSecrets, force});
            }))
        return *answered;
    const QString path = parser.positionalArguments().at(1);
    // Nothing is saved to the list here, so it is read without the lock that change() takes.
    QList<ServerConfig> servers = savedServers(m_dataFolder, nullptr);
    QByteArray text = serversCsv(servers, parser.isSet(withSecrets));
    wipe(servers);
    const PrivateFileWrite written = writePrivateFile(path, text, parser.isSet(force));
    // Comes before the switch, so it is done whatever the outcome of the write was.
    wipeBytes(text);
    switch (written.outcome) {
    case PrivateFileWrite::Outcome::Written:
        // The path is put in last, so a "%1" or "%2" in a file name is not taken for a marker.
        print(m_out,
              QStringLiteral("Servers exported%2 to \"%3\": %1.\n")
                  .arg(servers.size())
                  .arg(parser.isSet(withSecrets) ? QStringLiteral(" with their keys and hashes")
                                                 : QString())
                  .arg(QDir::toNativeSeparators(path)));
        return 0;
    // Kept apart from Failed because the user can settle this one, with another name or with
    // --force.
    case PrivateFileWrite::Outcome::Exists:
        return failed(written.message
                      + QStringLiteral(" Choose another name, or give --force to replace it."));
    case PrivateFileWrite::Outcome::Failed:
        // Leaves the switch for the shared return below, which also gives the function a result
        // after the last case.
        break;
    }
    return failed(written.message);
}
