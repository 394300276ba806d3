#include "gui/windows/TileStrip.h"

#include "core/CertificateLook.h"
#include "core/MonitorSession.h"
#include "core/StateLook.h"
#include "gui/widgets/PlainToolTip.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/WindowsColors.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>

TileStrip::TileStrip(MonitorSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    auto *tiles = new QHBoxLayout(this);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    tiles->setAlignment(Qt::AlignLeft);
}

TileStrip::~TileStrip() = default;

void TileStrip::followSession()
{
    TServerList &list = m_session.list();
    connect(&list, &TServerList::entriesChanged, this, &TileStrip::syncTiles);
    connect(&list, &TServerList::tileTintChanged, this, &TileStrip::paintTint);
    connect(&list, &TServerList::serverStateChanged, this,
            [this](TQuelvoVM *entry, const ServerState &previous) {
                // Most replies only move the time of the last good one: the tooltip then gets
                // it when it is next shown, and the mark and what a screen reader reads stay.
                const ServerState &now = entry->state();
                if (now.status != previous.status || now.since != previous.since
                    || now.reason != previous.reason)
                    paintState(entry);
            });
    connect(&list, &TServerList::madeActive, this, &TileStrip::layOutAround);
    syncTiles();
}

TXiPanel *TileStrip::tileOf(const TQuelvoVM *entry) const
{
    return m_tiles.value(entry);
}

void TileStrip::setUptimeLine(UptimeLine uptimeLine)
{
    m_uptimeLine = std::move(uptimeLine);
}

void TileStrip::setUsageThresholds(ThresholdsOf thresholdsOf)
{
    m_thresholdsOf = std::move(thresholdsOf);
    // Thresholds only change the tooltip of a server with figures. The program sets them while
    // it starts, before any reply: going over every tile then would build every tooltip (and
    // read every server's uptime from the history file) a second time before the first paint.
    const TServerList &list = m_session.list();
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i)->state().hasFigures)
            paintState(list.at(i));
    }
}

void TileStrip::refreshToolTips()
{
    const TServerList &list = m_session.list();
    for (int i = 0; i < list.count(); ++i)
        paintState(list.at(i));
}

QString TileStrip::toolTipFor(const TQuelvoVM *entry) const
{
    // The name first: a tile too narrow for it shows it cut.
    // In UTC: the texts show it in local time, converted without asking the C library each time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList lines{entry->ServerName, tileToolTip(entry->state(), now)};
    if (entry->backedOffUntil().isValid())
        lines << QStringLiteral("Polled less often while down; next poll at %1")
                     .arg(momentText(entry->backedOffUntil(), now));
    if (m_thresholdsOf && entry->state().hasFigures) {
        const QString above = aboveThresholdLine(entry->state().figures, m_thresholdsOf(entry));
        if (!above.isEmpty())
            lines << above;
    }
    if (const auto certificate = m_session.certificates().certificate(entry->XApiHost))
        lines << certificateValidityLine(*certificate, now);
    const QString uptime = m_uptimeLine ? m_uptimeLine(entry) : QString();
    if (!uptime.isEmpty())
        lines << uptime;
    return lines.join(QLatin1Char('\n'));
}

TXiPanel *TileStrip::makeTile(TQuelvoVM *entry)
{
    auto *tile = new TXiPanel(this);
    // The caption is the name the entry was made with; a rename shows once the list is read anew.
    tile->setCaption(entry->ServerName);
    tile->setCursor(Qt::PointingHandCursor);
    // Tab reaches every tile; Space or Enter then picks it, as a click does.
    tile->setFocusPolicy(Qt::StrongFocus);
    tile->setAccessibleName(entry->ServerName);
    tile->installEventFilter(this);
    connect(tile, &TXiPanel::clicked, entry, [entry] { entry->btnClick(); });
    auto *trust = new QAction(QStringLiteral("Trust this certificate\u2026"), tile);
    trust->setVisible(false);
    tile->addAction(trust);
    tile->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(trust, &QAction::triggered, entry, [this, entry] {
        if (entry->certificateTrustOffered())
            emit trustCertificateRequested(entry);
    });
    m_trustActions.insert(tile, trust);
    return tile;
}

void TileStrip::syncTiles()
{
    const TServerList &list = m_session.list();
    QHash<const TQuelvoVM *, TXiPanel *> kept;
    kept.reserve(list.count());
    QList<TXiPanel *> ordered;
    ordered.reserve(list.count());
    QList<const TQuelvoVM *> made;
    for (int i = 0; i < list.count(); ++i) {
        TQuelvoVM *entry = list.at(i);
        TXiPanel *tile = m_tiles.take(entry);
        if (!tile) {
            tile = makeTile(entry);
            made.append(entry);
        }
        kept.insert(entry, tile);
        ordered.append(tile);
    }
    // What is left belongs to entries that are gone.
    for (TXiPanel *tile : std::as_const(m_tiles)) {
        m_trustActions.remove(tile);
        delete tile;
    }
    m_tiles.swap(kept);
    for (const TQuelvoVM *entry : std::as_const(made))
        paintTint(entry);
    for (int i = 0; i < list.count(); ++i)
        paintState(list.at(i));

    // Side by side from the left, in list order.
    QLayout *tiles = layout();
    for (int i = 0; i < ordered.size(); ++i) {
        if (tiles->indexOf(ordered[i]) != i) {
            tiles->removeWidget(ordered[i]);
            static_cast<QHBoxLayout *>(tiles)->insertWidget(i, ordered[i]);
        }
        ordered[i]->show();
    }
}

void TileStrip::paintTint(const TQuelvoVM *entry)
{
    TXiPanel *tile = tileOf(entry);
    if (!tile)
        return;
    switch (entry->tileTint()) {
    case TileTint::Silver:
        tile->setColorScheme(TXiPanel::csSilver);
        break;
    case TileTint::NotMonitored:
        tile->setColorGrad(qColorOf(TileColors::NotMonitored));
        break;
    case TileTint::Failed:
        tile->setColorGrad(qColorOf(TileColors::Failed));
        break;
    }
}

void TileStrip::paintState(const TQuelvoVM *entry)
{
    TXiPanel *tile = tileOf(entry);
    if (!tile)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    tile->setMarkColor(qColorOf(markColor(entry->state().status)));
    refreshToolTip(tile, entry);
    if (QAction *trust = m_trustActions.value(tile))
        trust->setVisible(entry->certificateTrustOffered());
    // A screen reader reads the state in plain words (the tooltip is markup), and hears of it
    // again only when it changes.
    const QString description = tileDescription(entry->state(), now);
    if (tile->accessibleDescription() != description)
        tile->setAccessibleDescription(description);
}

void TileStrip::layOutAround(const TQuelvoVM *active)
{
    const bool several = m_session.list().count() >= 2;
    emit layoutChanged(several);
    if (!several)
        return;
    // Each tile gets a whole share of the strip; what is left over stays uncovered.
    QLayout *tiles = layout();
    const int count = tiles->count();
    if (count == 0)
        return;
    const int width = this->width() / count;
    for (int i = 0; i < count; ++i) {
        if (auto *tile = qobject_cast<TXiPanel *>(tiles->itemAt(i)->widget())) {
            tile->setSingleBorder(false);
            tile->setFixedWidth(width);
        }
    }
    // The border marks the shown server only while the strip is there.
    if (TXiPanel *tile = tileOf(active))
        tile->setSingleBorder(true);
}

void TileStrip::refreshToolTip(TXiPanel *tile, const TQuelvoVM *entry) const
{
    // Set only when it reads differently: every change is an event the tile handles.
    const QString toolTip = plainToolTip(toolTipFor(entry));
    if (tile->toolTip() != toolTip)
        tile->setToolTip(toolTip);
}

TQuelvoVM *TileStrip::entryOfTile(const QObject *tile) const
{
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        if (it.value() == tile)
            return const_cast<TQuelvoVM *>(it.key());
    }
    return nullptr;
}

bool TileStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (TQuelvoVM *entry = entryOfTile(watched))
            emit historyRequested(entry);
    }
    // Made current just before Qt shows it: the last good reply's time is not rewritten into
    // every tooltip at every poll.
    if (event->type() == QEvent::ToolTip) {
        if (TQuelvoVM *entry = entryOfTile(watched))
            refreshToolTip(static_cast<TXiPanel *>(watched), entry);
    }
    return QWidget::eventFilter(watched, event);
}
