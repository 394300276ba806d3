// Every caption of the main window, the settings window and the Preferences window fits the
// place the window gives it, with the fonts this machine has: its text is not cut, it lies
// inside its window, and no caption runs under a neighbour.
//
// CTest runs this suite twice: with the machine's fonts, and with only those of Debian's
// fonts-dejavu-core (a fontconfig file that refuses every other font), the fonts a fresh
// Debian machine has.

#include "app/Application.h"
#include "storage/settings/ServerListStore.h"
#include "core/MonitorSession.h"
#include "gui/windows/TileStrip.h"
#include "app/AppData.h"
#include "gui/windows/MainWindow.h"
#include "storage/settings/DesktopPreferences.h"
#include "gui/desktop/PreferencesWindow.h"
#include "gui/desktop/ServerThresholdsEditor.h"
#include "gui/widgets/UsageMark.h"
#include "gui/windows/SettingsWindow.h"
#include "tests/app/AppTestSupport.h"
#include "gui/widgets/Fonts.h"
#include "gui/widgets/TrkGlassButton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>

// Lets the test table hold a function as a column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<QWidget *()>)

namespace {

using WindowMaker = std::function<QWidget *()>;

// Falls back to the class name, so a fault line can still point at a widget without an object
// name.
QString nameOf(const QWidget *widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

// The caption of a widget that shows one, and the rectangle it is drawn in; an empty caption
// for every other widget.
struct Caption {
    QString text;
    // In the widget's own coordinates, so it can be compared with the widget's rect().
    QRect area;
    // Wrapped text is judged by the height it needs, not by the width of one line.
    bool wraps = false;
};

// Asks each kind of widget for the part left to its text: a check box without its indicator, a
// combo box without its arrow. The style computes these from an option filled in from the widget,
// so the result follows the style in use. A kind not listed here gives an empty caption and is not
// measured, though it still counts as a neighbour in captionFaults().
Caption captionOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return {label->text(), label->contentsRect(), label->wordWrap()};
    if (auto *glass = qobject_cast<TrkGlassButton *>(widget))
        return {glass->text(), glass->textArea()};
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return {box->text(),
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box)};
    }
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        // Only the current entry is measured, not the longer ones the list may hold.
        option.currentText = combo->currentText();
        return {combo->currentText(),
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                               QStyle::SC_ComboBoxEditField, combo)};
    }
    return {};
}

// What is wrong with the captions of one window, one line each; empty when nothing is.
QStringList captionFaults(QWidget *window)
{
    // Collects every fault instead of stopping at the first, so one run shows all captions that
    // need work. Sizes are read as the layout left them, so the window has to be shown before this
    // is called.
    QStringList faults;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // Child windows are skipped because their position is on the screen and not inside a
        // parent. Hidden widgets take no place, so they cannot be cut or overlap anything.
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        const Caption caption = captionOf(widget);
        if (caption.text.isEmpty())
            continue;
        const QString name = nameOf(widget);
        const QFontMetricsF metrics(widget->font());
        if (caption.wraps) {
            // The height the text takes once wrapped at the present width. A label of 200 px that
            // needs 48 px but is 32 px high is reported.
            const int needed = widget->heightForWidth(widget->width());
            if (needed > widget->height())
                faults << QStringLiteral("%1 \"%2\" needs %3 px of height and has %4")
                              .arg(name, caption.text)
                              .arg(needed)
                              .arg(widget->height());
        } else {
            // Widths are fractional and compared without slack: a text of 84.5 px in an area of 84
            // px is a fault.
            const qreal width = metrics.horizontalAdvance(caption.text);
            if (width > caption.area.width())
                faults << QStringLiteral("%1 \"%2\" is %3 px wide in %4 (%5 %6 px), room %7")
                              .arg(name, caption.text)
                              .arg(width)
                              .arg(QFontInfo(widget->font()).family())
                              .arg(widget->font().pixelSize())
                              .arg(widget->font().stretch())
                              .arg(caption.area.width());
            // One pixel of slack for the line height: with 16 px of room, a font of 17 px passes
            // and one of 17.5 px is reported.
            if (metrics.height() > caption.area.height() + 1)
                faults << QStringLiteral("%1 \"%2\" is %3 px high, room %4")
                              .arg(name, caption.text)
                              .arg(metrics.height())
                              .arg(caption.area.height());
        }
        // An empty area is left out here, since for an unwrapped caption the width or height check
        // above has already reported it.
        if (!caption.area.isEmpty() && !widget->rect().contains(caption.area))
            faults << QStringLiteral("%1 draws its caption outside itself").arg(name);
        // Never null here: the widget was found below window and is not a window itself.
        QWidget *parent = widget->parentWidget();
        // Only the direct parent is checked, as geometry() is in that parent's coordinates.
        if (!parent->rect().contains(widget->geometry()))
            faults << QStringLiteral("%1 \"%2\" (%3, %4, %5 x %6) runs off %7 (%8 x %9)")
                          .arg(name, caption.text)
                          .arg(widget->x())
                          .arg(widget->y())
                          .arg(widget->width())
                          .arg(widget->height())
                          .arg(nameOf(parent))
                          .arg(parent->width())
                          .arg(parent->height());
        // Siblings share one coordinate system, so their geometries can be compared directly.
        // Neighbours without a caption count too, as they could cover the text just the same.
        for (QWidget *other : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other == widget || !other->isVisibleTo(window) || other->isWindow())
                continue;
            // Each pair once: by the captioned widget that comes first.
            if (!captionOf(other).text.isEmpty()
                && widgets.indexOf(other) < widgets.indexOf(widget))
                continue;
            // With two overlapping captioned siblings at places 4 and 7 of the list, the pair is
            // reported at 4; at 7 the other one comes earlier and is skipped above. Edges that
            // merely touch do not intersect.
            if (widget->geometry().intersects(other->geometry()))
                faults << QStringLiteral("%1 \"%2\" runs under %3")
                              .arg(name, caption.text, nameOf(other));
        }
    }
    return faults;
}

}  // namespace

class CaptionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyCaptionFitsItsPlace_data();
    void everyCaptionFitsItsPlace();

private:
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<Application> m_program;
    // Owned by m_program; valid only between init() and cleanup().
    TQuelVM *m_window = nullptr;
    std::unique_ptr<DesktopPreferences> m_preferences;
};

void CaptionsTest::initTestCase()
{
    const QStringList families = QFontDatabase::families();
    qInfo("fonts: %s", qPrintable(families.join(QStringLiteral(", "))));
    // QFontInfo gives the family really used after substitution, so the log tells which fonts the
    // widths were measured with.
    qInfo("Segoe UI and Tahoma are drawn in %s and %s",
          qPrintable(QFontInfo(segoeUiFont(13)).family()),
          qPrintable(QFontInfo(tahomaFont(11)).family()));
    // Without any font the measurements would mean nothing, so the whole suite stops here.
    QVERIFY(!families.isEmpty());
}

void CaptionsTest::init()
{
    // The folder sets AppDataDir and the server file is written before the program is made, which
    // then starts with these servers.
    m_folder = std::make_unique<AppFolder>();
    // Two servers, so the tile strip shows.
    m_folder->writeServers({AppFolder::vm("Web 1", "http://127.0.0.1:9/", "k1", "h1", true, 5),
                            AppFolder::vm("Database", "http://127.0.0.1:9/", "k2", "h2", true, 5)});
    m_program = std::make_unique<Application>();
    m_window = &m_program->window();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_preferences = std::make_unique<DesktopPreferences>(AppDataDir);
}

void CaptionsTest::cleanup()
{
    // Taken down in reverse order of init(): the program goes while its data folder still exists.
    m_preferences.reset();
    m_program.reset();
    m_window = nullptr;
    m_folder.reset();
}

void CaptionsTest::everyCaptionFitsItsPlace_data()
{
    // This function runs before init(), when m_window and m_program are still null. The rows
    // therefore hold functions that capture this and read the members only when the test calls
    // them, by which time init() has built a fresh program for that row.
    QTest::addColumn<WindowMaker>("open");

    QTest::newRow("main window") << WindowMaker([this]() -> QWidget * { return m_window; });
    QTest::newRow("main window, every figure above its threshold")
        << WindowMaker([this]() -> QWidget * {
               // The widest percentages there are, each with its mark beside it.
               ApiCallResult result;
               result.Status = "success";
               result.VMStat = "online";
               for (InfoDataArray *figure : {&result.InfoHDD, &result.InfoMEM, &result.InfoBW}) {
                   *figure = InfoDataArray{100, 255, 0, 0};
                   ComputePercent(*figure);
               }
               m_window->showReply(replyDisplay(result, ApiCallInfo));
               // A null window fails the test, so this row cannot pass without the marks it is
               // meant to measure.
               for (const UsageMark *mark : m_window->usageMarks) {
                   if (!mark->isVisible())
                       return nullptr;
               }
               return m_window;
           });
    QTest::newRow("main window, a long server name") << WindowMaker([this]() -> QWidget * {
        // Changes the entry in memory only; the next row starts from a newly written server file.
        ServerList->at(0)->ServerName =
            QStringLiteral("The customer database of the Frankfurt office, primary");
        ServerList->at(0)->MakeActive();
        return m_window;
    });
    QTest::newRow("settings window") << WindowMaker([this]() -> QWidget * {
        // Not kept in a member: the test deletes any window that is not the main one.
        auto *settings = new TvmSettings(m_window, m_program->session(), m_program->store());
        settings->show();
        return settings;
    });
    QTest::newRow("settings window, a server shown") << WindowMaker([this]() -> QWidget * {
        auto *settings = new TvmSettings(m_window, m_program->session(), m_program->store());
        settings->show();
        settings->ComboBox1->setCurrentIndex(3);
        // Setting the index from code does not emit activated(), which Qt keeps for a user's
        // choice, so it is emitted by hand.
        emit settings->ComboBox1->activated(3);
        return settings;
    });
    // Both forms of the window are measured, since the tray flag is passed to its constructor.
    for (const bool tray : {false, true}) {
        QTest::addRow("Preferences, %s", tray ? "with a tray" : "without a tray")
            << WindowMaker([this, tray]() -> QWidget * {
                   auto *window = new PreferencesWindow(*m_preferences, tray, m_window);
                   auto *login = new QCheckBox(QStringLiteral("Start at login"));
                   login->setFont(segoeUiFont(13));
                   window->addOption(login);
                   // The long server name puts the rows of this editor under strain, as the long
                   // name does in the main window.
                   window->addOption(new ServerThresholdsEditor(
                       {{QStringLiteral("Web 1"), {}},
                        {QStringLiteral("The customer database of the Frankfurt office"), {}}}));
                   window->show();
                   return window;
               });
    }
}

void CaptionsTest::everyCaptionFitsItsPlace()
{
    QFETCH(WindowMaker, open);
    QWidget *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The faults are plain strings, so they outlive the window. It is deleted before the check
    // because a failed QVERIFY2 returns at once and would leave it open.
    const QStringList faults = captionFaults(window);
    if (window != m_window)
        delete window;
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(CaptionsTest)
#include "tst_captions.moc"
