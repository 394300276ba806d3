/*
 * Runs the built program against a panel simulator on a private desktop and checks what
 * AtSpiReader reads, presses and hears of it. initTestCase() starts the desktop, reader, simulator
 * and program in that order, and the tests share these running processes. A test changes the
 * simulator's answers or presses a control, then reads again and again until the change arrives,
 * since the program learns of changes by polling and the tree follows later. cleanup() puts the
 * servers and the selection back, so that a test can count on web1 being shown and online.
 */
#include "core/MakerSite.h"
#include "tests/accessibility/AccessibilityDesktop.h"
#include "tests/accessibility/AtSpiReader.h"
#include "tests/support/PanelSimProcess.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/ServersFileText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The built program read as a screen reader reads it: on a private X server with the
// accessibility bus of a desktop session, its window's tree read over AT-SPI with pyatspi,
// its controls pressed through AT-SPI, and the events it sends heard there. The panel is the
// simulator, changed through its control endpoint.
class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls initTestCase() once before the tests, cleanup() after each test function and
    // each data row, and cleanupTestCase() once at the end.
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    // QtTest runs these in the order declared. A slot ending in _data fills the table, and the
    // slot of the same name without it runs once per row.
    void treeSaysWhatTheWindowShows_data();
    void treeSaysWhatTheWindowShows();
    void noNameOrDescriptionIsMarkup();
    void pressingATileShowsItsServer();
    void aNewStateOfTheShownServerIsAnnouncedOnce();
    void aStatusCutShortOnTheScreenIsReadWhole();
    void linksAndDonatePressedOpenTheirPages_data();
    void linksAndDonatePressedOpenTheirPages();

private:
    std::optional<AccessibleNode> tree();
    // The tree once `ready` holds for it.
    std::optional<AccessibleNode>
    treeWhen(const std::function<bool(const AccessibleNode &)> &ready);
    // Waits for the control before pressing it; false when it does not appear in time or the press
    // is not confirmed.
    bool press(const QString &role, const QString &name);
    int requestsOf(const QByteArray &key);

    // Members are destroyed in reverse order, so the program goes first, then its home, the
    // simulator and the reader, and last the desktop they run on. Keep that in mind when adding or
    // moving one.
    AccessibilityDesktop m_desktop;
    AtSpiReader m_reader;
    PanelSimProcess m_sim;
    std::unique_ptr<ProgramHome> m_home;
    // Holds the simulator's configuration, the browser script and the list of pages that script
    // was given.
    QTemporaryDir m_browser;
    QProcess m_program;
};

namespace {

// Must equal the window's title in full: the "window" row looks for a frame with exactly this
// name.
const QString MainTitle = QStringLiteral("My Quelvo VM 0.5 beta");
// Limit of one wait, in milliseconds. A wait ends as soon as its condition holds, so a high limit
// costs time only on failure. A single reading can itself block in the reader, so a wait for a
// tree may run past it.
constexpr int TimeoutMs = 20000;
// Needs 64 bits: 1000 * GiB is 1,073,741,824,000 bytes. That is still exact in the double a JSON
// number is read as.
constexpr qint64 GiB = 1024LL * 1024 * 1024;

// Keys and hashes go both into the simulator's configuration and into the program's servers file,
// so the two sides agree by using the same constants. The key also finds a server's request count.
const QByteArray WebKey = "A11YWEBKEY1";
const QByteArray WebHash = "0f1e2d3c4b5a69788796a5b4c3d2e1f0aa55aa55";
const QByteArray DbKey = "A11YDBKEY2";
const QByteArray DbHash = "a1b2c3d4e5f60718293a4b5c6d7e8f9001122334";
const QByteArray MailKey = "A11YMAILKEY3";
const QByteArray MailHash = "11223344556677889900aabbccddeeff00112233";
// A name with the characters markup would take for its own.
const QString DbName = QStringLiteral("R&D <db>");
// Longer than the status row has room for.
const QString LongReason =
    QStringLiteral("Service Unavailable: the control panel is down for maintenance and will "
                   "answer again once the work on its storage is over");

QJsonObject usage(qint64 total, qint64 used)
{
    return {{QStringLiteral("total"), total}, {QStringLiteral("used"), used}};
}

// Servers built here share their addresses and figures and differ in key, hash, host name and
// state. A change of the shown server is therefore visible in the host line and perhaps the
// status, but not in the usage bars.
QJsonObject simServer(const QByteArray &key, const QByteArray &hash, const QString &hostName,
                      bool online)
{
    return {
        {QStringLiteral("key"), QString::fromLatin1(key)},
        {QStringLiteral("hash"), QString::fromLatin1(hash)},
        {QStringLiteral("hostname"), hostName},
        {QStringLiteral("ipaddress"), QStringLiteral("192.0.2.10")},
        {QStringLiteral("ipaddr"),
         QJsonArray{QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.11")}},
        {QStringLiteral("state"), online ? QStringLiteral("online") : QStringLiteral("offline")},
        // 34 %, 50 % and 25 %.
        {QStringLiteral("hdd"), usage(50 * GiB, 17 * GiB)},
        {QStringLiteral("mem"), usage(2 * GiB, GiB)},
        {QStringLiteral("bw"), usage(1000 * GiB, 250 * GiB)}};
}

// Builds the whole object anew for replaceServer(); calls with true and false differ in nothing
// but the state.
QJsonObject webServer(bool online)
{
    return simServer(WebKey, WebHash, QStringLiteral("web1.example.net"), online);
}

QJsonObject dbServer(bool online)
{
    return simServer(DbKey, DbHash, QStringLiteral("db.example.net"), online);
}

const AccessibleNode *withRoleAndName(const AccessibleNode &root, const QString &role,
                                      const QString &name)
{
    // Both must match exactly. The result points into `root`, so the tree has to outlive it.
    return root.find(
        [&](const AccessibleNode &node) { return node.role == role && node.name == name; });
}

// The status text: the label that "Status:" labels.
const AccessibleNode *statusText(const AccessibleNode &root)
{
    // Found through its relation because its own name changes with the status. The whole list is
    // compared, so a label that has a second labelling object does not match.
    return root.find([](const AccessibleNode &node) {
        return node.role == QLatin1String("label")
               && node.relations.value(QStringLiteral("labelled-by"))
                      == QStringList{QStringLiteral("Status:")};
    });
}

QString statusTextOf(const std::optional<AccessibleNode> &root)
{
    // No tree, no status label and a label without text all give an empty string, so a wait can
    // compare the result without testing each step.
    const AccessibleNode *status = root ? statusText(*root) : nullptr;
    return status && status->text ? *status->text : QString();
}

const AccessibleNode *tile(const AccessibleNode &root, const QString &name)
{
    return withRoleAndName(root, QStringLiteral("page tab"), name);
}

QString describe(const AccessibleNode &node)
{
    // One arg() call with all the strings replaces the markers in a single pass, so a "%1" inside
    // a name or text is not taken for a marker.
    return QStringLiteral("%1 \"%2\" (description \"%3\", text \"%4\", actions %5, states %6)")
        .arg(node.role, node.name, node.description, node.text.value_or(QStringLiteral("none")),
             node.actions.join(u','), node.states.join(u','));
}

}  // namespace

// The order matters: the reader needs the desktop's environment, the servers file needs the
// simulator's address, and the program needs both the file and the desktop. A QVERIFY that fails
// leaves the function at once, and QtTest then runs none of the tests.
void ScreenReaderTest::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    // The reader first, as a screen reader runs before the programs it reads.
    QVERIFY2(m_reader.start(QStringLiteral(QUELVO_ATSPI_READER), m_desktop.environment(), &error),
             qPrintable(error));

    PanelSimProcess::Options options;
    QVERIFY(m_browser.isValid());
    options.config = m_browser.filePath(QStringLiteral("panel.json"));
    // Its state says online, but the fault makes the simulator fail its requests with status 503
    // and the long reason. That gives the tests a server with a panel error beside an online and
    // an offline one.
    QJsonObject mail = simServer(MailKey, MailHash, QStringLiteral("mail.example.net"), true);
    mail.insert(QStringLiteral("fault"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("status")},
                            {QStringLiteral("status"), 503},
                            {QStringLiteral("reason"), LongReason}});
    QVERIFY(PanelSimProcess::writeConfig(options.config, {webServer(true), dbServer(false), mail}));
    QVERIFY2(m_sim.start(QStringLiteral(QUELVO_PANELSIM_PATH), options), qPrintable(m_sim.error()));

    m_home = std::make_unique<ProgramHome>();
    QVERIFY(m_home->isValid());
    // web1 comes first because cleanup() and the tests count on the first server being the one
    // shown at the start. The names given here are the names of the tiles.
    QVERIFY(m_home->writeServers(
        {serverLines("web1", m_sim.httpBase(), WebKey, WebHash, true, 1),
         serverLines(DbName.toUtf8(), m_sim.httpBase(), DbKey, DbHash, true, 1),
         serverLines("mail3", m_sim.httpBase(), MailKey, MailHash, true, 1)}));
    // The desktop's web browser, as the program hands it the pages to open: it notes them.
    const QString browser = m_browser.filePath(QStringLiteral("browser"));
    QFile script(browser);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Appends its first argument as a line to a file named like the script with ".opened" added,
    // here "browser.opened" in the same directory. Because it appends, a page opened twice shows
    // as two lines.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.opened\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner));

    QProcessEnvironment env = m_home->environment(QStringLiteral("xcb"));
    // The program keeps the environment of its own home and takes just the display and the session
    // bus from the private desktop. Without the bus address it would not be on the bus where the
    // reader looks for it.
    const QProcessEnvironment desktop = m_desktop.environment();
    for (const char *name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.insert(QString::fromLatin1(name), desktop.value(QString::fromLatin1(name)));
    // Leaves the private X server as the display to use, even when the tests are run from a
    // Wayland session.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DEFAULT_BROWSER"), browser);
    m_program.setProcessEnvironment(env);
    // The program's messages go straight to the test's own output, where they stand beside a
    // failure they may explain.
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(QStringLiteral(MYQUELVOVM_PATH), QStringList());
    QVERIFY(m_program.waitForStarted(TimeoutMs));

    // The window's tree is on the accessibility bus, its buttons and all.
    QVERIFY2(treeWhen([](const AccessibleNode &root) {
                 return withRoleAndName(root, QStringLiteral("push button"),
                                        QStringLiteral("Start Monitoring/Refresh"));
             }),
             "the program's window never reached the accessibility bus");
    // Monitoring switched on as a screen-reader user does it: the switch pressed over AT-SPI.
    // Each server has been asked twice once its first reply has been shown.
    QVERIFY(press(QStringLiteral("push button"), QStringLiteral("Start Monitoring/Refresh")));
    // All three are waited for, because the tile rows expect a settled state or failure from each
    // server.
    for (const QByteArray &key : {WebKey, DbKey, MailKey})
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(key) >= 2, TimeoutMs);
}

void ScreenReaderTest::cleanup()
{
    // The next test finds the first server shown, online, as the run began.
    QVERIFY(m_sim.replaceServer(webServer(true)) && m_sim.replaceServer(dbServer(false)));
    // Name and text of the status label are both checked: they are reported by separate events, so
    // one could still be the old one when the other has changed.
    const auto webShown = [](const AccessibleNode &root) {
        const AccessibleNode *web = tile(root, QStringLiteral("web1"));
        const AccessibleNode *status = statusText(root);
        return web && web->states.contains(QStringLiteral("selected")) && status
               && status->name == QLatin1String("Online")
               && status->text == QStringLiteral("Online");
    };
    // One look first, since many tests leave web1 as it was. Otherwise the tile is pressed, which
    // also does no harm if it is already selected, and treeWhen() waits until a poll has brought
    // the restored state.
    const std::optional<AccessibleNode> root = tree();
    if (root && webShown(*root))
        return;
    QVERIFY(press(QStringLiteral("page tab"), QStringLiteral("web1")));
    QVERIFY(treeWhen(webShown));
}

void ScreenReaderTest::cleanupTestCase()
{
    // The program ends first, while the display, the bus and the simulator it uses are still
    // running. The block is skipped if it never started or has already ended.
    if (m_program.state() != QProcess::NotRunning) {
        // Ended as a logout ends it: in order, with nothing left behind (a sanitizer build
        // would say otherwise in its exit code).
        m_program.terminate();
        // Killing is the last resort and does not hide the problem: QProcess reports a killed
        // program as CrashExit, so the comparison of the exit status fails.
        if (!m_program.waitForFinished(TimeoutMs))
            m_program.kill();
        m_program.waitForFinished(TimeoutMs);
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
    }
    m_reader.stop();
    m_sim.stop();
    QVERIFY2(m_desktop.stop(), "the accessibility registry did not end with its session");
}

std::optional<AccessibleNode> ScreenReaderTest::tree()
{
    return m_reader.tree(m_program.processId());
}

std::optional<AccessibleNode>
ScreenReaderTest::treeWhen(const std::function<bool(const AccessibleNode &)> &ready)
{
    // Keeps the latest reading when the wait ends, whether or not it satisfied `ready`.
    std::optional<AccessibleNode> found;
    (void)QTest::qWaitFor([&] { return (found = tree()) && ready(*found); }, TimeoutMs);
    // After a timeout the last tree may be one that does not match. It is withheld, because
    // callers use the objects they waited for without looking for null.
    if (found && !ready(*found))
        return std::nullopt;
    return found;
}

bool ScreenReaderTest::press(const QString &role, const QString &name)
{
    // The control may be a moment away: a reader hears of new names after they are given.
    const std::optional<AccessibleNode> root =
        treeWhen([&](const AccessibleNode &node) { return withRoleAndName(node, role, name); });
    // The lookup cannot give null here: treeWhen() returned this tree because the same lookup
    // succeeded in it. The path is made of child indexes, so it fits only as long as the tree
    // keeps its shape.
    return root && m_reader.press(m_program.processId(), withRoleAndName(*root, role, name)->path);
}

int ScreenReaderTest::requestsOf(const QByteArray &key)
{
    // A missing count reads as 0, so a wait for requests simply goes on.
    return m_sim.server(key).value(QLatin1String("requests")).toInt();
}

void ScreenReaderTest::treeSaysWhatTheWindowShows_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");  // empty: the object "labelledBy" labels
    QTest::addColumn<QString>("labelledBy");
    QTest::addColumn<QVariant>("text");        // null: no text to read
    QTest::addColumn<QString>("description");  // a pattern for all of it
    QTest::addColumn<QVariant>("value");       // null: no value
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("states");

    // An invalid QVariant, which the test tells apart from an empty string or 0.0 with isValid().
    const QVariant none;
    const QStringList press{QStringLiteral("Press")};
    const QString label = QStringLiteral("label");
    const QString bar = QStringLiteral("progress bar");
    const QString button = QStringLiteral("push button");
    const QString tab = QStringLiteral("page tab");
    // The moment of a state change cannot be foretold, so only the form of the time is checked:
    // "09:05:30" fits, "9:05" does not.
    const QString time = QStringLiteral("[0-9]{2}:[0-9]{2}:[0-9]{2}");

    QTest::newRow("window") << QStringLiteral("frame") << MainTitle << QString() << none
                            << QString() << none << QStringList() << QStringList();
    QTest::newRow("monitor switch")
        << button << QStringLiteral("Start Monitoring/Refresh") << QString() << none
        << QStringLiteral("Start Monitoring/Refresh") << none << press << QStringList();
    QTest::newRow("server caption") << label << QStringLiteral("Server: web1") << QString()
                                    << QVariant(QStringLiteral("Server: web1")) << QString() << none
                                    << QStringList() << QStringList{QStringLiteral("read only")};
    // The name is left empty because it is what changes with the status; the object is found by
    // its label, and its name is then compared with the text.
    QTest::newRow("status text") << label << QString() << QStringLiteral("Status:")
                                 << QVariant(QStringLiteral("Online")) << QString() << none
                                 << QStringList() << QStringList();
    // Two spaces separate the two parts. This label is also pressed as a link to the control
    // panel, so it must offer "Press".
    const QString hostLine = QStringLiteral("Hostname: web1.example.net  IP Address: 192.0.2.10");
    QTest::newRow("host line") << label << hostLine << QString() << QVariant(hostLine)
                               << QStringLiteral("Go to your VPS control panel") << none << press
                               << QStringList();
    // The bar is expected at 0. A reading taken while it stands elsewhere is not yet a failure,
    // since the test reads again until its time is up.
    QTest::newRow("activity bar") << bar << QStringLiteral("Activity") << QString() << none
                                  << QString() << QVariant(0.0) << QStringList() << QStringList();
    // From simServer(): 17 of 50 GiB used leaves 33 free, and 17 / 50 is 34 %. The dots are
    // escaped because the description is a pattern; the same figures also give the "34%" of the
    // disk percentage row.
    QTest::newRow("disk space") << bar << QStringLiteral("Disk Space")
                                << QStringLiteral("Disk Space:") << none
                                << QStringLiteral("17\\.00 GB of 50\\.00 GB used / 33\\.00 GB free")
                                << QVariant(34.0) << QStringList() << QStringList();
    QTest::newRow("memory") << bar << QStringLiteral("Memory") << QStringLiteral("Memory:") << none
                            << QStringLiteral("1\\.00 GB of 2\\.00 GB used / 1\\.00 GB free")
                            << QVariant(50.0) << QStringList() << QStringList();
    QTest::newRow("bandwidth") << bar << QStringLiteral("Bandwidth") << QStringLiteral("Bandwidth:")
                               << none
                               << QStringLiteral(
                                      "250\\.00 GB of 1000\\.00 GB used / 750\\.00 GB free")
                               << QVariant(25.0) << QStringList() << QStringList();
    QTest::newRow("disk percentage") << label << QStringLiteral("34%") << QString() << none
                                     << QString() << none << QStringList() << QStringList();
    QTest::newRow("shown server's tile")
        << tab << QStringLiteral("web1") << QString() << none
        << QStringLiteral("Online since %1\\.").arg(time) << none << press
        << QStringList{QStringLiteral("selectable"), QStringLiteral("selected")};
    QTest::newRow("offline server's tile")
        << tab << DbName << QString() << none << QStringLiteral("Offline since %1\\.").arg(time)
        << none << press << QStringList{QStringLiteral("selectable")};
    // The reason is plain text placed inside a pattern, so it is escaped first. Its full length is
    // expected here, however little of it the window has room for.
    QTest::newRow("failing server's tile")
        << tab << QStringLiteral("mail3") << QString() << none
        << QStringLiteral("Panel error since %1\\. Last failure: 503 - %2\\.")
               .arg(time, QRegularExpression::escape(LongReason))
        << none << press << QStringList{QStringLiteral("selectable")};
    QTest::newRow("maker's link") << QStringLiteral("link") << QStringLiteral("By Quelvo")
                                  << QString() << QVariant(QStringLiteral("By Quelvo")) << QString()
                                  << none << press << QStringList();
    QTest::newRow("check version") << button << QStringLiteral("Check version") << QString() << none
                                   << QString() << none << press << QStringList();
    QTest::newRow("donation") << button << QStringLiteral("Donate") << QString() << none
                              << QString() << none << press << QStringList();
}

void ScreenReaderTest::treeSaysWhatTheWindowShows()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, labelledBy);
    QFETCH(QVariant, text);
    QFETCH(QString, description);
    QFETCH(QVariant, value);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, states);

    // What the control should say, or what it says instead.
    const auto mismatch = [&](const AccessibleNode &root) -> QString {
        // An empty name or label is not compared. The status row thus matches by label alone, the
        // tiles by name alone, and the disk space row needs both.
        const AccessibleNode *control = root.find([&](const AccessibleNode &node) {
            return node.role == role && (name.isEmpty() || node.name == name)
                   && (labelledBy.isEmpty()
                       || node.relations.value(QStringLiteral("labelled-by"))
                              == QStringList{labelledBy});
        });
        if (!control)
            return QStringLiteral("no %1 \"%2\"").arg(role, name + labelledBy);
        // Collects the outcome of the checks instead of stopping at the first, as describe()
        // reports the whole control anyway.
        bool right = true;
        // A screen reader says the name first: what the control shows, not a word for its kind.
        if (name.isEmpty() && text.isValid())
            right = right && control->name == text.toString();
        // Where no text is expected the optional must be unset; an object that offers an empty
        // text does not pass.
        right = right && (text.isValid() ? control->text == text.toString() : !control->text);
        // The pattern has to cover the whole description, so an empty pattern accepts nothing but
        // an empty description.
        right = right
                && QRegularExpression(QRegularExpression::anchoredPattern(description))
                       .match(control->description)
                       .hasMatch();
        // Compared only for rows that give a value. The bars count in percent, hence the range
        // from 0 to 100.
        if (value.isValid())
            right = right && control->value == value.toDouble() && control->minimum == 0.0
                    && control->maximum == 100.0;
        // Actions and states are lists of what must be there. Further ones are allowed, so a row
        // cannot demand that a state is absent.
        for (const QString &action : actions)
            right = right && control->actions.contains(action);
        for (const QString &state : states)
            right = right && control->states.contains(state);
        return right ? QString() : describe(*control);
    };
    // Read until it says so: screen readers hear of changes a moment after they happen.
    QString problem;
    (void)QTest::qWaitFor(
        [&] {
            // The latest mismatch stays in `problem`, so after a timeout the failure message tells
            // what the control said in the last reading.
            const std::optional<AccessibleNode> root = tree();
            problem = root ? mismatch(*root) : QStringLiteral("no tree");
            return problem.isEmpty();
        },
        TimeoutMs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void ScreenReaderTest::noNameOrDescriptionIsMarkup()
{
    const std::optional<AccessibleNode> root = tree();
    QVERIFY(root);
    // The tooltips are markup (so that text from outside shows as it is); what a screen reader
    // reads out never is.
    const QRegularExpression markup(QStringLiteral("<(p|br|b|qt)\\b|&(nbsp|amp|lt|gt);"));
    // The name in DbName passes although it holds "&" and an angle bracket: "&D" is none of the
    // listed entities and "db" none of the listed tags. Were it escaped for markup, its "&amp;"
    // would match. The pointers from all() stay valid because `root` outlives the loop.
    for (const AccessibleNode *node : root->all()) {
        QVERIFY2(!markup.match(node->name).hasMatch(), qPrintable(describe(*node)));
        QVERIFY2(!markup.match(node->description).hasMatch(), qPrintable(describe(*node)));
    }
    // The name with "&" and "<" reads as typed.
    QVERIFY(tile(*root, DbName));
}

void ScreenReaderTest::pressingATileShowsItsServer()
{
    QVERIFY(press(QStringLiteral("page tab"), DbName));
    // Its status, its name and its figures, from its last reply; its tile is the selected one.
    const QString hostLine = QStringLiteral("Hostname: db.example.net  IP Address: 192.0.2.10");
    // All conditions are asked of one and the same tree, so a moment in which only part of the
    // window has changed does not pass. The web1 tile must have lost its selection too.
    const std::optional<AccessibleNode> root = treeWhen([&](const AccessibleNode &node) {
        const AccessibleNode *db = tile(node, DbName);
        const AccessibleNode *web = tile(node, QStringLiteral("web1"));
        return statusTextOf(node) == QLatin1String("Offline")
               && withRoleAndName(node, QStringLiteral("label"),
                                  QStringLiteral("Server: ") + DbName)
               && withRoleAndName(node, QStringLiteral("label"), hostLine) && db
               && db->states.contains(QStringLiteral("selected")) && web
               && !web->states.contains(QStringLiteral("selected"));
    });
    QVERIFY2(root, qPrintable(QStringLiteral("the status reads \"%1\"").arg(statusTextOf(tree()))));
}

void ScreenReaderTest::aNewStateOfTheShownServerIsAnnouncedOnce()
{
    QVERIFY(treeWhen(
        [](const AccessibleNode &node) { return statusTextOf(node) == QLatin1String("Online"); }));
    // What the earlier tests changed has been told by the time two more polls have gone by.
    const int before = requestsOf(WebKey);
    // Lets late events of earlier tests arrive, so that the next call of heard() can take them
    // away and the counts below start from nothing.
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(WebKey) >= before + 2, TimeoutMs);
    (void)m_reader.heard();
    // Counts the two kinds of event by which a label tells of a new text: the text inserted and
    // the new name. One change to "Offline" therefore counts as 2, and a repeated announcement
    // would give more.
    const auto toldOfStatus = [](const QList<AtSpiReader::Heard> &heard, const QString &text) {
        int times = 0;
        for (const AtSpiReader::Heard &event : heard) {
            if (event.role == QLatin1String("label")
                && ((event.type == QLatin1String("object:text-changed:insert")
                     && event.data == text)
                    || (event.type == QLatin1String("object:property-change:accessible-name")
                        && event.name == text)))
                ++times;
        }
        return times;
    };

    // The shown server goes down.
    QVERIFY(m_sim.replaceServer(webServer(false)));
    QList<AtSpiReader::Heard> heard;
    // heard() hands over just what is new since its last call, so the events are added up across
    // the tries. One event is enough to go on, as the second of the pair may come with a later
    // call.
    QTRY_VERIFY_WITH_TIMEOUT(toldOfStatus(heard += m_reader.heard(), QStringLiteral("Offline")) > 0,
                             TimeoutMs);
    // It stays down for a few more polls: nothing more is said about the status.
    const int polls = requestsOf(WebKey);
    // Counted from after the announcement, so these are polls that bring the same state again.
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(WebKey) >= polls + 3, TimeoutMs);
    QVERIFY(treeWhen(
        [](const AccessibleNode &node) { return statusTextOf(node) == QLatin1String("Offline"); }));
    // Fetches the rest before the exact counts are compared: what remained of the pair, and
    // anything said during the further polls.
    heard += m_reader.heard();
    QCOMPARE(toldOfStatus(heard, QStringLiteral("Offline")), 2);  // its text and its name, once
    QCOMPARE(toldOfStatus(heard, QStringLiteral("Online")), 0);
    // Nor about the addresses, which stay what they were.
    for (const AtSpiReader::Heard &event : heard)
        QVERIFY2(event.name != QLatin1String("IP addresses"), qPrintable(event.type));

    // Another server's change is told by its own tile, not by the status text.
    QVERIFY(m_sim.replaceServer(dbServer(true)));
    // Empties just the local list. Events of the change just made are still with the reader, so
    // clearing after the replacement loses none of them.
    heard.clear();
    // The tile keeps its name when its state changes, so the change is looked for in its
    // description, which holds the state and the time.
    const auto toldOfTile = [&] {
        heard += m_reader.heard();
        for (const AtSpiReader::Heard &event : heard) {
            if (event.type == QLatin1String("object:property-change:accessible-description")
                && event.role == QLatin1String("page tab") && event.name == DbName)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(toldOfTile(), TimeoutMs);
    // web1 is still shown and offline, so an "Online" from a label here would mean that the status
    // text spoke for another server.
    QCOMPARE(toldOfStatus(heard, QStringLiteral("Online")), 0);

    // Back up, and told so.
    QVERIFY(m_sim.replaceServer(webServer(true)));
    // Cleared again so that only events fetched from here on can satisfy the wait.
    heard.clear();
    QTRY_VERIFY_WITH_TIMEOUT(toldOfStatus(heard += m_reader.heard(), QStringLiteral("Online")) > 0,
                             TimeoutMs);
}

void ScreenReaderTest::aStatusCutShortOnTheScreenIsReadWhole()
{
    QVERIFY(press(QStringLiteral("page tab"), QStringLiteral("mail3")));
    const QString whole = QStringLiteral("ERROR: 503 - ") + LongReason;
    // Read as a screen reader has it once it has heard of the change.
    std::optional<AccessibleNode> root = treeWhen([&](const AccessibleNode &node) {
        // The order of the two conditions matters: once the text equals `whole`, the status label
        // exists and statusText() cannot give null.
        return statusTextOf(node) == whole && statusText(node)->name == whole;
    });
    QVERIFY2(root, qPrintable(statusTextOf(tree())));
    const AccessibleNode *status = statusText(*root);
    QCOMPARE(status->name, whole);
    // On the screen it ends in "…" where its room ends: its first characters have a place
    // there, its last ones none.
    const QList<int> widths = m_reader.characterWidths(m_program.processId(), status->path);
    // One width per character: 13 for "ERROR: 503 - " and 121 for the reason make 134. This
    // comparison comes first because a failure leaves the function, and first() and last() need a
    // list that is not empty.
    QCOMPARE(widths.size(), whole.size());
    QVERIFY(widths.first() > 0);
    QCOMPARE(widths.last(), 0);
}

void ScreenReaderTest::linksAndDonatePressedOpenTheirPages_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    QTest::newRow("maker's link") << QStringLiteral("link") << QStringLiteral("By Quelvo")
                                  << MakerSite::productPageUrl().toString();
    QTest::newRow("donation") << QStringLiteral("push button") << QStringLiteral("Donate")
                              << MakerSite::donationPageUrl().toString();
    // The expected page is the simulator's own address, the one written to the servers file for
    // web1. It is known here because QtTest calls this function after initTestCase().
    QTest::newRow("host line") << QStringLiteral(
        "label") << QStringLiteral("Hostname: web1.example.net  IP Address: 192.0.2.10")
                               << QString::fromLatin1(m_sim.httpBase());
}

void ScreenReaderTest::linksAndDonatePressedOpenTheirPages()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, page);
    QFile opened(m_browser.filePath(QStringLiteral("browser.opened")));
    // The script appends, so the lines of an earlier row have to go before the press; otherwise
    // they would satisfy the wait and spoil the comparison.
    opened.remove();
    QVERIFY(press(role, name));
    // The shell creates the file before printf writes to it, so its existence alone does not yet
    // mean that the page is in it.
    QTRY_VERIFY_WITH_TIMEOUT(opened.exists(), TimeoutMs);
    // The file is opened and read anew on each try. The whole content must be the page and one
    // line break, so a page opened twice fails as well as a wrong one.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QFile file(opened.fileName());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        }(),
        page + QLatin1Char('\n'), TimeoutMs);
}

// The test process opens no window and needs no display of its own, so it runs without a GUI
// application object; the display is started in initTestCase() for the program.
QTEST_GUILESS_MAIN(ScreenReaderTest)
#include "tst_screen_reader.moc"
