#pragma once

#include "core/ServerKey.h"
#include "core/ServerState.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryRecording.h"
#include "gui/history/HistoryWindow.h"
#include "storage/history/RecentUptime.h"
#include "storage/history/ServerIdentity.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class HistoryStore;
class TQuelvoVM;
class TServerList;
struct HistoryProblem;
class QWidget;

// Brings the history into the program: opens history.sqlite when told (once the window has
// been painted), records every server's state changes and polls, opens the History window (a
// double-click on a tile, Ctrl+H, or showHistoryFor) and gives the tiles their uptime line.
//
// The history never stands in the way of monitoring: when its file cannot be used the user is
// told once and the program goes on without it. It never touches Servers.xml.
class HistoryWiring : public QObject {
    Q_OBJECT
public:
    using ShownServer = std::function<TQuelvoVM *()>;

    // window: the main window, which shows the server shownServer() names. handOver as the
    // recorder takes it (a benchmark times the hand-overs itself).
    HistoryWiring(QWidget &window, QString dataFolder, ShownServer shownServer,
                  HistoryRecorder::HandOver handOver = HistoryRecorder::HandOver::EverySecond);
    // Every server still known becomes unknown now, and what was gathered is written.
    ~HistoryWiring() override;

    // Where libsqlite3 is loaded late, this loads it before the file is first opened: it
    // returns empty text when the library is there, else what the user is told (once). The
    // program then goes on without history.
    using LibraryLoader = std::function<QString()>;
    static void setLibraryLoader(LibraryLoader loader);

    // The list whose servers are recorded; set once it exists, before its entries are read.
    void watch(TServerList *list);
    // Opens the file; what happened before is recorded then. The main window calls it once it
    // has been painted, so that opening the file never delays the first sight of the window.
    void open();

    // The usage thresholds in force for a server, drawn on its charts; none without it.
    using ThresholdsOf = std::function<UsageThresholds(const TQuelvoVM *)>;
    void setUsageThresholds(ThresholdsOf thresholdsOf) { m_thresholdsOf = std::move(thresholdsOf); }
    // The thresholds changed: an open History window draws the new ones.
    void thresholdsChanged();
    // The key that keys the servers' identities in the history: derived from this user's key
    // file (made when there is none yet), so that a copy of the data folder alone gives no way
    // to test guessed API keys. Empty when it cannot be had; whyNot then says why.
    static QByteArray accountKey(QString *whyNot = nullptr);

    // Opens the History window on this server (on the first one when null).
    void showHistoryFor(TQuelvoVM *entry);
    // "uptime 24 h: 99.93 %" for the tile's tooltip; empty while there is no history.
    QString uptimeLine(const TQuelvoVM *entry);

    HistoryStore *store() const { return m_recording.store(); }
    HistoryRecorder *recorder() const { return m_recording.recorder(); }
    HistoryWindow *historyWindow() const { return m_window; }

signals:
    void opened(bool ok);  // the file was opened (or could not be)

private:
    void tell(const HistoryProblem &problem);
    ThresholdsOf m_thresholdsOf;

    QWidget &m_mainWindow;
    QString m_libraryProblem;  // why there is no history at all, when libsqlite3 is missing
    ShownServer m_shownServer;
    HistoryRecording m_recording;
    QPointer<HistoryWindow> m_window;
    bool m_windowOutdated = false;
};
