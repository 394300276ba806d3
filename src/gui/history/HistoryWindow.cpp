/*
 * Shows one server's stored history over a chosen range and keeps it up to date. The selected
 * combo box item holds the server's digest and m_range the range; refresh reads the store for both
 * into m_view, and apply fills every widget from it. Clicks, the timer and the store's signals all
 * end in refresh, and the CSV export writes the same m_view. fillServers rebuilds the server list
 * with signals blocked, so a refresh has to follow it.
 */
#include "gui/history/HistoryWindow.h"

#include "storage/history/HistoryCsv.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/StateLegend.h"
#include "gui/history/StateTimeline.h"
#include "gui/history/UsageChart.h"
#include "gui/widgets/Dialogs.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The shown range moves along with the clock, and new minute rows show, once a minute.
constexpr int RefreshIntervalMs = 60 * 1000;
// Only the wish: sizeOnScreen shrinks it to the screen's free room.
constexpr QSize PreferredSize(860, 720);
// Room left on the screen for the window manager's title bar and borders.
constexpr QSize FrameReserve(16, 48);
// fillServers appends this and currentName cuts it off again, so both must use the same text.
constexpr char DeletedSuffix[] = " (deleted)";

// Gives local time, though the milliseconds count from the UTC epoch.
QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Without the fixed format a label would guess from its text whether to read it as rich text.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The two member pointers pick which figure and which quota to read, so one loop serves the disk,
// memory and bandwidth charts.
QList<UsageChart::Point> pointsOf(const HistoryView &view, FigureSpan RollupRow::*figure,
                                  quint64 QuotaChange::*quota)
{
    QList<UsageChart::Point> points;
    const qint64 length = periodMs(view.resolution);
    for (const RollupRow &row : view.rows) {
        // A period without figures gives no point at all, rather than one that reads as zero
        // usage.
        if (row.figured() == 0)
            continue;
        const qint64 startMs = periodStartMs(row.period, view.resolution);
        const FigureSpan &span = row.*figure;
        // The quota is looked up at the period's last minute. For an hour row starting at 10:00
        // the last millisecond is 10:59:59.999, so minute 10:59 is asked; without the -1 it would
        // be 11:00, which belongs to the next row.
        const QuotaChange q =
            quotaAt(view.quotas, periodOf(startMs + length - 1, Resolution::Minute));
        // The usage figures are multiplied by 1024 but the quota is not, which brings both to one
        // unit. The double factor keeps the product out of integer arithmetic.
        points.append({startMs, length, double(span.min()) * 1024.0, double(span.avg) * 1024.0,
                       double(span.max()) * 1024.0, double(q.*quota)});
    }
    return points;
}

// A file name made of the server's name, without anything a file system would refuse.
QString safeFileName(const QString &name)
{
    QString safe;
    // Replaces rather than drops what is not allowed: "web/1: a" becomes "web_1_ a". A name of
    // spaces alone is empty after trimming and gives "server".
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') ? c : QChar(u'_');
    safe = safe.trimmed();
    return safe.isEmpty() ? QStringLiteral("server") : safe;
}

// Shows the two largest units and cuts the rest off without rounding: 93784 s is 1 d 2 h 3 min 4 s
// and reads "1 d 2 h", 7500 s reads "2 h 05 min", and 1999 ms reads "1 s".
QString lengthText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    if (days > 0)
        return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
    if (minutes > 0)
        return QStringLiteral("%1 min %2 s")
            .arg(minutes)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 s").arg(seconds);
}

}  // namespace

// The window keeps a reference to the store, so the store must outlive it, but it has its own copy
// of the server list. An empty clock is replaced by the system's UTC time, so m_clock can be
// called without a test.
HistoryWindow::HistoryWindow(HistoryStore &store, const QList<ConfiguredServer> &servers,
                             const ServerIdentity &initial, QWidget *parent, Clock clock)
    : QWidget(parent, Qt::Window),
      m_store(store),
      m_configured(servers),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    setWindowTitle(QStringLiteral("History"));

    m_servers = new QComboBox(this);
    m_servers->setObjectName(QStringLiteral("servers"));
    m_servers->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_ranges = new QButtonGroup(this);
    m_ranges->setExclusive(true);
    auto *top = new QHBoxLayout;
    top->addWidget(m_servers);
    top->addSpacing(12);
    for (const HistoryRangeInfo &info : historyRanges()) {
        auto *button = new QPushButton(info.caption, this);
        button->setCheckable(true);
        button->setChecked(info.range == m_range);
        // The range itself is the button's id, which lets the click handler cast it straight back.
        m_ranges->addButton(button, int(info.range));
        top->addWidget(button);
    }
    top->addStretch(1);
    m_uptime = plainLabel(this);
    m_uptime->setObjectName(QStringLiteral("uptime"));
    QFont big = m_uptime->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    m_uptime->setFont(big);
    top->addWidget(m_uptime);

    m_timeline = new StateTimeline(this);
    m_from = plainLabel(this);
    m_to = plainLabel(this);
    m_resolution = plainLabel(this);
    m_resolution->setObjectName(QStringLiteral("resolution"));
    auto *axis = new QHBoxLayout;
    axis->addWidget(m_from);
    axis->addStretch(1);
    axis->addWidget(m_to);
    auto *legend = new QHBoxLayout;
    legend->addWidget(new StateLegend(this));
    legend->addStretch(1);
    legend->addWidget(m_resolution);

    m_disk = new UsageChart(QStringLiteral("Disk space"), this);
    m_memory = new UsageChart(QStringLiteral("Memory"), this);
    m_bandwidth = new UsageChart(QStringLiteral("Bandwidth"), this);

    m_outages = new QTreeWidget(this);
    m_outages->setObjectName(QStringLiteral("outages"));
    m_outages->setRootIsDecorated(false);
    m_outages->setUniformRowHeights(true);
    m_outages->setHeaderLabels({QStringLiteral("Outage began"), QStringLiteral("Length"),
                                QStringLiteral("State"), QStringLiteral("Reason")});
    m_outages->header()->setStretchLastSection(true);
    m_outages->setMinimumHeight(110);

    m_export = new QPushButton(QStringLiteral("Export CSV…"), this);
    m_delete = new QPushButton(QStringLiteral("Delete history…"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_delete);
    bottom->addStretch(1);
    bottom->addWidget(m_export);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_timeline);
    layout->addLayout(axis);
    layout->addLayout(legend);
    layout->addWidget(m_disk);
    layout->addWidget(m_memory);
    layout->addWidget(m_bandwidth);
    auto *outagesCaption = plainLabel(this);
    outagesCaption->setText(QStringLiteral("Outages"));
    layout->addWidget(outagesCaption);
    layout->addWidget(m_outages, 1);
    layout->addLayout(bottom);
    // Comes after the layout is filled, because sizeOnScreen asks for the minimum size hint and
    // that depends on the widgets in it.
    resize(sizeOnScreen());

    // Esc closes the window, as it does a dialog.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(RefreshIntervalMs);
    m_refresh->setTimerType(Qt::VeryCoarseTimer);
    connect(m_refresh, &QTimer::timeout, this, &HistoryWindow::refresh);
    m_refresh->start();

    // idClicked comes from the user's clicks and not from setChecked, so setRange can check the
    // button without being called again.
    connect(m_ranges, &QButtonGroup::idClicked, this,
            [this](int id) { setRange(HistoryRange(id)); });
    connect(m_servers, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_export, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(m_delete, &QPushButton::clicked, this, &HistoryWindow::deleteHistory);
    // currentServer is evaluated before fillServers clears the box, so the selection survives the
    // rebuild. If the deleted server was the one shown and is gone from the list, the first entry
    // takes its place.
    connect(&m_store, &HistoryStore::serverDeleted, this, [this] {
        fillServers(currentServer());
        refresh();
    });
    // Another file may hold other servers, so the list is rebuilt as well as the view.
    connect(&m_store, &HistoryStore::fileReplaced, this, [this] {
        fillServers(currentServer());
        refresh();
    });
    // While it is open, a change of the shown server's state shows as soon as it is written.
    // Its figures follow with the timer: they come in minute rows, and reading a year of them
    // again at every poll would hold up the window.
    connect(&m_store, &HistoryStore::stateChangesWritten, this,
            [this](const QList<ServerIdentity> &changed) {
                if (isVisible() && changed.contains(currentServer()))
                    refresh();
            });

    // fillServers blocks the combo box's signal, so the first view has to be loaded by an explicit
    // refresh.
    fillServers(initial);
    refresh();
}

HistoryWindow::~HistoryWindow() = default;

// On a screen with 1366 x 728 free, the reserve leaves 1350 x 680 and the window becomes 860 x
// 680. The minimum size hint is applied last and wins, so the contents are not squeezed below what
// they need even on a very small screen.
QSize HistoryWindow::sizeOnScreen() const
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return PreferredSize;
    const QSize room = shownOn->availableGeometry().size() - FrameReserve;
    return PreferredSize.boundedTo(room).expandedTo(minimumSizeHint());
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing corrects the position; after that the window stays where the user
    // moved it.
    if (m_placed)
        return;
    m_placed = true;
    // Wherever it was put, the whole window lies on the screen.
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (!available.contains(frame)) {
        // QRect::right() is left + width - 1, hence the + 1. With 1366 pixels free from 0 and a
        // frame 876 wide, the largest left is 1365 - 876 + 1 = 490, which puts the frame's right
        // edge exactly on the screen's.
        const int left =
            qBound(available.left(), frame.left(), available.right() - frame.width() + 1);
        const int top =
            qBound(available.top(), frame.top(), available.bottom() - frame.height() + 1);
        // Moves by the distance the frame has to travel, so the title bar and borders end up on
        // the screen too, not just the contents.
        move(pos() + QPoint(left, top) - frame.topLeft());
    }
}

QString HistoryWindow::exportFolder()
{
    // The documents folder, made when the desktop has not made it yet: a save dialog given a
    // folder that does not exist starts in whatever folder the program was started from.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath also succeeds when the folder is already there. The home folder serves when the
    // system names no documents folder or it cannot be made.
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

// Lists the configured servers first, in their given order, then the stored ones that are no
// longer configured, sorted by name. Each item carries the digest as its data, and currentServer
// and the searches rely on that, not on the text, so two servers may share a name.
void HistoryWindow::fillServers(const ServerIdentity &select)
{
    // Clearing and refilling would otherwise emit currentIndexChanged and reload the view for
    // servers passed on the way.
    const QSignalBlocker blocker(m_servers);
    m_servers->clear();
    QSet<QByteArray> configured;
    for (const ConfiguredServer &server : m_configured) {
        m_servers->addItem(server.name, server.identity.digest);
        configured.insert(server.identity.digest);
    }
    QList<StoredServer> stored = m_store.servers();
    std::sort(stored.begin(), stored.end(), [](const StoredServer &a, const StoredServer &b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    for (const StoredServer &server : stored) {
        if (!configured.contains(server.identity.digest))
            m_servers->addItem(server.name + QLatin1String(DeletedSuffix), server.identity.digest);
    }
    const int index = m_servers->findData(select.digest);
    // A server not found falls back to the first entry. In an empty box index 0 does not exist, so
    // nothing is selected and refresh takes its branch without a server.
    m_servers->setCurrentIndex(index >= 0 ? index : 0);
}

// The change of index triggers the refresh. A server that is not listed leaves the selection
// alone, and one already shown causes no reload.
void HistoryWindow::showServer(const ServerIdentity &identity)
{
    const int index = m_servers->findData(identity.digest);
    if (index >= 0)
        m_servers->setCurrentIndex(index);
}

// Serves both the buttons and outside callers, so it checks the matching button itself; the
// exclusive group then unchecks the previous one.
void HistoryWindow::setRange(HistoryRange range)
{
    m_range = range;
    if (QAbstractButton *button = m_ranges->button(int(range)))
        button->setChecked(true);
    refresh();
}

// With nothing selected the digest is empty, so callers test isValid() before using the result.
ServerIdentity HistoryWindow::currentServer() const
{
    return ServerIdentity{m_servers->currentData().toByteArray()};
}

bool HistoryWindow::currentIsDeleted() const
{
    const ServerIdentity current = currentServer();
    // An empty list counts as not deleted, which keeps the delete button hidden.
    if (!current.isValid())
        return false;
    for (const ConfiguredServer &server : m_configured) {
        if (server.identity == current)
            return false;
    }
    return true;
}

// Configured servers are looked up first, so one whose real name ends in " (deleted)" keeps it.
// Only a name taken from the combo box loses the suffix.
QString HistoryWindow::currentName() const
{
    const ServerIdentity current = currentServer();
    for (const ConfiguredServer &server : m_configured) {
        if (server.identity == current)
            return server.name;
    }
    QString name = m_servers->currentText();
    if (name.endsWith(QLatin1String(DeletedSuffix)))
        name.chop(int(qstrlen(DeletedSuffix)));
    return name;
}

void HistoryWindow::refresh()
{
    const ServerIdentity current = currentServer();
    // The clock is read once, so the loaded range or the empty one is measured from a single
    // moment.
    const qint64 nowMs = m_clock().toMSecsSinceEpoch();
    if (current.isValid()) {
        m_view = loadHistoryView(m_store, current, m_range, nowMs);
    } else {
        // Without a server the view still gets a range that ends now, so the time labels and empty
        // charts have proper bounds.
        m_view = HistoryView();
        m_view.range = m_range;
        m_view.resolution = rangeInfo(m_range).resolution;
        m_view.fromMs = nowMs - rangeInfo(m_range).lengthMs;
        m_view.toMs = nowMs;
    }
    apply();
}

// Changes the window's own copy and redraws from it; the store is not read again. An identity that
// is not listed changes nothing.
void HistoryWindow::setThresholdsOf(const ServerIdentity &identity,
                                    const UsageThresholds &thresholds)
{
    for (ConfiguredServer &server : m_configured) {
        if (server.identity == identity)
            server.thresholds = thresholds;
    }
    applyThresholds();
}

void HistoryWindow::applyThresholds()
{
    // A deleted server has no thresholds any more: its charts show none.
    UsageThresholds thresholds;
    const ServerIdentity shown = currentServer();
    for (const ConfiguredServer &server : m_configured) {
        if (server.identity == shown)
            thresholds = server.thresholds;
    }
    m_disk->setThreshold(thresholds.of(UsageKind::Disk));
    m_memory->setThreshold(thresholds.of(UsageKind::Memory));
    m_bandwidth->setThreshold(thresholds.of(UsageKind::Bandwidth));
}

// Spreads m_view over the widgets and reads no history itself, so m_view must be set before the
// call, as refresh does.
void HistoryWindow::apply()
{
    const HistoryRangeInfo &info = rangeInfo(m_range);
    m_uptime->setText(
        QStringLiteral("Uptime %1: %2").arg(info.caption, uptimeText(m_view.uptime.percent())));
    m_resolution->setText(m_view.resolution == Resolution::Minute
                              ? QStringLiteral("one point per minute")
                              : QStringLiteral("one point per hour"));
    m_from->setText(timeText(m_view.fromMs));
    m_to->setText(timeText(m_view.toMs));
    m_timeline->setSpans(m_view.spans, m_view.fromMs, m_view.toMs);
    m_disk->setPoints(pointsOf(m_view, &RollupRow::disk, &QuotaChange::disk), m_view.fromMs,
                      m_view.toMs);
    m_memory->setPoints(pointsOf(m_view, &RollupRow::memory, &QuotaChange::memory), m_view.fromMs,
                        m_view.toMs);
    m_bandwidth->setPoints(pointsOf(m_view, &RollupRow::bandwidth, &QuotaChange::bandwidth),
                           m_view.fromMs, m_view.toMs);
    // Needed on each pass, since the refresh may come from a switch to another server with other
    // thresholds.
    applyThresholds();

    // Refreshed while the user reads it: the list stays where it was scrolled to.
    const int scrolled = m_outages->verticalScrollBar()->value();
    // The scroll position is taken before clear, which empties the list and resets it, and put
    // back once the new rows exist. If the list has become shorter, the scroll bar limits the
    // value to its new range.
    m_outages->clear();
    QList<QTreeWidgetItem *> items;
    for (const Outage &outage : m_view.outages) {
        QString length = lengthText(outage.lengthMs);
        // Time the program was not running or monitoring was paused, inside one outage.
        if (outage.unknownMs > 0)
            length += QStringLiteral(", %1 of it not known").arg(lengthText(outage.unknownMs));
        // The parts add up to, for example, "2 h 05 min, 10 min 00 s of it not known (going on)".
        if (outage.ongoing)
            length += QStringLiteral(" (going on)");
        QString state = statusName(outage.status);
        if (outage.flips > 0)
            state += QStringLiteral(", up and down %1 times").arg(outage.flips);
        items.append(new QTreeWidgetItem({timeText(outage.startMs), length, state, outage.reason}));
    }
    // Added in one go instead of row by row; the tree then owns the items and deletes them at the
    // next clear.
    m_outages->addTopLevelItems(items);
    // Fitted to the new rows; the reason, as the last column, stretches over what is left.
    m_outages->resizeColumnToContents(0);
    m_outages->resizeColumnToContents(1);
    m_outages->resizeColumnToContents(2);
    m_outages->verticalScrollBar()->setValue(scrolled);

    // Works out again after every refresh whether the shown server can be deleted, because the
    // selection or the list may have changed.
    const bool deleted = currentIsDeleted();
    m_delete->setVisible(deleted);
    m_delete->setEnabled(deleted);
    m_export->setEnabled(currentServer().isValid());
}

// Writes m_view as it was last loaded, so the file matches what the window shows. Cancelling
// returns false without a message; a failed save tells the user why.
bool HistoryWindow::exportCsv()
{
    if (!currentServer().isValid())
        return false;
    const QString caption = QStringLiteral("Export history");
    const QString suggested =
        QDir(exportFolder())
            .filePath(QStringLiteral("%1 history %2.csv")
                          .arg(safeFileName(currentName()), rangeInfo(m_range).caption));
    const std::optional<QString> path =
        Dialogs::saveFileName(this, caption, suggested, QStringLiteral("CSV files (*.csv)"));
    if (!path)
        return false;
    QSaveFile file(*path);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed save
    // leaves an existing file as it was. An error in write also makes commit fail, so its result
    // needs no check of its own.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(historyCsv(m_view));
        if (file.commit())
            return true;
    }
    Dialogs::showMessage(this, caption,
                         QStringLiteral("The history could not be saved to %1: %2")
                             .arg(QDir::toNativeSeparators(*path), file.errorString()));
    return false;
}

void HistoryWindow::deleteHistory()
{
    // Tested here too and not just through the hidden button, since the method can be called from
    // outside.
    if (!currentIsDeleted())
        return;
    const QString question =
        QStringLiteral("Delete the history of \"%1\"? It is no longer in the server list. "
                       "This cannot be undone.")
            .arg(currentName());
    if (!Dialogs::confirm(this, QStringLiteral("Delete history"), question))
        return;
    // Nothing is updated here: the handler of the store's serverDeleted signal rebuilds the list
    // and refreshes.
    m_store.deleteServer(currentServer());
}
