/*
 * Stands in for the user and the desktop in tests of the program's windows. DialogScript and
 * UrlCatcher install process-wide handlers when constructed and take them out when destroyed, so
 * each has to live as long as the boxes or addresses it should catch. AppFolder points the global
 * AppDataDir at a temporary folder, which has to happen before the program is created. Modal
 * windows block their caller, so onNextModal() is called first and acts from inside the event loop
 * the window runs.
 */
#include "tests/app/AppTestSupport.h"

#include "gui/desktop/PreferencesWindow.h"
#include "gui/windows/MainWindow.h"
#include "gui/windows/TileStrip.h"

#include "app/AppData.h"
#include "tests/support/ServersFileText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

DialogScript::DialogScript()
{
    // The handler captures this, so it must not outlive the script; the destructor takes it out.
    Dialogs::setHandler([this](const Dialogs::Request &request) {
        if (inspect)
            inspect(request);
        asked.append(request);
        // The copy outlives the box, so its pointer is cleared; only inspect sees the request with
        // the box still there.
        asked.last().dialog = nullptr;
        // With no answer queued, a box is accepted with empty text, so tests queue only the
        // answers that matter.
        if (m_answers.empty())
            return Dialogs::Answer{true, {}};
        Dialogs::Answer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

DialogScript::~DialogScript()
{
    Dialogs::setHandler({});
}

void DialogScript::answerNext(bool accepted, const QString &text)
{
    m_answers.push_back({accepted, text});
}

QStringList DialogScript::texts() const
{
    QStringList result;
    for (const Dialogs::Request &request : asked)
        result.append(request.text);
    return result;
}

UrlCatcher::UrlCatcher()
{
    for (const QString &scheme :
         {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")})
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    for (const QString &scheme :
         {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")})
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlCatcher::open(const QUrl &url)
{
    opened.append(url);
}

AppFolder::AppFolder()
{
    QStandardPaths::setTestModeEnabled(true);
    // The slash at the end is needed: file names are appended to AppDataDir directly.
    AppDataDir = m_dir.path() + QStringLiteral("/MyQuelvoVM/");
    QDir().mkpath(AppDataDir);
}

QString AppFolder::path() const
{
    return AppDataDir;
}

QByteArray AppFolder::vm(const QByteArray &name, const QByteArray &host, const QByteArray &key,
                         const QByteArray &hash, bool monitored, int interval)
{
    return serverLines(name, host, key, hash, monitored, interval);
}

void AppFolder::writeServers(const QList<QByteArray> &vmBlocks)
{
    const QByteArray text = serversFileText(vmBlocks, "test");
    QFile file(AppDataDir + QStringLiteral("Servers.xml"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

void onNextModal(std::function<void(QWidget *)> action)
{
    auto *watch = new QTimer;
    watch->setInterval(10);
    // Polls every 10 ms, also inside the modal window's own event loop. The timer stops before the
    // action runs, because the action may process events and would otherwise be called again for
    // the same window. Deletion is deferred because the timer is still emitting.
    QObject::connect(watch, &QTimer::timeout, [watch, action] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            watch->stop();
            watch->deleteLater();
            action(modal);
        }
    });
    watch->start();
}

bool withPreferences(TQuelVM &window, const std::function<void(PreferencesWindow &)> &use)
{
    bool opened = false;
    onNextModal([&](QWidget *modal) {
        auto *preferences = qobject_cast<PreferencesWindow *>(modal);
        if (preferences == nullptr) {
            // Another modal window is closed, since leaving it open would keep the key press below
            // from returning.
            modal->close();
            return;
        }
        opened = true;
        use(*preferences);
        if (preferences->isVisible())
            preferences->reject();
    });
    // The window's own key, as the user presses it, with the window active again.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    // Returns only after the modal window has closed, so opened is already set by then.
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    return opened;
}

TXiPanel *tileOf(const TQuelvoVM *entry)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *strip = qobject_cast<TileStrip *>(widget)) {
            // A strip without this entry gives null, and the search goes on to the next strip.
            if (TXiPanel *tile = strip->tileOf(entry))
                return tile;
        }
    }
    return nullptr;
}
