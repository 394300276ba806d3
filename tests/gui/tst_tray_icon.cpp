#include "gui/desktop/DesktopNotifier.h"
#include "gui/desktop/MonitorTrayIcon.h"

#include "tests/support/PrivateDesktop.h"
#include "tests/support/TrayHost.h"
#include "tests/support/XDriver.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolTip>

// The tray icon in a real system tray: a private X server (Xvfb) with the tray host trayer,
// the program's own connection to that server, and a private session bus without a
// notification service. The icon is looked at and clicked from outside, as the user would.

namespace {

constexpr int TrayTimeoutMs = 20000;

TrayServer server(const QString &name, ServerStatus status)
{
    return {{name, status, true}, std::nullopt, {}};
}

// The window Qt draws the tray icon in; the tray host embeds it.
QWidget *iconWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys"))
            return widget;
    return nullptr;
}

int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

QWidget *visibleTopLevel(const char *className)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits(className) && widget->isVisible())
            return widget;
    return nullptr;
}

}  // namespace

class TrayIconTest : public QObject {
    Q_OBJECT
public:
    TrayIconTest(const QProcessEnvironment &display) : m_display(display), m_x(display) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void iconIsEmbeddedInTheTray();
    void iconColourFollowsTheState_data();
    void iconColourFollowsTheState();
    void iconIsSquareAndSharpInTheRoomTheTrayGives();
    void clickingTheIconAsksToShowOrHideTheWindow();
    void toolTipListsTheServersAsPlainText();
    void withoutANotificationServiceTheBalloonTells();

private:
    quint64 parentOf(quint64 window) const;
    bool isEmbedded(quint64 window) const;

    QProcessEnvironment m_display;
    XDriver m_x;
    TrayHost m_host;
    quint64 m_root = 0;  // the screen's root window
    std::unique_ptr<MonitorTrayIcon> m_tray;
};

quint64 TrayIconTest::parentOf(quint64 window) const
{
    const ToolResult result = runTool(
        QStringLiteral("xwininfo"),
        {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window)}, m_display);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-fA-F]+)"))
            .match(QString::fromUtf8(result.output));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

void TrayIconTest::initTestCase()
{
    const QStringList missing = XDriver::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    const ToolResult root = runTool(QStringLiteral("xwininfo"),
                                    {QStringLiteral("-root"), QStringLiteral("-int")}, m_display);
    const QRegularExpressionMatch rootId = QRegularExpression(QStringLiteral("Window id: (\\d+)"))
                                               .match(QString::fromUtf8(root.output));
    QVERIFY(rootId.hasMatch());
    m_root = rootId.captured(1).toULongLong();
    // The program starts before the desktop's tray: there is none yet, and it can tell. The
    // icon is shown all the same and goes into the tray when one appears.
    QVERIFY(!MonitorTrayIcon::trayAvailable());
    m_tray = std::make_unique<MonitorTrayIcon>();
    m_tray->setServers({server(QStringLiteral("web1"), ServerStatus::Online)});
    m_tray->show();
    QString error;
    QVERIFY2(m_host.start(m_display, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(MonitorTrayIcon::trayAvailable(), TrayTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(iconWindow() && iconWindow()->isVisible(), TrayTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_tray->trayIcon()->geometry().isEmpty(), TrayTimeoutMs);
    // Ready once the tray host has taken the icon in.
    QTRY_VERIFY_WITH_TIMEOUT(isEmbedded(iconWindow()->winId()), TrayTimeoutMs);
}

void TrayIconTest::cleanupTestCase()
{
    m_tray.reset();
    m_host.stop();
}

bool TrayIconTest::isEmbedded(quint64 window) const
{
    // Embedded: the tray host's window is its parent, not the screen's root.
    const quint64 parent = parentOf(window);
    return parent != 0 && parent != m_root;
}

void TrayIconTest::iconIsEmbeddedInTheTray()
{
    QVERIFY(isEmbedded(iconWindow()->winId()));
    QVERIFY(m_host.isRunning());
    const QRect geometry = m_tray->trayIcon()->geometry();
    QVERIFY(geometry.width() >= 16 && geometry.height() >= 16);
}

void TrayIconTest::iconColourFollowsTheState_data()
{
    QTest::addColumn<QList<TrayServer>>("servers");
    QTest::addColumn<QColor>("colour");
    using S = ServerStatus;
    QTest::newRow("offline") << QList{server(QStringLiteral("web1"), S::Offline)}
                             << QColor(255, 0, 0);
    QTest::newRow("online") << QList{server(QStringLiteral("web1"), S::Online)}
                            << QColor(0, 128, 0);
    QTest::newRow("panel error") << QList{server(QStringLiteral("web1"), S::Online),
                                          server(QStringLiteral("web2"), S::PanelError)}
                                 << QColor(255, 176, 0);
    QTest::newRow("nothing monitored") << QList<TrayServer>{} << QColor(128, 128, 128);
}

void TrayIconTest::iconColourFollowsTheState()
{
    QFETCH(QList<TrayServer>, servers);
    QFETCH(QColor, colour);
    m_tray->setServers(servers);
    const quint64 icon = iconWindow()->winId();
    // The picture on the X server itself, below the server drawing inside the round body.
    QColor seen;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            const QImage image = m_x.grab(icon);
            if (image.isNull())
                return false;
            seen = image.pixelColor(stateColourPoint(image.size()));
            return distance(seen, colour) < 12;
        }(),
        qPrintable(seen.name()), TrayTimeoutMs);
}

void TrayIconTest::iconIsSquareAndSharpInTheRoomTheTrayGives()
{
    m_tray->setServers({server(QStringLiteral("web1"), ServerStatus::Offline)});
    const quint64 window = iconWindow()->winId();
    const QColor red(255, 0, 0);
    // The tray host's room for the icon, in the screen's own pixels: as tall as the panel
    // allows, as wide as Qt asked for; at a scale factor of 2 twice as wide as it is tall.
    QImage shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            shown = m_x.grab(window);
            return !shown.isNull()
                   && distance(shown.pixelColor(stateColourPoint(shown.size())), red) < 12;
        }(),
        TrayTimeoutMs);
    const int side = qMin(shown.width(), shown.height());
    QVERIFY2(side >= 16,
             qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));

    // The round body, told from the background around it by its colour: as wide as it is
    // high, and as big as the room lets it be.
    const QColor background = shown.pixelColor(0, 0);
    QRect body;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (distance(shown.pixelColor(x, y), background) > 60)
                body |= QRect(x, y, 1, 1);
    const QString seen = QStringLiteral("body %1x%2 in %3x%4")
                             .arg(body.width())
                             .arg(body.height())
                             .arg(shown.width())
                             .arg(shown.height());
    QVERIFY2(qAbs(body.width() - body.height()) <= 1, qPrintable(seen));
    QVERIFY2(body.height() >= side * 7 / 8, qPrintable(seen));

    // Sharp: where the picture drawn at exactly that many pixels is opaque, the screen shows
    // it pixel for pixel, which no picture drawn smaller and enlarged does.
    const QImage picture = m_tray->trayIcon()
                               ->icon()
                               .pixmap(QSize(side, side), 1.0)
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(picture.size(), QSize(side, side));
    double best = 1e9;
    for (int dy = 0; dy + side <= shown.height(); ++dy) {
        for (int dx = 0; dx + side <= shown.width(); ++dx) {
            qint64 difference = 0;
            int opaque = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QColor drawn = picture.pixelColor(x, y);
                    if (drawn.alpha() < 255)
                        continue;
                    difference += distance(drawn, shown.pixelColor(dx + x, dy + y));
                    ++opaque;
                }
            }
            if (opaque > 0)
                best = qMin(best, double(difference) / opaque);
        }
    }
    QVERIFY2(best < 6, qPrintable(seen + QStringLiteral(", mean difference %1").arg(best)));
}

void TrayIconTest::clickingTheIconAsksToShowOrHideTheWindow()
{
    QSignalSpy toggle(m_tray.get(), &MonitorTrayIcon::toggleWindowRequested);
    const QWidget *icon = iconWindow();
    QVERIFY(m_x.click(icon->winId(), QPoint(icon->width() / 2, icon->height() / 2)));
    QVERIFY(toggle.wait(TrayTimeoutMs));
    QCOMPARE(toggle.count(), 1);
}

void TrayIconTest::toolTipListsTheServersAsPlainText()
{
    m_tray->setServers({server(QStringLiteral("<b>web1</b>"), ServerStatus::Offline),
                        server(QStringLiteral("db"), ServerStatus::Online)});
    const QWidget *icon = iconWindow();
    // The pointer comes from elsewhere on the screen and moves over the icon, as a user's
    // would (a pointer that only lands where it last was is no move to Qt).
    QList<QStringList> moves{
        {QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("500")}};
    for (const int dx : {-3, 3})
        moves.append({QStringLiteral("mousemove"), QStringLiteral("--window"),
                      QString::number(icon->winId()), QString::number(icon->width() / 2 + dx),
                      QString::number(icon->height() / 2)});
    for (const QStringList &move : std::as_const(moves)) {
        const ToolResult moved = runTool(QStringLiteral("xdotool"), move, m_display);
        QVERIFY(moved.finished && moved.exitCode == 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel("QTipLabel"), TrayTimeoutMs);
    auto *tip = qobject_cast<QLabel *>(visibleTopLevel("QTipLabel"));
    QVERIFY(tip);
    QCOMPARE(tip->text(), QStringLiteral("My Quelvo VM\n<b>web1</b>: Offline\ndb: Online"));
    // Taken as plain text: the name shows with its angle brackets.
    QVERIFY(!Qt::mightBeRichText(tip->text()));
    QToolTip::hideText();
}

void TrayIconTest::withoutANotificationServiceTheBalloonTells()
{
    DesktopNotifier notifier;
    notifier.setTray(m_tray->trayIcon());
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    Notice notice;
    notice.summary = QStringLiteral("<i>web1</i> is offline");
    notice.body = QStringLiteral("500 - <b>boom</b>\nDown since 10:00:00");
    notifier.send(notice);
    QVERIFY(delivered.wait(TrayTimeoutMs));
    QCOMPARE(delivered.at(0).at(1).value<DesktopNotifier::Route>(),
             DesktopNotifier::Route::TrayBalloon);
    QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel("QBalloonTip"), TrayTimeoutMs);
    // The balloon shows both texts as they are, markup-like parts included.
    QStringList shown;
    for (const QLabel *label : visibleTopLevel("QBalloonTip")->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        const bool plain =
            label->textFormat() == Qt::PlainText
            || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
        QVERIFY2(plain, qPrintable(label->text()));
        shown << label->text();
    }
    QVERIFY2(shown.contains(notice.summary), qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY2(shown.contains(notice.body), qPrintable(shown.join(QLatin1Char('|'))));
}

int main(int argc, char **argv)
{
    PrivateDesktop desktop;
    QString error;
    if (!desktop.start(&error)) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TrayIconTest test(desktop.environment());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_icon.moc"
