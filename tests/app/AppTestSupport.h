#pragma once

#include "gui/widgets/Dialogs.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

class PreferencesWindow;
class TQuelVM;
class TQuelvoVM;
class TXiPanel;

// A server's tile in the main window's tile strip; null while no strip shows that entry.
TXiPanel *tileOf(const TQuelvoVM *entry);

// Answers the program's boxes the way a user would, in order, and remembers what was asked.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    void answerNext(bool accepted, const QString &text = {});
    QList<Dialogs::Request> asked;  // their boxes are gone once answered
    QStringList texts() const;
    // Sees each box as the user would get it, before it is answered.
    std::function<void(const Dialogs::Request &)> inspect;

private:
    std::deque<Dialogs::Answer> m_answers;
};

// Catches the addresses the program hands to the desktop instead of opening a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url);
};

// A data folder of its own for one test, with an optional "Servers.xml".
class AppFolder {
public:
    AppFolder();
    void writeServers(const QList<QByteArray> &vmBlocks);  // each block: the lines inside <VM>
    // The lines of one server, as serverLines() makes them.
    static QByteArray vm(const QByteArray &name, const QByteArray &host, const QByteArray &key,
                         const QByteArray &hash, bool monitored, int interval);
    QString path() const;

private:
    QTemporaryDir m_dir;
};

class QWidget;
// Calls `action` with the next modal window as soon as one is shown (the settings window opens
// modally and blocks the caller until it is closed).
void onNextModal(std::function<void(QWidget *)> action);

// Opens the Preferences window with Ctrl+, on the main window, as the user does, and hands it
// to `use` while it is open (it is closed after, if `use` left it open); false when it did not
// open.
bool withPreferences(TQuelVM &window, const std::function<void(PreferencesWindow &)> &use);
