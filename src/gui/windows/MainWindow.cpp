#include "gui/windows/MainWindow.h"

#include "ProgramInfo.h"
#include "core/MakerSite.h"
#include "core/MonitorSession.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/Dialogs.h"
#include "gui/widgets/Fonts.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/PlainToolTip.h"
#include "gui/widgets/TFlatEdit.h"
#include "gui/widgets/TextLabel.h"
#include "gui/widgets/ToolbarImages.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TrkVistaPanel.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/UsageMark.h"
#include "gui/widgets/WindowsColors.h"
#include "gui/windows/FirstPaint.h"
#include "gui/windows/SettingsWindow.h"
#include "gui/windows/StatusRowFit.h"
#include "gui/windows/TileStrip.h"
#include "gui/windows/VersionCheckDialogs.h"
#include "gui/windows/WindowActivation.h"
#include "gui/windows/WindowDrag.h"
#include "storage/settings/ServerListStore.h"
#include "storage/settings/ServersFileLock.h"
#include "util/AnsiText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QScreen>

#include <utility>

namespace {

constexpr int TopBarHeight = 33;
// A command of the command line holds the list's lock for a moment only.
constexpr int SettingsLockWaitMs = 1000;
constexpr int StatusAreaHeight = 197;
constexpr int GlowSize = 5;
constexpr int HostLineRightEdge = 529;
// The least space between two captions side by side.
constexpr int CaptionGap = 2;
// The status area's controls keep this far from its edges.
constexpr int AreaMargin = 5;
constexpr int StatusCaptionLeft = 27;
constexpr int StatusTextLeft = 68;
constexpr int UsageCaptionRight = 77;
constexpr int PercentRight = 526;  // the usage percentages end here
constexpr int UsageMarkGap = 3;
constexpr int MakerLinkLeft = 335;
constexpr int CheckVersionLeft = 394;
constexpr int ServerCaptionLeft = 34;
constexpr int BootButtonLeft = 300;
// The least space between the status line and the Hostname/IP line.
constexpr int StatusRowGap = 6;
const QString HostLineHint = QStringLiteral("Go to your VPS control panel");

QFont uiFont(int pixelSize)
{
    return segoeUiFont(pixelSize);
}

QFont tahoma(int pixelSize)
{
    return tahomaFont(pixelSize);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

template <typename Label = QLabel>
Label *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                 QPoint place)
{
    auto *label = new Label(parent);
    // Several labels show text from a server's reply or from the settings file; none of them
    // may ever read it as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    label->move(place);
    label->adjustSize();
    return label;
}

void addGlow(QLabel *label, const QColor &color = Qt::white)
{
    auto *glow = new QGraphicsDropShadowEffect(label);
    glow->setBlurRadius(GlowSize * 2);
    glow->setOffset(0, 0);
    glow->setColor(color);
    label->setGraphicsEffect(glow);
}

// Labels that grow to the left keep their right edge where the design put it.
void alignRight(QLabel *label, int rightEdge)
{
    label->adjustSize();
    label->move(rightEdge - label->width(), label->y());
}

void setRightAlignedText(QLabel *label, const QString &text, int rightEdge)
{
    label->setText(text);
    alignRight(label, rightEdge);
}

// Most replies leave a tooltip as it was; setting it again would still tell the widget so.
void setToolTipText(QWidget *widget, const QString &text)
{
    if (widget->toolTip() != text)
        widget->setToolTip(text);
}

void setAutoSizeText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

TrkGlassButton *makeGlassButton(QWidget *parent, const QRect &geometry, const QString &caption,
                                int image, const QString &hint)
{
    auto *button = new TrkGlassButton(parent);
    button->setGeometry(geometry);
    button->setText(caption);
    button->setImageIndex(image);
    button->setFont(uiFont(12));
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}

}  // namespace

TQuelVM::TQuelVM(MonitorSession &session, ServerListStore &store, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session),
      m_store(store)
{
    setObjectName(QStringLiteral("TQuelVM"));
    setWindowTitle(ApplicationTitle);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Colors::BtnFace);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(tahoma(11));

    createTopBar();
    createTileStrip();
    createStatusArea();
    setFixedSize(ClientWidth, ClientHeightWithTiles);
    nameControls();
    nameForAccessibility();

    m_drag = new WindowDrag(*this, [this](const QPoint &at) { return dragStartsAt(at); });
    m_firstPaint = new FirstPaint(*this);
    m_activation = new WindowActivation(*this);
    watchSession();
}

TQuelVM::~TQuelVM() = default;

void TQuelVM::watchSession()
{
    // The switch button only shows the session's switch.
    connect(&m_session, &MonitorSession::monitoringChanged, bStartMonitor,
            &TrkGlassButton::setDownState);
    connect(&m_session, &MonitorSession::serverPicked, this, &TQuelVM::showLastReplyOf);
    // The strip goes with the entries it showed, also when reading the file then fails.
    connect(&m_session, &MonitorSession::serversReplacing, this, [this] {
        if (!m_session.list().isEmpty())
            setTileStripVisible(false);
    });
    connect(&m_session, &MonitorSession::shownServerChanged, this,
            [this](TQuelvoVM *entry) { offerTrustFor(entry); });
    connect(&m_session, &MonitorSession::serversEmptied, this, [this] {
        setPowerButtonsEnabled(false);
        // The strip is gone, so the window takes its short height again.
        showTileStrip(false);
    });
    const TServerList &list = m_session.list();
    connect(&list, &TServerList::replyDone, this, &TQuelVM::ReqDone);
    connect(&list, &TServerList::pollStarted, this, [this] { setActivityMarquee(true); });
    connect(&list, &TServerList::flashRequested, this, &TQuelVM::flash);
    connect(&list, &TServerList::powerButtonsEnabled, this, &TQuelVM::setPowerButtonsEnabled);
    connect(&list, &TServerList::captionChanged, this, &TQuelVM::setServerCaption);
    connect(VMpanel, &TileStrip::layoutChanged, this, &TQuelVM::showTileStrip);
    connect(&m_store, &ServerListStore::lockedValuesRead, this, &TQuelVM::tellOfLockedValues);
    // Watching the folder is no part of showing the window: it begins once the window is drawn.
    connect(m_firstPaint, &FirstPaint::painted, this, [this] { m_store.watchForChanges(); });
    connect(&m_store, &ServerListStore::changedElsewhere, this, &TQuelVM::serversChangedElsewhere);
}

TQuelvoVM *TQuelVM::ActiveVM() const
{
    return m_session.shownServer();
}

void TQuelVM::createTopBar()
{
    vpnlTop = new TrkVistaPanel(this);
    vpnlTop->setGeometry(0, 0, ClientWidth, TopBarHeight);
    vpnlTop->setColors(Colors::White, Colors::Gray, Colors::TopBarLight, Colors::TopBarCyan,
                       Colors::Gray);

    bStartMonitor = makeGlassButton(vpnlTop, {4, 4, 25, 26}, {}, 10,
                                    QStringLiteral("Start Monitoring/Refresh"));
    Label2 = makeLabel<TextLabel>(vpnlTop, QStringLiteral("Server:"), uiFont(16), Colors::White,
                                  {ServerCaptionLeft, 6});
    // White text on the bar's light upper half needs a dark halo to stay readable.
    addGlow(Label2, QColor(0, 0, 0, 200));
    rkGlassButton2 =
        makeGlassButton(vpnlTop, {BootButtonLeft, 4, 55, 26}, QStringLiteral("Boot"), 0, {});
    rkGlassButton3 = makeGlassButton(vpnlTop, {357, 4, 68, 26}, QStringLiteral("Reboot"), 2, {});
    rkGlassButton4 = makeGlassButton(vpnlTop, {427, 4, 83, 26}, QStringLiteral("Shutdown"), 3, {});
    bSettings = makeGlassButton(vpnlTop, {512, 4, 25, 26}, {}, 6, QStringLiteral("Settings"));
    // The three captions share the largest font in which each fits its button.
    TrkGlassButton *const power[] = {rkGlassButton2, rkGlassButton3, rkGlassButton4};
    QList<CaptionRoom> powerCaptions;
    for (TrkGlassButton *button : power)
        powerCaptions.append({button->text(), button->captionRoom()});
    const QFont powerFont = fontToFit(uiFont(12), powerCaptions);
    for (TrkGlassButton *button : power)
        button->setFont(powerFont);
    setPowerButtonsEnabled(false);

    connect(bStartMonitor, &TrkGlassButton::clicked, this, &TQuelVM::bStartMonitorClick);
    connect(rkGlassButton2, &TrkGlassButton::clicked, this, &TQuelVM::rkGlassButton2Click);
    connect(rkGlassButton3, &TrkGlassButton::clicked, this, &TQuelVM::rkGlassButton3Click);
    connect(rkGlassButton4, &TrkGlassButton::clicked, this, &TQuelVM::rkGlassButton4Click);
    connect(bSettings, &TrkGlassButton::clicked, this, &TQuelVM::bSettingsClick);
}

void TQuelVM::createTileStrip()
{
    VMpanel = new TileStrip(m_session, this);
    VMpanel->setObjectName(QStringLiteral("VMpanel"));
    VMpanel->setGeometry(0, TopBarHeight, ClientWidth, TileStripHeight);
    QPalette palette = VMpanel->palette();
    palette.setColor(QPalette::Window, Colors::Silver);
    VMpanel->setPalette(palette);
    VMpanel->setAutoFillBackground(true);
}

void TQuelVM::createStatusArea()
{
    XiPanel1 = new TXiPanel(this);
    XiPanel1->setFaceColors(Colors::SilverFace, Colors::SilverGrad, Colors::SilverLight,
                            Colors::SilverDark);

    Image1 = new QLabel(XiPanel1);
    Image1->setGeometry(5, 5, 16, 16);
    Image1->setPixmap(heartPicture());

    // "Status:" ends before the status text begins; both are drawn in the font that lets it.
    const QString statusCaption = QStringLiteral("Status:");
    const QFont statusFont =
        fontToFit(uiFont(13), {{statusCaption, StatusTextLeft - StatusCaptionLeft - CaptionGap}});
    Label12 =
        makeLabel(XiPanel1, statusCaption, statusFont, Colors::LinkBlue, {StatusCaptionLeft, 4});
    addGlow(Label12);
    m_statusText = QStringLiteral("Unknown");
    Label13 =
        makeLabel<TextLabel>(XiPanel1, m_statusText, statusFont, Colors::Gray, {StatusTextLeft, 4});
    addGlow(Label13);
    // Screen readers read the status text as the one "Status:" labels.
    Label12->setBuddy(Label13);
    // Its menu holds the one thing a refused certificate may be mended with; hidden, the
    // menu does not open at all.
    m_trustAction = new QAction(QStringLiteral("Trust this certificate\u2026"), Label13);
    m_trustAction->setVisible(false);
    // The status line takes no focus; the keys reach the action while it is there.
    m_trustAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_trustAction->setShortcutContext(Qt::WindowShortcut);
    Label13->addAction(m_trustAction);
    Label13->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_trustAction, &QAction::triggered, this, [this] {
        if (TQuelvoVM *entry = ActiveVM(); entry && entry->certificateTrustOffered())
            emit trustCertificateRequested(entry);
    });

    Label1 = new ClickableLabel(XiPanel1);
    Label1->setFont(uiFont(11));
    setTextColor(Label1, Colors::Olive);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setToolTip(HostLineHint);
    Label1->move(0, 6);
    m_hostLine = QStringLiteral("Hostname: IP Address:");
    setRightAlignedText(Label1, m_hostLine, HostLineRightEdge);
    connect(Label1, &ClickableLabel::clicked, this, &TQuelVM::Label1Click);

    VistaProBar4 = new TVistaProBar(XiPanel1);
    VistaProBar4->setGeometry(5, 23, 529, 6);
    VistaProBar4->setBarColor(Colors::LinkBlue);
    VistaProBar4->setMarqueeParameters(75, 30, 1);

    struct UsageRow {
        QLabel **caption;
        const char *text;
        int top;
        TVistaProBar **bar;
        int barTop;
        QColor color;
        QLabel **detail;
        int detailTop;
        QLabel **percent;
    };
    const UsageRow rows[] = {
        {&Label3, "Disk Space:", 46, &VistaProBar1, 43, Colors::BarRose, &Label6, 67, &Label9},
        {&Label4, "Memory:", 88, &VistaProBar2, 86, Colors::Highlight, &Label7, 110, &Label10},
        {&Label5, "Bandwidth:", 131, &VistaProBar3, 128, Colors::Highlight, &Label8, 153, &Label11},
    };
    // The three captions end at one edge and share the largest font in which each fits there.
    QList<CaptionRoom> usageCaptions;
    for (const UsageRow &row : rows)
        usageCaptions.append({QString::fromLatin1(row.text), UsageCaptionRight - AreaMargin});
    const QFont usageCaptionFont = fontToFit(uiFont(13), usageCaptions);
    for (const UsageRow &row : rows) {
        const QString text = QString::fromLatin1(row.text);
        *row.caption = makeLabel(XiPanel1, text, usageCaptionFont, Colors::Black, {0, row.top});
        setRightAlignedText(*row.caption, text, UsageCaptionRight);
        *row.bar = new TVistaProBar(XiPanel1);
        (*row.caption)->setBuddy(*row.bar);
        (*row.bar)->setGeometry(86, row.barTop, 400, 24);
        (*row.bar)->setRange(0, 100);
        (*row.bar)->setBarColor(row.color);
        (*row.bar)->setMarqueeParameters(50, 25, 25);
        *row.detail = makeLabel(XiPanel1, text, uiFont(11), Colors::Gray, {86, row.detailTop});
        *row.percent = makeLabel(XiPanel1, {}, uiFont(13), Colors::Black, {0, row.top});
        setRightAlignedText(*row.percent, QStringLiteral("%"), PercentRight);
    }
    // The marks go in the gap right of the percentages, centred on their lines.
    for (size_t i = 0; i < usageMarks.size(); ++i) {
        usageMarks[i] = new UsageMark(XiPanel1);
        const QLabel *percent = *rows[i].percent;
        usageMarks[i]->move(PercentRight + UsageMarkGap,
                            percent->y() + (percent->height() - UsageMark::Side) / 2);
    }

    FlatEdit1 = new TFlatEdit(XiPanel1);
    FlatEdit1->setGeometry(5, 172, 324, 19);
    FlatEdit1->setFont(tahoma(11));
    FlatEdit1->setFlatColors(Colors::FlatEdit, Colors::Gray);
    FlatEdit1->setText(QStringLiteral("IPs:"));

    const QString makerLink = QStringLiteral("By Quelvo");
    Label14 = new ClickableLabel(makerLink, XiPanel1);
    QFont linkFont = tahoma(11);
    linkFont.setUnderline(true);
    // It ends before the "Check version" button.
    Label14->setFont(
        fontToFit(linkFont, {{makerLink, CheckVersionLeft - MakerLinkLeft - CaptionGap}}));
    setTextColor(Label14, Colors::LinkBlue);
    Label14->setCursor(Qt::PointingHandCursor);
    Label14->setAccessibleRole(QAccessible::Link);
    Label14->move(MakerLinkLeft, 178);
    Label14->adjustSize();
    connect(Label14, &ClickableLabel::clicked, this, &TQuelVM::Label14Click);

    rkGlassButton1 = makeGlassButton(XiPanel1, {CheckVersionLeft, 171, 79, 21},
                                     QStringLiteral("Check version"), -1, {});
    rkGlassButton1->setFont(
        fontToFit(uiFont(11), {{rkGlassButton1->text(), rkGlassButton1->captionRoom()}}));
    connect(rkGlassButton1, &TrkGlassButton::clicked, this, &TQuelVM::rkGlassButton1Click);
    m_versionCheck = new VersionCheckDialogs(*this);

    Image2 = new ClickableLabel(XiPanel1);
    Image2->setGeometry(475, 161, 62, 31);
    Image2->setPixmap(donatePicture());
    Image2->setCursor(Qt::PointingHandCursor);
    // A picture of a button, and a button to a screen reader.
    Image2->setAccessibleRole(QAccessible::Button);
    connect(Image2, &ClickableLabel::clicked, this, &TQuelVM::Image2Click);

    placeStatusArea();
}

void TQuelVM::nameControls()
{
    // Object names match the member names, for tests and accessibility tools.
    const std::pair<QWidget *, const char *> controls[] = {
        {vpnlTop, "vpnlTop"},
        {bStartMonitor, "bStartMonitor"},
        {Label2, "Label2"},
        {rkGlassButton2, "rkGlassButton2"},
        {rkGlassButton3, "rkGlassButton3"},
        {rkGlassButton4, "rkGlassButton4"},
        {bSettings, "bSettings"},
        {VMpanel, "VMpanel"},
        {XiPanel1, "XiPanel1"},
        {Image1, "Image1"},
        {Label12, "Label12"},
        {Label13, "Label13"},
        {Label1, "Label1"},
        {VistaProBar4, "VistaProBar4"},
        {Label3, "Label3"},
        {Label4, "Label4"},
        {Label5, "Label5"},
        {VistaProBar1, "VistaProBar1"},
        {VistaProBar2, "VistaProBar2"},
        {VistaProBar3, "VistaProBar3"},
        {Label6, "Label6"},
        {Label7, "Label7"},
        {Label8, "Label8"},
        {Label9, "Label9"},
        {Label10, "Label10"},
        {Label11, "Label11"},
        {FlatEdit1, "FlatEdit1"},
        {Label14, "Label14"},
        {rkGlassButton1, "rkGlassButton1"},
        {Image2, "Image2"},
    };
    for (const auto &[widget, name] : controls)
        widget->setObjectName(QLatin1String(name));
}

void TQuelVM::nameForAccessibility()
{
    // What a screen reader says for each control; buttons with a picture only have no text.
    // The status text, the server's name and the Hostname/IP line are named by what they show.
    const std::pair<QWidget *, const char *> controls[] = {
        {bStartMonitor, "Start Monitoring/Refresh"},
        {rkGlassButton2, "Boot"},
        {rkGlassButton3, "Reboot"},
        {rkGlassButton4, "Shutdown"},
        {bSettings, "Settings"},
        {VMpanel, "Servers"},
        {VistaProBar4, "Activity"},
        {VistaProBar1, "Disk Space"},
        {VistaProBar2, "Memory"},
        {VistaProBar3, "Bandwidth"},
        {FlatEdit1, "IP addresses"},
        {Label14, "By Quelvo"},
        {rkGlassButton1, "Check version"},
        {Image2, "Donate"},
    };
    for (const auto &[widget, name] : controls)
        widget->setAccessibleName(QLatin1String(name));
    // What a click on the line does, as its tooltip says.
    Label1->setAccessibleDescription(HostLineHint);
}

void TQuelVM::placeStatusArea()
{
    const int top = VMpanel->isVisibleTo(this) ? TopBarHeight + TileStripHeight : TopBarHeight;
    XiPanel1->setGeometry(0, top, ClientWidth, StatusAreaHeight);
}

void TQuelVM::FormCreate()
{
    showTileStrip(false);
    if (m_store.exists()) {
        // Still inside the program's start: no event handler wraps this yet.
        try {
            ReadSettings();
        } catch (const std::exception &error) {
            Dialogs::showError(error);
        }
    } else {
        bSettingsClick();
    }
}

void TQuelVM::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_drag->windowShown();
    m_firstPaint->windowShown();
    if (m_centred)
        return;
    m_centred = true;
    if (QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TQuelVM::closeEvent(QCloseEvent *event)
{
    if (m_closeToTray && m_closeToTray()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TQuelVM::setUsageThresholds(ThresholdsOf thresholdsOf)
{
    m_thresholdsOf = std::move(thresholdsOf);
    VMpanel->setUsageThresholds(m_thresholdsOf);
    refreshShownUsageMarks();
}

void TQuelVM::refreshUsageMarks()
{
    VMpanel->refreshToolTips();
    refreshShownUsageMarks();
}

void TQuelVM::refreshShownUsageMarks()
{
    const TQuelvoVM *shown = ActiveVM();
    const std::optional<UsageThresholds> thresholds = m_thresholdsOf && shown && m_shownFigures
                                                          ? std::optional(m_thresholdsOf(shown))
                                                          : std::nullopt;
    for (const UsageKind kind : AllUsageKinds) {
        QString text;
        if (thresholds) {
            const std::optional<int> threshold = thresholds->of(kind);
            if (isAboveThreshold(usageFigure(*m_shownFigures, kind), threshold))
                text = thresholdMarkText(kind, *threshold);
        }
        usageMarks[size_t(kind)]->setThreshold(text);
    }
}

void TQuelVM::setCloseToTray(std::function<bool()> closeToTray)
{
    m_closeToTray = std::move(closeToTray);
}

void TQuelVM::bStartMonitorClick()
{
    m_session.setMonitoring(!m_session.monitoring());
    if (!m_session.monitoring())
        return;  // switching off only stops the timers from re-arming after their next reply
    if (m_session.list().isEmpty()) {
        m_session.setMonitoring(false);
        bSettingsClick();
        return;
    }
    setStatus(QStringLiteral("Connecting..."), Colors::Orange);
    StartAll();
}

void TQuelVM::bSettingsClick()
{
    // One at a time changes the list: this window, or a command of the command line. A lock
    // that cannot be made at all (no folder to put it in) keeps nobody else out either.
    ServersFileLock lock(m_store.path());
    QString why;
    if (lock.acquire(SettingsLockWaitMs, &why) == ServersFileLock::Outcome::HeldElsewhere) {
        Dialogs::showMessage(this, ApplicationTitle, why);
        return;
    }
    // The window edits the list as it is on disk, also when a command changed it a moment ago.
    if (m_store.changedSinceLastSeen())
        readChangedList();
    VistaProBar4->setMarquee(false);
    vmSettings = new TvmSettings(this, m_session, m_store, m_trustedKeys);
    m_settingsOpen = true;
    vmSettings->exec();
    m_settingsOpen = false;
    // The window read the list back as it closed; a change made meanwhile is read now.
    if (std::exchange(m_readAfterSettings, false) && m_store.changedSinceLastSeen())
        readChangedList();
}

void TQuelVM::serversChangedElsewhere()
{
    if (m_settingsOpen) {
        m_readAfterSettings = true;
        return;
    }
    readChangedList();
}

void TQuelVM::readChangedList()
{
    try {
        m_store.readInto(m_session);
    } catch (const std::exception &error) {
        Dialogs::showMessage(this, ApplicationTitle, QString::fromUtf8(error.what()));
        return;
    }
    m_session.resumeMonitoring();
}

void TQuelVM::Label1Click()
{
    // The panel of the server whose figures the line shows.
    if (ActiveVM() == nullptr)
        return;
    const QUrl address(ansiToWide(ActiveVM()->XApiHost));
    // The address comes from the settings file: only ever hand a web address to the desktop,
    // never a file or program.
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(address);
}

bool TQuelVM::dragStartsAt(const QPoint &clientPos) const
{
    // Only the window's background, the two panels and the usage bars move the window; labels,
    // pictures, buttons, the activity bar and the IP line do not.
    const QWidget *under = childAt(clientPos);
    return under == nullptr || under == vpnlTop || under == XiPanel1 || under == VistaProBar1
           || under == VistaProBar2 || under == VistaProBar3;
}

void TQuelVM::showMainWindow(quint32 token, const QByteArray &activationToken)
{
    if (token != InstanceToken)
        return;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWith(activationToken);
}

void TQuelVM::activateWith(const QByteArray &activationToken)
{
    m_activation->activate(activationToken);
}

void TQuelVM::setStatus(const QString &text, const QColor &color, qsizetype lead)
{
    m_statusText = text;
    m_statusLead = lead;
    setTextColor(Label13, color);
    fitStatusAndHostLines();
}

void TQuelVM::fitStatusAndHostLines()
{
    // The status line runs from its place towards the Hostname/IP line, which grows to the left
    // from its right edge. What does not fit is cut with "…", the host line first, and the
    // whole text goes into the tooltip.
    const int room = HostLineRightEdge - Label13->x();
    const StatusRowTexts shown =
        fitStatusRow(m_statusText, m_statusLead, Label13->fontMetrics(), m_hostLine,
                     Label1->fontMetrics(), room, StatusRowGap);
    // Screen readers get the whole texts, and hear of a new status.
    Label13->setTexts(m_statusText, shown.status);
    Label13->adjustSize();
    setToolTipText(Label13, shown.status == m_statusText ? QString() : plainToolTip(m_statusText));
    Label1->setTexts(m_hostLine, shown.host);
    alignRight(Label1, HostLineRightEdge);
    setToolTipText(Label1, shown.host == m_hostLine
                               ? HostLineHint
                               : plainToolTip(HostLineHint + QLatin1Char('\n') + m_hostLine));
}

QString TQuelVM::tileToolTipFor(const TQuelvoVM *entry) const
{
    return VMpanel->toolTipFor(entry);
}

void TQuelVM::showFigures(const FiguresText &figures)
{
    m_hostLine = figures.hostLine;  // shown by fitStatusAndHostLines
    QLabel *const details[] = {Label6, Label7, Label8};
    TVistaProBar *const bars[] = {VistaProBar1, VistaProBar2, VistaProBar3};
    QLabel *const percents[] = {Label9, Label10, Label11};
    for (size_t i = 0; i < figures.rows.size(); ++i) {
        setAutoSizeText(details[i], figures.rows[i].detail);
        bars[i]->setPosition(figures.rows[i].position);
        // A screen reader reads the sizes with the bar they belong to.
        if (bars[i]->accessibleDescription() != figures.rows[i].detail)
            bars[i]->setAccessibleDescription(figures.rows[i].detail);
        setRightAlignedText(percents[i], figures.rows[i].percent, PercentRight);
    }
    if (figures.filled) {
        for (TVistaProBar *bar : bars)
            SetBarColor(bar);
    }
    // Set again only when it changed: setting the text clears a selection the user is making
    // to copy an address, and tells screen readers of new text.
    if (FlatEdit1->text() != figures.addresses)
        FlatEdit1->setText(figures.addresses);
}

void TQuelVM::ReqDone(TQuelvoVM *Sender)
{
    VistaProBar4->setMarquee(false);
    // All servers are polled; only the shown one changes the display.
    if (Sender == nullptr || Sender != ActiveVM())
        return;
    showReply(Sender->display());
    offerTrustFor(Sender);
}

void TQuelVM::offerTrustFor(const TQuelvoVM *entry)
{
    m_trustAction->setVisible(entry && entry->certificateTrustOffered());
}

void TQuelVM::showLastReplyOf(TQuelvoVM *entry)
{
    if (entry != nullptr && entry == ActiveVM()) {
        showReply(entry->display());
        offerTrustFor(entry);
    }
}

void TQuelVM::showReply(const ReplyDisplay &display)
{
    m_statusText = display.status.text;
    m_statusLead = display.status.lead;
    setTextColor(Label13, qColorOf(display.status.color));
    if (display.figures != FiguresChange::Keep) {
        showFigures(display.rows());
        if (display.figures == FiguresChange::Fill)
            m_shownFigures = display.source;
        else
            m_shownFigures.reset();
        refreshShownUsageMarks();
    }
    // The status and the host line share one row: fitted together, once both are known.
    fitStatusAndHostLines();
}

void TQuelVM::SetBarColor(TVistaProBar *bar)
{
    const int position = bar->position();
    if (position < 50)
        bar->setBarColor(Colors::BarGreen);
    else if (position < 80)
        bar->setBarColor(Colors::BarOrange);
    else
        bar->setBarColor(Colors::BarRose);
}

void TQuelVM::sendPowerCommand(ApiCalls command, const QString &statusText)
{
    if (m_session.list().isEmpty()) {
        bSettingsClick();
        return;
    }
    if (ActiveVM() == nullptr)
        return;
    setStatus(statusText, Colors::Orange);
    m_session.sendCommand(command);
}

void TQuelVM::rkGlassButton2Click()
{
    sendPowerCommand(ApiCallBoot, QStringLiteral("Booting up..."));
}

void TQuelVM::rkGlassButton3Click()
{
    sendPowerCommand(ApiCallReboot, QStringLiteral("Rebooting..."));
}

void TQuelVM::rkGlassButton4Click()
{
    if (!Dialogs::confirm(this, ApplicationTitle, QStringLiteral("Shut down?")))
        return;
    sendPowerCommand(ApiCallShutdown, QStringLiteral("Shutting down..."));
}

void TQuelVM::rkGlassButton1Click()
{
    // The answer comes in the boxes; a click while a check is under way does nothing.
    m_versionCheck->start();
}

void TQuelVM::Label14Click()
{
    QDesktopServices::openUrl(MakerSite::productPageUrl());
}

void TQuelVM::Image2Click()
{
    QDesktopServices::openUrl(MakerSite::donationPageUrl());
}

void TQuelVM::SaveSettings()
{
    m_store.save(m_session.serverConfigs());
}

void TQuelVM::ReadSettings()
{
    m_store.readInto(m_session);
}

void TQuelVM::RevertToSavedSettings()
{
    m_store.revertInto(m_session);
}

void TQuelVM::tellOfLockedValues(const QString &message)
{
    // Locked values stay locked from one read to the next until the user acts; the same news
    // is told once, not at every closing of the settings window.
    const bool news = !message.isEmpty() && message != m_lockedMessageShown;
    m_lockedMessageShown = message;
    if (!news)
        return;
    if (!m_started) {
        m_lockedMessageWaiting = message;
        return;
    }
    Dialogs::showMessage(this, ApplicationTitle, message);
}

void TQuelVM::startupDone()
{
    m_started = true;
    // The servers that can be asked are being asked while the box waits for its OK.
    if (!m_lockedMessageWaiting.isEmpty())
        Dialogs::showMessage(this, ApplicationTitle, std::exchange(m_lockedMessageWaiting, {}));
}

bool TQuelVM::monitorSwitchDown() const
{
    return m_session.monitoring();
}

void TQuelVM::showTileStrip(bool shown)
{
    setTileStripVisible(shown);
    setFixedSize(ClientWidth, shown ? ClientHeightWithTiles : ClientHeight);
}

void TQuelVM::setTileStripVisible(bool visible)
{
    VMpanel->setVisible(visible);
    placeStatusArea();
}

void TQuelVM::setPowerButtonsEnabled(bool enabled)
{
    rkGlassButton2->setEnabled(enabled);
    rkGlassButton3->setEnabled(enabled);
    rkGlassButton4->setEnabled(enabled);
}

void TQuelVM::setServerCaption(const QString &caption)
{
    // A long server name is cut before the Boot button; the tooltip has all of it.
    const int room = BootButtonLeft - ServerCaptionLeft - CaptionGap;
    const QString shown = Label2->fontMetrics().elidedText(caption, Qt::ElideRight, room);
    Label2->setTexts(caption, shown);
    Label2->adjustSize();
    Label2->setToolTip(shown == caption ? QString() : plainToolTip(caption));
}

void TQuelVM::setActivityMarquee(bool on)
{
    VistaProBar4->setMarquee(on);
}

void TQuelVM::flash()
{
    QApplication::alert(this);
}
