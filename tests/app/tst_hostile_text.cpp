// Text that comes from outside (a panel's reply, its status line, the maker's site, the
// settings file) is shown exactly as it stands: never read as markup, never a link, never a
// picture that makes the program open a file.

#include "app/Application.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/windows/MainWindow.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MakerSiteStandIn.h"
#include "tools/panel-sim/PanelSim.h"
#include "gui/widgets/PlainToolTip.h"
#include "gui/widgets/TFlatEdit.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TXiPanel.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Where a text from outside enters and where it is shown.
enum class Path {
    CDataHostName,  // reply item in CDATA -> host line and address line
    CDataMessage,   // reply item in CDATA -> status text of a panel error
    RawMessage,     // reply item as it stands -> status text of a panel error
    ReasonPhrase,   // status line of a failed poll -> status text
    ServerName,     // Servers.xml -> "Server:" caption and tile
    VersionBody,    // maker's site reply body -> error box of the version check
    VersionReason,  // maker's site status line -> error box of the version check
};

// A small picture that a label reading markup would load.
const QTemporaryDir &pictureFolder()
{
    static QTemporaryDir folder;
    return folder;
}

QString picturePath()
{
    return pictureFolder().filePath(QStringLiteral("dot.png"));
}

// Reports whether a file was opened or read while it watched.
class FileOpenWatch {
public:
    explicit FileOpenWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch =
                inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileOpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }
    bool touched() const
    {
        char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// A label shows the text as plain text and offers nothing to follow: clicks all along it
// activate no link and open no address.
void verifyPlainLabel(QLabel *label, const QString &expected)
{
    QCOMPARE(label->text(), expected);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->openExternalLinks());
    UrlCatcher urls;
    QSignalSpy links(label, &QLabel::linkActivated);
    for (int x = 1; x < label->width(); x += 4)
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, label->height() / 2));
    QCOMPARE(links.count(), 0);
    for (const QUrl &url : std::as_const(urls.opened))
        QVERIFY2(url.scheme() == QLatin1String("http"), qPrintable(url.toString()));
}

// A label with a line that may be longer than its room: it shows as much of the text as fits
// (cut with "…"), the tooltip tells the whole text when it was cut; all of it plain.
void verifyPlainCutLabel(QLabel *label, const QString &expected, const QString &hint = {})
{
    const QString shown = label->text();
    verifyPlainLabel(label, shown);
    if (shown == expected) {
        QCOMPARE(label->toolTip(), hint);
    } else {
        QVERIFY2(shown.endsWith(QChar(0x2026)) && expected.startsWith(shown.chopped(1)),
                 qPrintable(shown));
        QCOMPARE(label->toolTip(),
                 plainToolTip(hint.isEmpty() ? expected : hint + QLatin1Char('\n') + expected));
    }
}

// The status line: the whole text kept, the label showing what fits of it.
void verifyPlainStatus(const TQuelVM &window, const QString &expected)
{
    QCOMPARE(window.statusText(), expected);
    verifyPlainCutLabel(window.Label13, expected);
}

void verifyPlainBox(const Dialogs::Request &request, const QString &expected)
{
    QVERIFY(request.dialog);
    QCOMPARE(request.text, expected);
    auto *box = qobject_cast<QMessageBox *>(request.dialog);
    QVERIFY(box);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    bool shown = false;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() != expected)
            continue;
        shown = true;
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        QCOMPARE(label->textInteractionFlags()
                     & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard),
                 Qt::TextInteractionFlags());
    }
    QVERIFY(shown);
    // Laid out and drawn as the user would see it.
    box->adjustSize();
    box->grab();
}

}  // namespace

class HostileTextTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsOutsideTextLiterally_data();
    void showsOutsideTextLiterally();

private:
    void pollOnce(const SimFault &fault, const QString &statusPrefix);
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<PanelSim> m_sim;
    std::unique_ptr<Application> m_program;
    TQuelVM *m_window = nullptr;
};

void HostileTextTest::initTestCase()
{
    QVERIFY(pictureFolder().isValid());
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QVERIFY(dot.save(picturePath()));
    // The watch must see an open, or its silence later on proves nothing.
    FileOpenWatch watch(picturePath());
    QVERIFY(watch.isWatching());
    QFile file(picturePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    file.readAll();
    QVERIFY(watch.touched());
}

void HostileTextTest::init()
{
    m_folder = std::make_unique<AppFolder>();
}

void HostileTextTest::cleanup()
{
    m_program.reset();
    m_window = nullptr;
    m_sim.reset();
    m_folder.reset();
}

void HostileTextTest::showsOutsideTextLiterally_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<QString>("sample");

    const QList<std::pair<const char *, QString>> samples = {
        {"bold", QStringLiteral("<b>PAY NOW</b>")},
        {"link", QStringLiteral("<a href=\"file:///etc/passwd\">open me</a>")},
        {"picture", QStringLiteral("<img src=\"%1\">").arg(picturePath())},
        // Read as markup, an escaped tag comes out as a tag; shown as it is, it does not.
        {"escaped tag", QStringLiteral("&lt;b&gt;PAY&lt;/b&gt;")},
    };
    const QList<std::pair<const char *, Path>> paths = {
        {"CDATA host name", Path::CDataHostName},
        {"CDATA message", Path::CDataMessage},
        {"raw message", Path::RawMessage},
        {"reason phrase", Path::ReasonPhrase},
        {"server name", Path::ServerName},
        {"version reply body", Path::VersionBody},
        {"version reason phrase", Path::VersionReason},
    };
    for (const auto &[sampleName, sample] : samples) {
        for (const auto &[pathName, path] : paths) {
            // A reply item outside CDATA ends at its first "<"; only text without one gets
            // through it whole.
            if (path == Path::RawMessage && sample.contains(QLatin1Char('<')))
                continue;
            QTest::addRow("%s / %s", sampleName, pathName) << int(path) << sample;
        }
    }
}

void HostileTextTest::pollOnce(const SimFault &fault, const QString &statusPrefix)
{
    m_sim = std::make_unique<PanelSim>();
    SimServer server;
    server.key = "vm1";
    server.hash = "vm1-hash";
    m_sim->addServer(server);
    m_sim->setFault("vm1", fault);
    QVERIFY(m_sim->listenHttp());
    m_folder->writeServers({AppFolder::vm("vm1", m_sim->httpBase(), "vm1", "vm1-hash", true, 60)});
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
    QTest::mouseClick(m_window->bStartMonitor, Qt::LeftButton);
    QTRY_VERIFY2(m_window->statusText().startsWith(statusPrefix),
                 qPrintable(m_window->statusText()));
}

void HostileTextTest::showsOutsideTextLiterally()
{
    QFETCH(int, path);
    QFETCH(QString, sample);
    const QByteArray bytes = sample.toUtf8();
    FileOpenWatch picture(picturePath());
    QVERIFY(picture.isWatching());

    switch (Path(path)) {
    case Path::CDataHostName: {
        SimFault reply;
        reply.kind = SimFault::Kind::Body;
        reply.body = "<status>success</status><vmstat>online</vmstat><hostname><![CDATA[" + bytes
                     + "]]></hostname><ipaddress>192.0.2.1</ipaddress><ipaddr><![CDATA[" + bytes
                     + "]]></ipaddr>";
        pollOnce(reply, QStringLiteral("Online"));
        verifyPlainCutLabel(m_window->Label1,
                            QStringLiteral("Hostname: ") + sample
                                + QStringLiteral("  IP Address: 192.0.2.1"),
                            QStringLiteral("Go to your VPS control panel"));
        QCOMPARE(m_window->FlatEdit1->text(),
                 QStringLiteral("IPs: ") + sample + QStringLiteral("\r\n"));
        break;
    }
    case Path::CDataMessage:
    case Path::RawMessage: {
        SimFault reply;
        reply.kind = SimFault::Kind::Body;
        reply.body = Path(path) == Path::CDataMessage
                         ? "<status>error</status><statusmsg><![CDATA[" + bytes + "]]></statusmsg>"
                         : "<status>error</status><statusmsg>" + bytes + "</statusmsg>";
        pollOnce(reply, QStringLiteral("ERROR: "));
        verifyPlainStatus(*m_window, QStringLiteral("ERROR: error - ") + sample);
        break;
    }
    case Path::ReasonPhrase: {
        SimFault failure;
        failure.kind = SimFault::Kind::Status;
        failure.status = 503;
        failure.reason = bytes;
        failure.reasonSet = true;
        pollOnce(failure, QStringLiteral("ERROR: "));
        verifyPlainStatus(*m_window, QStringLiteral("ERROR: 503 - ") + sample);
        break;
    }
    case Path::ServerName: {
        m_folder->writeServers(
            {AppFolder::vm(bytes, "http://127.0.0.1:9/", "k", "h", true, 30),
             AppFolder::vm("second", "http://127.0.0.1:9/", "k", "h", true, 30)});
        m_program = std::make_unique<Application>();
        m_window = &m_program->window();
        m_window->show();
        verifyPlainCutLabel(m_window->Label2, QStringLiteral("Server: ") + sample);
        TXiPanel *tile = tileOf(ServerList->at(0));
        QCOMPARE(tile->caption(), sample);
        break;
    }
    case Path::VersionBody:
    case Path::VersionReason: {
        m_folder->writeServers({});
        m_program = std::make_unique<Application>();
        m_window = &m_program->window();
        m_window->show();
        MakerSiteStandIn site;
        QVERIFY2(site.isListening(), qPrintable(site.error()));
        QString expected;
        if (Path(path) == Path::VersionBody) {
            site.body = bytes;
            expected = QStringLiteral("Error checking for new version: '") + sample
                       + QStringLiteral("' is not a valid integer value/OK");
        } else {
            site.status = 503;
            site.reason = bytes;
            site.body = "6";
            expected = QStringLiteral("Error checking for new version: The site answered with "
                                      "HTTP status 503/")
                       + sample;
        }
        DialogScript dialogs;
        int inspected = 0;
        dialogs.inspect = [&](const Dialogs::Request &request) {
            verifyPlainBox(request, expected);
            ++inspected;
        };
        UrlCatcher urls;
        QTest::mouseClick(m_window->rkGlassButton1, Qt::LeftButton);
        QTRY_COMPARE(dialogs.texts(), QStringList{expected});
        QCOMPARE(inspected, 1);
        QVERIFY(urls.opened.isEmpty());
        break;
    }
    }

    // Everything on the screen drawn once more, as the user would see it.
    m_window->grab();
    QVERIFY2(!picture.touched(), "a picture named in the text was opened");
}

QTEST_MAIN(HostileTextTest)
#include "tst_hostile_text.moc"
