// Renders the History window offscreen on a year of made-up history and saves it as a picture
// (the README's docs/history.png). Usage: history_screenshot <file.png> [24h|7d|30d|1y]

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/HistoryWindow.h"
#include "tests/support/HistoryFiller.h"
#include "tests/support/HistoryAccountKey.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_screenshot <file.png> [24h|7d|30d|1y]\n");
        return 2;
    }
    const QByteArray rangeName = argc > 2 ? QByteArray(argv[2]) : QByteArray("7d");
    HistoryRange range = HistoryRange::Week;
    for (const HistoryRangeInfo &info : historyRanges()) {
        // Spaces are taken out of the caption before the comparison, so a range can be given as
        // one word; a name that matches no caption leaves the week.
        if (info.caption.toLatin1().replace(' ', "") == rangeName)
            range = info.range;
    }
    QTemporaryDir folder;
    HistoryStore store;
    if (!store.open(folder.path(), TestAccountKey))
        return 1;
    // HistoryFiller writes to the file in this same folder below, so the store's own writing is
    // waited for first.
    store.waitUntilWritten();
    const ServerIdentity web1 = store.identityOf("https://panel.example.net/", "web1");
    const ServerIdentity db1 = store.identityOf("https://panel.example.net/", "db1");
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    {
        // The inner scope ends the filler after its commit, before the window is made on the
        // store.
        HistoryFiller fill(HistoryFile::pathIn(folder.path()));
        fill.addYearOfHistory(fill.addServer(web1, QStringLiteral("web1"), nowMs), nowMs, 11);
        fill.addYearOfHistory(fill.addServer(db1, QStringLiteral("db1"), nowMs), nowMs, 5);
        fill.commit();
    }
    HistoryWindow window(store, {{web1, QStringLiteral("web1")}, {db1, QStringLiteral("db1")}},
                         web1);
    window.setRange(range);
    window.show();
    // Lets the events queued by show() run before the picture is taken.
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "history_screenshot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
