// The API key and hash never appear where others could read them: not in the saved file, not
// in any text the window shows, not in the program's output; and the files that guard them are
// the user's alone.

#include "app/Application.h"
#include "app/AppData.h"
#include "gui/windows/MainWindow.h"
#include "core/MakerSite.h"
#include "storage/settings/KeyProtection.h"
#include "storage/settings/SettingsFile.h"
#include "storage/settings/SettingsValueCheck.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MakerSiteStandIn.h"
#include "tests/storage/SettingsTestSupport.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TextLabel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// In milliseconds, the ceiling for each wait on the window, a dialog or a child process. The waits
// end as soon as their condition holds, so only a failing run spends it in full.
constexpr int Wait = 20000;

// The ways a secret could leak in a recognisable form: as it is, or in an encoding that gives
// it away at a glance.
QList<QByteArray> leakForms(const QByteArray &secret)
{
    // Covers the secret as XML text would carry it. A search for the raw bytes alone would
    // overlook a secret with special characters once a writer has escaped it.
    QByteArray xmlEscaped = secret;
    // The ampersand has to go first, or the ones brought in by the later replacements would be
    // escaped again. "a<b>&c" becomes "a&lt;b&gt;&amp;c"; with "&" last, "<" would end up as
    // "&amp;lt;".
    xmlEscaped.replace("&", "&amp;")
        .replace("<", "&lt;")
        .replace(">", "&gt;")
        .replace("\"", "&quot;")
        .replace("'", "&apos;");
    // For a secret of plain letters and digits several of these forms are equal, which costs a
    // repeated search and changes no result.
    QList<QByteArray> forms{secret,
                            secret.toBase64(),
                            secret.toBase64(QByteArray::Base64UrlEncoding),
                            secret.toPercentEncoding(),
                            xmlEscaped,
                            secret.toHex()};
    // Also as UTF-16, the form text takes inside the program.
    const QString wide = QString::fromUtf8(secret);
    // Takes the raw memory of the string, two bytes per code unit in the machine's own byte order.
    // The size is given explicitly because ASCII text in this form has a zero in every second
    // byte.
    forms.append(QByteArray(reinterpret_cast<const char *>(wide.utf16()),
                            wide.size() * qsizetype(sizeof(char16_t))));
    return forms;
}

// The first secret that shows in `text` in any of its leak forms, or nothing.
QByteArray leakIn(const QByteArray &text, const QList<QByteArray> &secrets)
{
    // Returns the secret itself, not the form that matched, so a caller can name what leaked.
    // Secrets must not be empty: any text contains an empty one, and returning it would read as no
    // leak. Only a whole secret counts, not a fragment.
    for (const QByteArray &secret : secrets) {
        for (const QByteArray &form : leakForms(secret)) {
            if (text.contains(form))
                return secret;
        }
    }
    return {};
}

QByteArray leakIn(const QString &text, const QList<QByteArray> &secrets)
{
    // Window texts are compared as UTF-8 because the secrets are kept as UTF-8 bytes; a non-ASCII
    // character then has the same bytes on both sides.
    return leakIn(text.toUtf8(), secrets);
}

// Everything Qt's message functions print while it lives.
class MessageRecorder {
public:
    // The message handler is a plain function without an object, so it finds the recorder through
    // the static pointer. That pointer is set before the handler is installed, so the first
    // message is already recorded. Only one recorder may live at a time, since a second would take
    // over the pointer.
    MessageRecorder()
    {
        s_recorder = this;
        m_previous = qInstallMessageHandler(&MessageRecorder::handle);
    }
    // Undoes the constructor in reverse: the earlier handler is back in place before the pointer
    // is cleared, so new messages no longer arrive here when the recorder goes away.
    ~MessageRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_recorder = nullptr;
    }
    QByteArray text() const
    {
        // Messages may come from any thread, so reading takes the same lock as appending; the
        // mutex is mutable to allow that in a const method.
        QMutexLocker lock(&m_mutex);
        return m_text;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // The inner block ends the lock before the message is passed on, so a slow earlier handler
        // does not hold up other threads that log or a call to text().
        if (s_recorder) {
            QMutexLocker lock(&s_recorder->m_mutex);
            s_recorder->m_text += message.toUtf8() + '\n';
        }
        // The earlier handler still gets each message, so the test log stays complete. It is null
        // for the short moment between installing the handler and storing its return value; a
        // message from another thread just then is recorded but not passed on.
        if (s_recorder && s_recorder->m_previous)
            s_recorder->m_previous(type, context, message);
    }
    static inline MessageRecorder *s_recorder = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QByteArray m_text;
};

// Whatever the process writes to its standard output and error while it lives, by any means,
// goes to a file instead and can be read afterwards.
class OutputCapture {
public:
    OutputCapture()
    {
        m_file.open();
        // Text still buffered from before the capture must reach the real output first, or it
        // would land in the file as if it had been written during the capture.
        std::fflush(stdout);
        std::fflush(stderr);
        // Copies of the real descriptors are kept, as replacing 1 and 2 closes what they referred
        // to. Both then share one open file and its write position, so output and error text
        // follow each other there instead of overwriting one another.
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~OutputCapture() { restore(); }
    QByteArray finish()
    {
        restore();
        // Opened a second time by name, because a new file object reads from the start while the
        // position of the capturing one stands at the end of what was written.
        QFile file(m_file.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    void restore()
    {
        // Runs twice when finish() was called, once from there and once from the destructor. The
        // negative descriptor marks the work as done, so the second run neither redirects nor
        // closes anything.
        if (m_savedOut < 0)
            return;
        // Flushed while both descriptors still lead to the file: text printed during the capture
        // but still buffered would otherwise go to the real output and escape the check.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
        m_savedOut = m_savedErr = -1;
    }
    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

// Every text the window shows or offers as a hint.
QStringList windowTexts(const QWidget *window)
{
    QStringList texts{window->windowTitle()};
    // The search goes down through all levels of children, hidden widgets included, so a text
    // counts even if its widget is not visible at the moment.
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription();
        // For a line edit, text() gives the real content even where the field masks it on screen,
        // so a secret held in a masked field would be reported too.
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        else if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            texts << edit->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        else if (const auto *glass = qobject_cast<const TrkGlassButton *>(widget))
            texts << glass->text();
    }
    return texts;
}

quint16 closedLoopbackPort()
{
    // Port 0 lets the system choose a free port. The probe stops listening when it goes out of
    // scope, which leaves a number at which a connection is refused at once instead of timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray serversFile(const QByteArray &host, const QByteArray &key, const QByteArray &hash)
{
    // Builds a settings file with the key and hash in plain text, byte order mark and CRLF line
    // ends included. The values go in without escaping, so callers must pass ones that hold no XML
    // special characters.
    return "\xEF\xBB\xBF// Api hash/key are setup in your QuelvoVM control panel/Api settings\r\n"
           "<VMs>\r\n  <VM>\r\n    <ServerName>web 1</ServerName>\r\n    <Host>"
           + host + "</Host>\r\n    <Key>" + key + "</Key>\r\n    <Hash>" + hash
           + "</Hash>\r\n    <EnableMonitor>1</EnableMonitor>\r\n"
             "    <MonitorInterval>60</MonitorInterval>\r\n  </VM>\r\n</VMs>\r\n";
}

}  // namespace

// Qt Test runs the slots in the order they are declared, so the leak search is itself tested
// before the others rely on it. Each slot ending in _data supplies the rows for the slot of the
// same name.
class SecretsTest : public QObject {
    Q_OBJECT
private slots:
    void leakCheckSeesEncodedSecrets();
    void savedFileHoldsNoPlainSecret_data();
    void savedFileHoldsNoPlainSecret();
    void filesArePrivateAfterFirstSave_data();
    void filesArePrivateAfterFirstSave();
    void windowNeverShowsSecrets();
    void programOutputHoldsNoSecrets();
};

void SecretsTest::leakCheckSeesEncodedSecrets()
{
    // Mixes XML special characters with a two-byte UTF-8 character, so that the raw, escaped,
    // percent-encoded and hex forms all differ. The unrelated secret listed first shows that the
    // search goes on after one that does not match.
    const QByteArray secret = "a<b>&c-\xc3\xa9";
    const QByteArray escaped = "a&lt;b&gt;&amp;c-\xc3\xa9";
    for (const QByteArray &form :
         {secret, secret.toBase64(), secret.toPercentEncoding(), escaped, secret.toHex()})
        QCOMPARE(leakIn("before " + form + " after", {"other-secret", secret}), secret);
    QCOMPARE(leakIn(QStringLiteral("x a<b>&c-\u00e9 y"), {secret}), secret);
    QVERIFY(leakIn(QByteArray("a<b>&c- only part of it"), {secret}).isEmpty());
}

void SecretsTest::savedFileHoldsNoPlainSecret_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("hash");

    QTest::newRow("ordinary") << QByteArray("x7Kq2LmP9vRt4WnZ8bYc")
                              << QByteArray("3f9a1c7e5b2d8064af1e9c3b7d5a2f80");
    QTest::newRow("looks like base64") << QByteArray("QUJDREVGR0hJSktMTU5PUFFSU1RVVldY")
                                       << QByteArray("c2VjcmV0LWhhc2gtdmFsdWUtMTIzNA==");
    // These begin with the same marker that the saved file puts before protected values. Code that
    // took the marker as proof of protection would write them out unchanged, and the leak search
    // would find them.
    QTest::newRow("looks like a protected value")
        << QByteArray("qvm1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
        << QByteArray("qvm1:not-really-protected-0123456789");
    // Contains entities, a comment and a CDATA end as literal text. They must come back character
    // for character, not resolved by the XML reader.
    QTest::newRow("XML-special characters")
        << QByteArray("k<ey>&\"quoted\"'&amp;]]>x9") << QByteArray("<Hash>&lt;h&#x41;sh<!--x-->q7");
    // The second literal is split because "f" is a hexadecimal digit: written in one piece, it
    // would be read as part of the escape before it.
    QTest::newRow("non-ASCII") << QByteArray("Schl\xc3\xbcssel-\xe2\x82\xac-9z8y7x")
                               << QByteArray("Pr\xc3\xbc"
                                             "fsumme-\xc3\x9f-4w5v6u");
    QTest::newRow("long") << QByteArray(600, 'k') + "-end" << QByteArray(900, 'h') + "-end";
}

void SecretsTest::savedFileHoldsNoPlainSecret()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, hash);
    // Only values the settings window lets the user type.
    QCOMPARE(settingsValueProblem(SettingsField::Key, QString::fromUtf8(key)), QString());
    QCOMPARE(settingsValueProblem(SettingsField::Hash, QString::fromUtf8(hash)), QString());

    IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Servers.xml"));

    ServerConfig server;
    server.name = QStringLiteral("web 1");
    server.host = "https://panel.example.net/";
    server.key = key;
    server.hash = hash;
    server.monitored = true;
    server.interval = 30;
    // Differs from the first server in name only, so any difference between the two saved keys
    // must come from the protection and not from the input.
    ServerConfig second = server;
    second.name = QStringLiteral("web 2");
    SaveServersFile(path, {server, second});

    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.contains("<Key>qvm1:"));
    QVERIFY(bytes.contains("<Hash>qvm1:"));
    const QByteArray leaked = leakIn(bytes, {key, hash});
    QVERIFY2(leaked.isEmpty(), leaked.constData());
    // Nor does the key file hold them.
    const QByteArray keyFile = fileBytes(KeyProtection::keyFilePath());
    QCOMPARE(keyFile.size(), qsizetype(KeyProtection::KeySize));
    QVERIFY(leakIn(keyFile, {key, hash}).isEmpty());
    // Each save protects afresh: the same secret does not give the same text twice, so two
    // servers sharing a key cannot be told apart in the file.
    QCOMPARE(bytes.count("<Key>qvm1:"), 2);
    const qsizetype first = bytes.indexOf("<Key>");
    const qsizetype last = bytes.lastIndexOf("<Key>");
    QVERIFY(bytes.mid(first, bytes.indexOf("</Key>", first) - first)
            != bytes.mid(last, bytes.indexOf("</Key>", last) - last));

    // Reading back shows that the secrets are still in the file in a recoverable form. Without
    // this, a save that simply dropped them would pass the leak search.
    const SettingsReadResult read = ReadServersFile(path);
    QCOMPARE(read.servers.size(), 2);
    QCOMPARE(read.servers.first().key, key);
    QCOMPARE(read.servers.first().hash, hash);
}

void SecretsTest::filesArePrivateAfterFirstSave_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<unsigned>("folderMode");
    // The mode is not used in this row, as the test makes no data folder beforehand and leaves
    // that to the preparation step.
    QTest::newRow("new user") << false << 0u;
    QTest::newRow("settings folder left open to others") << true << 0755u;
}

void SecretsTest::filesArePrivateAfterFirstSave()
{
    QFETCH(bool, folderExists);
    QFETCH(unsigned, folderMode);

    IsolatedHome home;
    QVERIFY(home.isValid());
    const QString configFolder = GetAppDataFolder();
    // Checked before anything is created, so a folder outside the isolated home ends the test
    // before it can touch real settings.
    QVERIFY(configFolder.startsWith(home.path()));
    QVERIFY(QDir().mkpath(configFolder));
    const QString dataDir = dataDirFor(configFolder);
    if (folderExists) {
        QVERIFY(QDir().mkpath(dataDir));
        // Qt's permission flags take one hexadecimal digit each for owner, current user, group and
        // others, so 0x7755 corresponds to mode 0755. The comparison after it confirms that the
        // folder really starts out open; otherwise the 0700 expected later would prove nothing.
        QVERIFY(QFile::setPermissions(dataDir, QFileDevice::Permissions(0x7755)));
        QCOMPARE(modeBits(dataDir), folderMode);
    }

    // What start-up and the first save do.
    QVERIFY(prepareDataFolder(dataDir, configFolder).ok);
    ServerConfig server;
    server.name = QStringLiteral("web 1");
    server.host = "https://panel.example.net/";
    server.key = "first-save-key-0123456789";
    server.hash = "first-save-hash-9876543210";
    server.interval = 30;
    SaveServersFile(dataDir + QStringLiteral("Servers.xml"), {server});

    const QString keyFile = KeyProtection::keyFilePath();
    QVERIFY(QFileInfo::exists(keyFile));
    QCOMPARE(modeBits(keyFile), 0600u);
    QCOMPARE(modeBits(QFileInfo(keyFile).absolutePath()), 0700u);
    QCOMPARE(modeBits(dataDir), 0700u);
    // The key file is kept apart from the settings, so a copy of the settings folder alone
    // unlocks nothing.
    QVERIFY(!QFileInfo(keyFile).absoluteFilePath().startsWith(QDir(dataDir).absolutePath()));
}

void SecretsTest::windowNeverShowsSecrets()
{
    const QByteArray key = "Win-Key-6Hq2Zx9Lp4Rt";
    const QByteArray hash = "Win-Hash-8Mw3Ny7Kb1Vd";
    const QList<QByteArray> secrets{key, hash};

    PanelSim sim;
    sim.setDrift(false);
    SimServer server;
    server.key = key;
    server.hash = hash;
    sim.addServer(server);
    QVERIFY(sim.listenHttp());
    SimFault notFound;
    notFound.kind = SimFault::Kind::Status;
    notFound.status = 404;
    // The fault is tied to the key, so the 404 is the simulator's answer to this entry's own
    // request.
    sim.setFault(key, notFound);
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + '/';

    AppFolder folder;
    QFile file(folder.path() + QStringLiteral("Servers.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(serversFile(sim.httpBase(), key, hash));
    file.close();

    DialogScript dialogs;
    MessageRecorder messages;
    OutputCapture output;
    // Declared outside the block so that the collected texts outlive the program and can be
    // checked after it has ended.
    QStringList shownStatus;
    {
        Application program;
        TQuelVM &window = program.window();
        window.show();
        QVERIFY(window.ActiveVM());
        // Proves that the program really holds the secret. If the file had not been read, every
        // leak check below would pass without testing anything.
        QCOMPARE(window.ActiveVM()->XApiKey, key);
        const auto statusAfter = [&](const std::function<void()> &action) {
            // Waits for an error text unlike the one before, so consecutive failures must read
            // differently, as "ERROR: 404" and "ERROR: 0" do. On a timeout the macro returns from
            // this lambda only, before the text is appended; the count of two checked later
            // reveals that.
            const QString before = window.Label13->text();
            action();
            QTRY_VERIFY_WITH_TIMEOUT(window.Label13->text().startsWith(QStringLiteral("ERROR: "))
                                         && window.Label13->text() != before,
                                     Wait);
            shownStatus << window.Label13->text();
        };

        // A poll that the panel answers with 404, and one that finds no panel.
        statusAfter([&] { QTest::mouseClick(window.bStartMonitor, Qt::LeftButton); });
        // Only the address changes. The entry keeps its key and hash, so the request that fails
        // next still carries the secrets.
        window.ActiveVM()->RedoSettings(refused, key, hash, window.ActiveVM()->ServerName, true,
                                        60);
        statusAfter([&] { window.rkGlassButton2Click(); });  // Boot
        // The version check against a site that is not there, and one that answers 404.
        MakerSite::setHost(QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort()));
        window.rkGlassButton1Click();
        // The first check must have ended in its dialog before the second starts, or the two
        // failures could not be told apart by the count.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.asked.size(), 1, Wait);
        MakerSiteStandIn site;
        QVERIFY2(site.isListening(), qPrintable(site.error()));
        site.status = 404;
        site.reason = "Not Found";
        window.rkGlassButton1Click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.asked.size(), 2, Wait);

        // Read after all four failures and while the window still exists, so whatever they left in
        // labels or hints is included.
        for (const QString &text : windowTexts(&window)) {
            const QByteArray leaked = leakIn(text, secrets);
            QVERIFY2(leaked.isEmpty(), qPrintable(text));
        }
    }
    // Called after the block has destroyed the program, so anything printed during shutdown is
    // part of the capture.
    const QByteArray printed = output.finish();

    QCOMPARE(shownStatus.size(), 2);
    QVERIFY2(shownStatus.at(0).startsWith(QStringLiteral("ERROR: 404 - ")),
             qPrintable(shownStatus.at(0)));
    QVERIFY2(shownStatus.at(1).startsWith(QStringLiteral("ERROR: 0 - Could not connect")),
             qPrintable(shownStatus.at(1)));
    for (const QString &text : shownStatus)
        QVERIFY2(leakIn(text, secrets).isEmpty(), qPrintable(text));
    for (const Dialogs::Request &box : dialogs.asked) {
        QVERIFY2(box.text.startsWith(QStringLiteral("Error checking for new version: ")),
                 qPrintable(box.text));
        QVERIFY2(leakIn(box.caption + u'\n' + box.text, secrets).isEmpty(), qPrintable(box.text));
    }
    // Both records are needed: this one has what passed through Qt's message functions, the other
    // also what was written straight to standard output or error.
    QVERIFY2(leakIn(messages.text(), secrets).isEmpty(), messages.text().constData());
    QVERIFY2(leakIn(printed, secrets).isEmpty(), printed.constData());
}

void SecretsTest::programOutputHoldsNoSecrets()
{
    const QByteArray key = "Run-Key-4Tg8Qs2Wd6Fh";
    const QByteArray hash = "Run-Hash-1Jk5Lz9Xc3Bn";
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    const QString dataDir = config + QStringLiteral("/MyQuelvoVM");
    QVERIFY(QDir().mkpath(dataDir));
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()) + '/';
    QVERIFY(writeFile(dataDir + QStringLiteral("/Servers.xml"), serversFile(refused, key, hash)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child process gets its home, settings, data and runtime folders inside the temporary
    // one, so it finds the prepared file and no instance of the user's. The offscreen platform
    // lets it show windows without a display.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Everything any part of the program might log is let through.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("run"))));
    // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString program = QStringLiteral(MYQUELVOVM_PATH);
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program, {});
    QVERIFY(first.waitForStarted(Wait));
    // Started before the first copy holds the instance, the second would become the first.
    const QString socket = home.filePath(QStringLiteral("run/MyQuelvoVM.socket"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), Wait);
    // A second start hands over to the first and ends once the first has taken the request,
    // which it does from its event loop: by then it has read the file and shown its window.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {});
    QVERIFY(second.waitForFinished(Wait));
    // A normal exit with code 0 while the first copy is still running shows that the second handed
    // over and did not stay open as an instance of its own.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(Wait));

    // Read after both processes have ended, so the output of start-up, hand-over and shutdown is
    // complete.
    const QByteArray printed = first.readAllStandardOutput() + first.readAllStandardError()
                               + second.readAllStandardOutput() + second.readAllStandardError();
    QVERIFY2(!printed.isEmpty(), "debug output was asked for and some is expected");
    // On a leak the whole output is shown rather than the secret alone, which tells where it was
    // printed.
    const QByteArray leaked = leakIn(printed, {key, hash});
    QVERIFY2(leaked.isEmpty(), printed.constData());
    // The file was read as it was and not written back on the way out.
    QCOMPARE(fileBytes(dataDir + QStringLiteral("/Servers.xml")), serversFile(refused, key, hash));
}

// This variant sets up a full widget application, which the window test needs; the one without a
// GUI could not create widgets.
QTEST_MAIN(SecretsTest)
#include "tst_secrets.moc"
