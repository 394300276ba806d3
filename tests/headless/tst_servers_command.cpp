/*
 * Runs the real program's `servers` commands as separate processes and checks exit code, output
 * and the list file left behind. Before each test, and each row of a table, `init` makes a new
 * home whose list holds the one server "web". Most tests go through `runCommand`, which passes
 * standard input and hands back both outputs. The prompts of `add` need a terminal, so
 * `TerminalRun` starts the program on a pseudo-terminal instead. What was stored is then read back
 * through the program's own `ReadServersFile`, or compared as raw bytes.
 */
#include "storage/settings/SettingsFile.h"
#include "tests/headless/HeadlessRun.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/ServersFileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <QElapsedTimer>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Key and hash share the word "secret", so one search for that word in an output finds a leak of
// either.
const QByteArray WebKey = "web-secret-key";
const QByteArray WebHash = "web-secret-hash";

// A file that can't be opened reads as "(missing)" and not as empty bytes, so comparing before and
// after tells a list that vanished from one that was emptied.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Replaces what the file held. The `QFile` closes on return, so a program started afterwards reads
// the full content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// A program run on a terminal of its own (a pseudo-terminal), as a user at a shell runs it.
class TerminalRun {
public:
    // The limit for one `waitFor` call, not for the whole run.
    static constexpr int TimeoutMs = 20000;

    // Argument and environment arrays are built before the fork, which leaves the child nothing to
    // do but `execve`, or `_exit` if that fails.
    bool start(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        QList<QByteArray> args = {QByteArray(MYQUELVOVM_PATH)};
        for (const QString &argument : arguments)
            args.append(argument.toLocal8Bit());
        QList<QByteArray> env;
        for (const QString &entry : environment.toStringList())
            env.append(entry.toLocal8Bit());
        // These hold pointers into the byte arrays of `args` and `env`. Each list is complete
        // before its pointers are taken and has to stay untouched until `execve`.
        std::vector<char *> argv, envp;
        for (QByteArray &arg : args)
            argv.push_back(arg.data());
        // `execve` takes no count; a null pointer marks the end of each array.
        argv.push_back(nullptr);
        for (QByteArray &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        // Returns in both processes: 0 in the child, whose standard streams are now the new
        // terminal, and the child's id in the parent, where `m_terminal` becomes the controlling
        // end. On failure it returns -1.
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::execve(argv.front(), argv.data(), envp.data());
            ::_exit(127);
        }
        // True means the fork worked, not that the program ran: a failed `execve` shows up later
        // as exit code 127.
        return m_pid > 0;
    }

    // Cleans up after a test that stopped at a failed check. The child is killed and then waited
    // for, so that neither a running process nor a zombie stays behind.
    ~TerminalRun()
    {
        // Once `exitCode` has collected the child, its id may belong to another process, so it
        // must not be signalled again.
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0)
            ::close(m_terminal);
    }

    // Reads what the terminal shows until it holds the text (or the program ends).
    bool waitFor(const QByteArray &text)
    {
        QElapsedTimer clock;
        clock.start();
        // The search covers everything shown since the start, not just new output. A text that has
        // appeared before is found at once, so successive prompts have to differ, as "API key: "
        // and "API hash: " do.
        while (!m_shown.contains(text) && clock.elapsed() < TimeoutMs) {
            // Waiting in steps of 100 ms lets the loop look at the clock even while the program is
            // silent. A hang-up is reported by `poll` without being asked for, so the end of the
            // program wakes it too.
            pollfd ready{m_terminal, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[256];
            // A prompt may arrive split over two reads; it is still found, because the search runs
            // on the collected bytes and not on this buffer.
            const ssize_t got = ::read(m_terminal, buffer, sizeof buffer);
            // On Linux, reading after the other side has closed gives an error (EIO) and not 0, so
            // both count as the end.
            if (got <= 0)
                break;  // the program has ended and closed its side
            m_shown.append(buffer, got);
        }
        return m_shown.contains(text);
    }

    // A failed `QCOMPARE` returns from this helper only; the test that called it is marked as
    // failed but runs on. The keys need their own "\n", since nothing is added here.
    void type(const QByteArray &keys)
    {
        QCOMPARE(::write(m_terminal, keys.constData(), size_t(keys.size())), ssize_t(keys.size()));
    }

    int exitCode()
    {
        // Waits for a text that isn't expected to come, so the loop runs until the program closes
        // the terminal or the time is up. Reading on also keeps the program from blocking on a
        // full terminal buffer.
        waitFor("\x04never shown");  // everything it shows, up to its end
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_ended = true;
        // A program ended by a signal has no exit code; -1 stands for it and equals no code a test
        // expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    QByteArray shown() const { return m_shown; }

private:
    // -1 here and in `m_terminal` means there is nothing to clean up, so destroying an object that
    // was never started does nothing.
    pid_t m_pid = -1;
    int m_terminal = -1;
    bool m_ended = false;
    // Grows with each read and is never cleared, so checks made after `exitCode` see the whole
    // session, prompts included.
    QByteArray m_shown;
};

}  // namespace

// `myquelvovm servers ...`, the real program run as a user runs it, on a list of its own.
class ServersCommandTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void invocations_data();
    void invocations();
    void addStoresTheServerAsTheSettingsWindowDoes();
    void addAsksOnATerminalWithoutShowingTheTyping();
    void importWithABadLineWritesNothing();
    void exportThenImportKeepsEveryValue();
    void secretsStayOutOfListAndPlainExport();
    void exportWritesAPrivateFileAndReplacesOnlyWithForce();

private:
    QString serversFile() const { return m_home->dataFolder() + QStringLiteral("/Servers.xml"); }
    QString inHome(const QString &name) const { return m_home->path() + u'/' + name; }
    // The list as the program reads it, keys unlocked with the home's key file.
    QList<ServerConfig> readList(const ProgramHome &home) const;

    std::unique_ptr<ProgramHome> m_home;
};

void ServersCommandTest::init()
{
    // A home for each test and row: commands such as `add` and `remove` change the list, and the
    // next row counts on finding just "web".
    m_home = std::make_unique<ProgramHome>();
    QVERIFY(m_home->isValid());
    // One server written as the program writes it, its key in plain text as an old list has it.
    QVERIFY(m_home->writeServers(
        {serverLines("web", "https://panel.example.com:5656/", WebKey, WebHash, true, 30)}));
}

QList<ServerConfig> ServersCommandTest::readList(const ProgramHome &home) const
{
    // The key file is found where the program run in that home looks for it.
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    // Only the servers are handed on. Callers check the size before they index, so a list that
    // came back short fails there.
    const QList<ServerConfig> servers =
        ReadServersFile(home.dataFolder() + QStringLiteral("/Servers.xml")).servers;
    // Taken away again so that the setting covers this one read and doesn't carry over into a
    // later read for another home.
    qunsetenv("XDG_DATA_HOME");
    return servers;
}

// An empty `out` or `err` matches any output, as `invocations` searches with `contains`. The
// exception is a row with exit code 0 and an empty `err`, where the error output must be empty.
// Across the rows, 2 goes with a command line of the wrong form and 1 with a well-formed command
// that could not be carried out.
void ServersCommandTest::invocations_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");  // what the output holds
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("listChanges");

    const QStringList add = {QStringLiteral("servers"), QStringLiteral("add")};
    // A complete and valid command, so a row that adds one option or changes the input fails for
    // that reason alone.
    const QStringList newServer =
        add + QStringList{QStringLiteral("--name"),     QStringLiteral("db"),
                          QStringLiteral("--host"),     QStringLiteral("http://127.0.0.1:5656/"),
                          QStringLiteral("--interval"), QStringLiteral("10")};
    // Splits at spaces, so an argument that holds a space or is empty can't be written this way.
    // `servers("")` gives just "servers", which is the row without a command.
    const auto servers = [](const char *words) {
        return QStringList{QStringLiteral("servers")}
               + QString::fromLatin1(words).split(u' ', Qt::SkipEmptyParts);
    };
    // The typed parameters turn `{}` and string literals into `QByteArray` before they are
    // streamed; Qt Test accepts a value only if its type is exactly that of its column.
    const auto row = [](const char *name, const QStringList &arguments, const QByteArray &input,
                        int exitCode, const QByteArray &out, const QByteArray &err, bool changes) {
        QTest::newRow(name) << arguments << input << exitCode << out << err << changes;
    };
    // The order matters: the first line is read as the key, the second as the hash.
    const QByteArray secrets = "db-key\ndb-hash\n";
    row("help", servers("--help"), {}, 0, "Commands:", {}, false);
    row("no command", servers(""), {}, 2, {}, "Which command?", false);
    row("unknown command", servers("rename web x"), {}, 2, {}, "Unknown command 'rename'", false);
    // The run of spaces is part of the expected text, so this row also fixes the column widths of
    // the table.
    row("list", servers("list"), {}, 0, "web   https://panel.example.com:5656/  30        yes", {},
        false);
    row("list with an argument", servers("list web"), {}, 2, {}, "Unexpected argument 'web'",
        false);
    row("add", newServer, secrets, 0, "Added \"db\"", {}, true);
    // The carriage return before each line feed must pass as part of the line end, and not as a
    // control character, which a later row sees refused.
    row("add, secrets with CRLF", newServer, "db-key\r\ndb-hash\r\n", 0, "Added", {}, true);
    row("add without monitoring", newServer + QStringList{QStringLiteral("--no-monitor")}, secrets,
        0, "Added", {}, true);
    row("add without --host", servers("add --name db --interval 10"), secrets, 2, {},
        "--host is missing", false);
    row("add with an unknown option", newServer + QStringList{QStringLiteral("--key=x")}, secrets,
        2, {}, "Unknown option 'key'", false);
    row("add, interval not a number", servers("add --name db --host http://h/ --interval ten"),
        secrets, 1, {}, "'ten' is not a valid integer value", false);
    row("add, interval too large", servers("add --name db --host http://h/ --interval 9999999"),
        secrets, 1, {}, "must be a whole number of seconds", false);
    row("add, name the file cannot hold",
        servers("add --name a</VM>b --host http://h/ --interval 10"), secrets, 1, {},
        "can't contain the text \"</VM>\"", false);
    // An option given with an empty value is not a missing option: this ends with 1, while leaving
    // `--host` out ends with 2.
    row("add, host empty",
        add
            + QStringList{QStringLiteral("--name=db"), QStringLiteral("--host="),
                          QStringLiteral("--interval=5")},
        secrets, 1, {}, "The host can't be empty", false);
    row("add, name taken", servers("add --name web --host http://h/ --interval 10"), secrets, 1, {},
        "A server named \"web\" is in the list already", false);
    // One line of the two must not be enough: the list has to stay as it was instead of gaining a
    // server without a hash.
    row("add, only the key on stdin", newServer, "db-key\n", 1, {}, "ended before both came",
        false);
    row("add, nothing on stdin", newServer, {}, 1, {}, "ended before both came", false);
    row("add, a control character in the key", newServer, "db\x1bkey\ndb-hash\n", 1, {},
        "can't contain a line break or another control character", false);
    row("remove", servers("remove web"), {}, 0, "Removed \"web\"", {}, true);
    row("remove, no such server", servers("remove nobody"), {}, 1, {},
        "There is no server named \"nobody\"", false);
    row("remove without a name", servers("remove"), {}, 2, {}, "Missing argument", false);
    row("import, no such file", servers("import /nonexistent/servers.csv"), {}, 1, {},
        "cannot be read", false);
    row("import without a file", servers("import"), {}, 2, {}, "Missing argument", false);
    row("export without a file", servers("export"), {}, 2, {}, "Missing argument", false);
    row("export into a missing folder", servers("export /nonexistent/out.csv"), {}, 1, {},
        "cannot be written", false);
}

void ServersCommandTest::invocations()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(bool, listChanges);

    const QByteArray before = readFile(serversFile());
    const CommandRun run = runCommand(*m_home, arguments, input);
    // The texts are compared before the exit code, so a failing row prints what the program said
    // and not just two numbers.
    QVERIFY2(run.out.contains(out), run.out.constData());
    QVERIFY2(run.err.contains(err), run.err.constData());
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0 && err.isEmpty())
        QCOMPARE(run.err, QByteArray());
    // Compares bytes, not servers. The list starts with its key in plain text and a save protects
    // it, so a command that rewrote the list without need would be noticed as well.
    QCOMPARE(readFile(serversFile()) != before, listChanges);
    // The lock is given back: the next command is not kept waiting.
    QVERIFY(!QFile::exists(serversFile() + QStringLiteral(".lock")));
}

void ServersCommandTest::addStoresTheServerAsTheSettingsWindowDoes()
{
    // The name holds a space and quotes but travels as one argument, since no shell is involved.
    // The interval of 0 and the switched-off monitoring check that such values are stored as
    // given.
    const CommandRun run =
        runCommand(*m_home,
                   {QStringLiteral("servers"), QStringLiteral("add"), QStringLiteral("--name"),
                    QStringLiteral("db \"main\""), QStringLiteral("--host"),
                    QStringLiteral("https://db.example.com:5656/"), QStringLiteral("--interval"),
                    QStringLiteral("0"), QStringLiteral("--no-monitor")},
                   "db-secret-key\ndb-secret-hash\n");
    QCOMPARE(run.exitCode, 0);
    const QList<ServerConfig> servers = readList(*m_home);
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers.at(0).key, WebKey);  // the one already there is kept as it was
    const ServerConfig &added = servers.at(1);
    QCOMPARE(added.name, QStringLiteral("db \"main\""));
    QCOMPARE(added.host, QByteArray("https://db.example.com:5656/"));
    QCOMPARE(added.interval, 0u);
    QCOMPARE(added.monitored, false);
    QCOMPARE(added.key, QByteArray("db-secret-key"));
    QCOMPARE(added.hash, QByteArray("db-secret-hash"));
    // On disk both servers' secrets are protected, as every save of the list protects them.
    const QByteArray file = readFile(serversFile());
    // "db-secret" is the common start of the new server's key and hash, so it covers both.
    for (const QByteArray &secret : {QByteArray("db-secret"), WebKey, WebHash})
        QVERIFY2(!file.contains(secret), file.constData());
    QVERIFY(file.contains("<Key>qvm1:"));
}

void ServersCommandTest::addAsksOnATerminalWithoutShowingTheTyping()
{
    TerminalRun terminal;
    QVERIFY(terminal.start({QStringLiteral("servers"), QStringLiteral("add"),
                            QStringLiteral("--name"), QStringLiteral("db"),
                            QStringLiteral("--host"), QStringLiteral("http://127.0.0.1:5656/"),
                            QStringLiteral("--interval"), QStringLiteral("10")},
                           HeadlessRun::bareEnvironment(*m_home)));
    // Typing has to wait for the prompt: keys sent while the terminal still echoes would appear in
    // its output and fail the check further down.
    QVERIFY2(terminal.waitFor("API key: "), terminal.shown().constData());
    terminal.type("typed-key\n");
    QVERIFY2(terminal.waitFor("API hash: "), terminal.shown().constData());
    terminal.type("typed-hash\n");
    // Has to come before the checks below, because it also reads the rest of the output, such as
    // the "Added" line.
    QCOMPARE(terminal.exitCode(), 0);
    QVERIFY2(terminal.shown().contains("Added \"db\""), terminal.shown().constData());
    // The terminal never showed what was typed.
    QVERIFY2(!terminal.shown().contains("typed-"), terminal.shown().constData());
    const QList<ServerConfig> servers = readList(*m_home);
    QCOMPARE(servers.size(), 2);
    QCOMPARE(servers.at(1).key, QByteArray("typed-key"));
    QCOMPARE(servers.at(1).hash, QByteArray("typed-hash"));
}

void ServersCommandTest::importWithABadLineWritesNothing()
{
    const QString csv = inHome(QStringLiteral("in.csv"));
    QVERIFY(writeFile(csv, "name,host,interval,monitored,key,hash\r\n"
                           "good,http://h/,5,yes,k,h\r\n"
                           "\"comma, quote \"\"q\"\"\",http://h/,5,no,k,h\r\n"
                           "count,http://h/,5,yes,k\r\n"              // line 4
                           "interval,http://h/,soon,yes,k,h\r\n"      // line 5
                           "switch,http://h/,5,maybe,k,h\r\n"         // line 6
                           "\"multi\nline\",http://h/,5,yes,k,h\r\n"  // line 7
                           "web,http://h/,5,yes,k,h\r\n"              // line 9
                           "good,http://h/,5,yes,k,h\r\n"             // line 10
                           "stray\"quote,http://h/,5,yes,k,h\r\n"     // line 11
                           "<VM>,http://h/,5,yes,k,h\r\n"));          // line 12
    const QByteArray before = readFile(serversFile());
    const CommandRun run =
        runCommand(*m_home, {QStringLiteral("servers"), QStringLiteral("import"), csv});
    QCOMPARE(run.exitCode, 1);
    for (const char *line :
         {"line 4: 5 fields", "line 5: the interval \"soon\"", "line 6: monitored is \"maybe\"",
          "line 7: The server name can't", "line 9: a server named \"web\" is in the list already",
          "line 10: the name \"good\" is on line 2 already", "line 11: a double quote inside",
          "line 12: The server name can't"})
        QVERIFY2(run.err.contains(line),
                 (QByteArray(line) + " missing in:\n" + run.err).constData());
    QVERIFY2(run.err.contains("Nothing was imported"), run.err.constData());
    QCOMPARE(run.err.count(".csv: line "), 8);
    QCOMPARE(readFile(serversFile()), before);

    // With the bad lines gone, the good ones are added behind the list there was.
    QVERIFY(writeFile(csv, "Name,Host,Interval,Monitored,Key,Hash\n"
                           "good,http://h/,5,yes,k,h\n\n"
                           "\"comma, quote \"\"q\"\"\",http://h/,7,no,k2,h2"));
    const CommandRun good =
        runCommand(*m_home, {QStringLiteral("servers"), QStringLiteral("import"), csv});
    QCOMPARE(good.exitCode, 0);
    QVERIFY2(good.out.contains("Servers imported: 2."), good.out.constData());
    const QList<ServerConfig> servers = readList(*m_home);
    // "web" from `init` plus the two imported. This second text also differs in form: capitals in
    // the header, bare line feeds, an empty line, and no line end after the last record.
    QCOMPARE(servers.size(), 3);
    QCOMPARE(servers.at(2).name, QStringLiteral("comma, quote \"q\""));
    QCOMPARE(servers.at(2).interval, 7u);
    QCOMPARE(servers.at(2).monitored, false);
    QCOMPARE(servers.at(2).key, QByteArray("k2"));
}

void ServersCommandTest::exportThenImportKeepsEveryValue()
{
    // Names a spreadsheet would take for formulas, and every character CSV must quote.
    const QList<QByteArray> names = {"=SUM(A1)", "'=already guarded", "-1",
                                     "a,b",      "say \"hi\"",        "caf\xc3\xa9 \xe2\x82\xac"};
    QList<QByteArray> blocks;
    // The number in host, key, hash and interval makes each server's values its own, so a mix-up
    // between rows would show. Keys start with "+" and hashes with "@", which spreadsheets also
    // read as the start of a formula.
    for (qsizetype i = 0; i < names.size(); ++i)
        blocks.append(serverLines(names.at(i), "http://h" + QByteArray::number(i) + "/",
                                  "+key" + QByteArray::number(i),
                                  "@hash,\"" + QByteArray::number(i), i % 2 == 0, int(i)));
    QVERIFY(m_home->writeServers(blocks));
    const QString csv = inHome(QStringLiteral("all.csv"));
    const CommandRun exported =
        runCommand(*m_home, {QStringLiteral("servers"), QStringLiteral("export"), csv,
                             QStringLiteral("--with-secrets")});
    QCOMPARE(exported.exitCode, 0);
    // A spreadsheet opening it takes no cell for a formula.
    const QByteArray text = readFile(csv);
    // A risky cell gets an apostrophe in front: "=SUM(A1)" becomes "'=SUM(A1)". A name that
    // already starts with "'=" gets a second one, so that taking one off at import gives back the
    // original. The first hash shows guard and quoting together: the apostrophe goes inside the
    // quotes and the inner quote is doubled.
    QVERIFY2(text.contains("\n'=SUM(A1),") && text.contains("\n''=already guarded,")
                 && text.contains(",'+key0,") && text.contains(",\"'@hash,\"\"0\"\r\n"),
             text.constData());

    // Importing into a second home shows that the CSV alone carries the values, with nothing taken
    // from the first home's files.
    ProgramHome other;
    QVERIFY(other.isValid());
    const CommandRun imported =
        runCommand(other, {QStringLiteral("servers"), QStringLiteral("import"), csv});
    QVERIFY2(imported.exitCode == 0, imported.err.constData());
    const QList<ServerConfig> original = readList(*m_home);
    const QList<ServerConfig> copy = readList(other);
    QCOMPARE(copy.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Compared with the source bytes too, since a name misread in the same way from both lists
        // would pass the comparison below.
        QCOMPARE(copy.at(i).name, QString::fromUtf8(names.at(i)));
        QCOMPARE(copy.at(i), original.at(i));
    }
}

void ServersCommandTest::secretsStayOutOfListAndPlainExport()
{
    const CommandRun list =
        runCommand(*m_home, {QStringLiteral("servers"), QStringLiteral("list")});
    QCOMPARE(list.exitCode, 0);
    const QString csv = inHome(QStringLiteral("plain.csv"));
    const CommandRun exported =
        runCommand(*m_home, {QStringLiteral("servers"), QStringLiteral("export"), csv});
    QCOMPARE(exported.exitCode, 0);
    const QByteArray file = readFile(csv);
    // The key and hash columns stay in place but empty, hence the two commas at the end, so the
    // header is the same with and without secrets.
    QCOMPARE(file, QByteArray("name,host,interval,monitored,key,hash\r\n"
                              "web,https://panel.example.com:5656/,30,yes,,\r\n"));
    for (const QByteArray &shown : {list.out, list.err, exported.out, exported.err, file}) {
        QVERIFY2(!shown.contains("secret"), shown.constData());
        QVERIFY(!shown.contains("qvm1:"));
    }
}

void ServersCommandTest::exportWritesAPrivateFileAndReplacesOnlyWithForce()
{
    const QString csv = inHome(QStringLiteral("out.csv"));
    const QStringList exportArguments = {QStringLiteral("servers"), QStringLiteral("export"), csv,
                                         QStringLiteral("--with-secrets")};
    QCOMPARE(runCommand(*m_home, exportArguments).exitCode, 0);
    struct stat info {};
    // `lstat` describes the entry itself, where `stat` would follow a link and report the mode of
    // its target.
    QCOMPARE(::lstat(QFile::encodeName(csv).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QVERIFY(readFile(csv).contains(WebKey));

    // An existing file is left alone.
    QVERIFY(writeFile(csv, "mine"));
    const CommandRun refused = runCommand(*m_home, exportArguments);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("exists already") && refused.err.contains("--force"),
             refused.err.constData());
    QCOMPARE(readFile(csv), QByteArray("mine"));

    // A link in its place is never followed: the file it points to keeps its bytes, with or
    // without --force.
    const QString target = inHome(QStringLiteral("elsewhere.txt"));
    QVERIFY(writeFile(target, "other file"));
    const QString link = inHome(QStringLiteral("link.csv"));
    QVERIFY(QFile::link(target, link));
    const QStringList toLink = {QStringLiteral("servers"), QStringLiteral("export"), link,
                                QStringLiteral("--with-secrets")};
    QCOMPARE(runCommand(*m_home, toLink).exitCode, 1);
    // With `--force` the link itself gives way to a regular file, which the checks below confirm
    // from both sides: the target's bytes are unchanged and the link's name now holds the export.
    QCOMPARE(runCommand(*m_home, toLink + QStringList{QStringLiteral("--force")}).exitCode, 0);
    QCOMPARE(readFile(target), QByteArray("other file"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(readFile(link).contains(WebKey));
    QCOMPARE(::lstat(QFile::encodeName(link).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    // No half-written file is left beside them.
    QCOMPARE(
        QDir(m_home->path()).entryList({QStringLiteral(".*.csv.*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

// Sets up a `QCoreApplication`, so the tests themselves need no display. The moc output is
// included below because the `Q_OBJECT` class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(ServersCommandTest)
#include "tst_servers_command.moc"
