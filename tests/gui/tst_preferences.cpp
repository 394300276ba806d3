/*
 * Checks how desktop preferences travel between setters, an ini file and the controls of the
 * window that edits them. Every test function and data row gets its own temporary folder from
 * init(), which also collects the text of raised boxes in m_messages; cleanup() takes that handler
 * away. Tests put raw ini text on disk or call setters, and many then build a second
 * DesktopPreferences on the same folder, so that the compared values come from disk and not from
 * memory. The window tests use the real controls with clicks and keys, so they first wait until
 * the window is on screen.
 */
#include "storage/settings/DesktopPreferences.h"
#include "gui/desktop/PreferencesWindow.h"
#include "gui/desktop/ServerThresholdsEditor.h"
#include "gui/desktop/ThresholdSpinBox.h"
#include "gui/widgets/Dialogs.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TXiPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

// The desktop preferences beside "Servers.xml", and the window that edits them.

namespace {

// The carriage returns belong to the expected bytes, so a rewrite that only changed the line ends
// would also fail the comparison.
const QByteArray ServersXml =
    QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n<VM>\r\n<Name>web1</Name>\r\n</VM>\r\n");

// A failed check in here returns from this helper, not from the calling test: the failure is
// recorded, but the test goes on. WriteOnly cuts off earlier content, and without the Text flag
// the bytes reach the disk as given.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// A file that can't be opened gives the same empty array as an empty file, so a test that must
// tell them apart has to ask QFile::exists().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Snapshot of five preferences, so that one QCOMPARE covers them together. The rows fill it by
// position: {true, true, false, 5, 7} means start, tray, notify, polls, days. Swapping two bools
// here would still compile and silently change every row. Back-off, usage thresholds and follow-up
// minutes are not part of it and are compared on their own.
struct Values {
    bool startMonitoring;
    bool keepInTray;
    bool notify;
    int failedPolls;
    int certificateDays;
};

// Goes through the public getters, so a stored value that was refused appears here as its default
// and not as the text in the file.
Values valuesOf(const DesktopPreferences &preferences)
{
    return {preferences.startMonitoringAtLaunch(), preferences.keepRunningInTray(),
            preferences.notifyOnStateChange(), preferences.failedPollsBeforeDown(),
            preferences.certificateWarningDays()};
}

// QCOMPARE needs this operator. The fields are listed by hand, so a field added to Values but not
// here would differ without failing a test.
bool operator==(const Values &a, const Values &b)
{
    return a.startMonitoring == b.startMonitoring && a.keepInTray == b.keepInTray
           && a.notify == b.notify && a.failedPolls == b.failedPolls
           && a.certificateDays == b.certificateDays;
}

// QCOMPARE finds this overload through the namespace of Values and prints its text when two
// snapshots differ. The framework frees the result with delete[], which is why it comes from
// QTest::toString() and not from a local buffer.
char *toString(const Values &v)
{
    return QTest::toString(QStringLiteral("start %1 tray %2 notify %3 polls %4 days %5")
                               .arg(v.startMonitoring)
                               .arg(v.keepInTray)
                               .arg(v.notify)
                               .arg(v.failedPolls)
                               .arg(v.certificateDays));
}

// Expected for a missing file and for refused values. Rows that set a single key repeat parts of
// it as literals, such as the 2 polls and 14 days, so a changed default has to be changed there
// too.
const Values Defaults{false, false, true, 2, 14};

}  // namespace

// Lets addColumn and QFETCH carry Values through the data table. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Values)

class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function, and again for each data row,
    // so one row never sees the file another has written.
    void init();
    void cleanup();
    void defaultsWithoutAFile();
    void savedValuesAreReadBackAndServersXmlIsUntouched();
    // Qt Test pairs a slot ending in _data with the slot of the same name without the ending, and
    // runs that one once per row. Renaming one of the two breaks the pair.
    void storedValuesAreChecked_data();
    void storedValuesAreChecked();
    void failedPollsStayInRange();
    void thresholdsAndFollowUpAreRead_data();
    void thresholdsAndFollowUpAreRead();
    void windowEditsThresholdsAndFollowUp();
    void aServersThresholdIsTyped_data();
    void aServersThresholdIsTyped();
    void eachServerKeepsItsOwnThresholds();
    void otherKeysOfTheFileAreKept();
    void aFileThatCannotBeWrittenIsReported();
    void aFileThatCannotBeReadIsReported_data();
    void aFileThatCannotBeReadIsReported();
    void aFileBrokenByHandIsMendedBySaving();

    void windowShowsTheStoredPreferences();
    void backOffIsOffUntilTickedAndSaved();
    void windowSavesOnlyOnOk_data();
    void windowSavesOnlyOnOk();
    void withoutATrayKeepingInTheTrayIsDisabledAndSaysWhy_data();
    void withoutATrayKeepingInTheTrayIsDisabledAndSaysWhy();
    void aSaveThatFailsKeepsTheWindowOpen();
    void everyControlIsNamedAndEveryTextPlain();
    void roomForOneMoreOption();
    void opensWithoutALayoutWarning_data();
    void opensWithoutALayoutWarning();

private:
    // Replaced by every init(); the old folder is removed from disk with its content when its
    // object goes.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Where the tests put their hand-written files. defaultsWithoutAFile() checks that the class
    // uses the same path.
    QString m_path;
    QStringList m_messages;
};

void PreferencesTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_path = m_folder->filePath(QStringLiteral("Preferences.ini"));
    m_messages.clear();
    // Each box is recorded and answered at once as accepted with no text, so no test waits for a
    // user.
    Dialogs::setHandler([this](const Dialogs::Request &request) {
        m_messages << request.text;
        return Dialogs::Answer{true, {}};
    });
}

void PreferencesTest::cleanup()
{
    // The lambda from init() holds a pointer to this test object, so it must not stay installed
    // after the test.
    Dialogs::setHandler({});
}

void PreferencesTest::defaultsWithoutAFile()
{
    const DesktopPreferences preferences(m_folder->path());
    QCOMPARE(valuesOf(preferences), Defaults);
    // If the class used another path, the tests that write to m_path by hand would only ever see
    // defaults, so this check carries the others.
    QCOMPARE(preferences.filePath(), m_path);
    QVERIFY(preferences.readProblem().isEmpty());
    QVERIFY(!QFile::exists(m_path));  // reading makes no file
}

void PreferencesTest::savedValuesAreReadBackAndServersXmlIsUntouched()
{
    const QString servers = m_folder->filePath(QStringLiteral("Servers.xml"));
    writeFile(servers, ServersXml);
    // The folder is given with a trailing slash here and without one for the second object; both
    // spellings have to lead to the same file.
    DesktopPreferences preferences(m_folder->path() + QLatin1Char('/'));
    // Each of the five values set here differs from its default, so one that was not stored would
    // show up after reading back.
    preferences.setStartMonitoringAtLaunch(true);
    preferences.setKeepRunningInTray(true);
    preferences.setNotifyOnStateChange(false);
    preferences.setFailedPollsBeforeDown(7);
    preferences.setCertificateWarningDays(30);
    QString error;
    QVERIFY2(preferences.save(&error), qPrintable(error));

    const DesktopPreferences again(m_folder->path());
    QCOMPARE(valuesOf(again), (Values{true, true, false, 7, 30}));
    QCOMPARE(readFile(servers), ServersXml);
    // QDir sorts by name, which gives this order. Comparing the whole list also catches a
    // temporary or backup file left behind, as long as it is not a hidden one.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("Preferences.ini"), QStringLiteral("Servers.xml")}));
}

// Each row is raw file text and the snapshot it has to lead to. A key that is left out takes its
// default.
void PreferencesTest::storedValuesAreChecked_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Values>("values");
    // Yes and no are accepted in any of the spellings used here, capitals included.
    QTest::newRow("written by hand")
        << QByteArray("[General]\nStartMonitoringAtLaunch=TRUE\nKeepRunningInTray=true\n"
                      "NotifyOnStateChange=false\nFailedPollsBeforeDown=5\n"
                      "CertificateWarningDays=7\n")
        << Values{true, true, false, 5, 7};
    // A 1 doesn't count as yes. The empty NotifyOnStateChange matters most: an ordinary conversion
    // to bool would make it false, while the expected default is true.
    QTest::newRow("not yes or no") << QByteArray("[General]\nStartMonitoringAtLaunch=maybe\n"
                                                 "KeepRunningInTray=1\nNotifyOnStateChange=\n")
                                   << Defaults;
    // A stored 0 lies just below the range 1 to 99, and the 100 in the next row just above it.
    // Both lead to the default 2, not to the nearest limit as in the setter.
    QTest::newRow("no failed polls")
        << QByteArray("[General]\nFailedPollsBeforeDown=0\n") << Defaults;
    QTest::newRow("too many failed polls")
        << QByteArray("[General]\nFailedPollsBeforeDown=100\n") << Defaults;
    QTest::newRow("not a number") << QByteArray("[General]\nFailedPollsBeforeDown=two\n")
                                  << Defaults;
    // 99 is the last accepted value. The 14 days come from the missing key.
    QTest::newRow("the extremes") << QByteArray("[General]\nFailedPollsBeforeDown=99\n")
                                  << Values{false, false, true, 99, 14};
    // For the certificate warning 0 is a valid value that must be kept, unlike for the failed
    // polls.
    QTest::newRow("certificate warnings off")
        << QByteArray("[General]\nCertificateWarningDays=0\n") << Values{false, false, true, 2, 0};
    QTest::newRow("certificate warnings a year ahead")
        << QByteArray("[General]\nCertificateWarningDays=365\n")
        << Values{false, false, true, 2, 365};
    // 365 is still accepted in the row before; one more falls back to 14 and is not cut to 365.
    QTest::newRow("certificate warnings beyond a year")
        << QByteArray("[General]\nCertificateWarningDays=366\n") << Defaults;
    QTest::newRow("certificate warnings before the end, negative")
        << QByteArray("[General]\nCertificateWarningDays=-3\n") << Defaults;
    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty. The eight bytes are the seven written out and the literal's closing
    // zero.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff[\x01=\x02\n", 8) << Defaults;
}

void PreferencesTest::storedValuesAreChecked()
{
    QFETCH(QByteArray, content);
    QFETCH(Values, values);
    writeFile(m_path, content);
    // The object is built after the file was written, so it meets this row's content and no
    // earlier state.
    QCOMPARE(valuesOf(DesktopPreferences(m_folder->path())), values);
}

// The setter moves a value to the nearest limit, 0 to 1 and 500 to 99, whereas the same kind of
// value in a file is replaced by the default 2.
void PreferencesTest::failedPollsStayInRange()
{
    DesktopPreferences preferences(m_folder->path());
    preferences.setFailedPollsBeforeDown(0);
    QCOMPARE(preferences.failedPollsBeforeDown(), 1);
    preferences.setFailedPollsBeforeDown(500);
    QCOMPARE(preferences.failedPollsBeforeDown(), 99);
}

// thresholds: disk, memory, bandwidth as "90/95/off"; then the follow-up's minutes.
void PreferencesTest::thresholdsAndFollowUpAreRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("thresholds");
    QTest::addColumn<int>("minutes");
    // Empty content stands for no file at all; the test skips the writing for this row.
    QTest::newRow("no file: the defaults") << QByteArray() << QStringLiteral("90/95/90") << 5;
    // A stored 0 means that the threshold is off, and 100 is still within the range.
    QTest::newRow("written by hand")
        << QByteArray("[General]\nDiskThreshold=80\nMemoryThreshold=0\nBandwidthThreshold=100\n"
                      "PowerFollowUpMinutes=12\n")
        << QStringLiteral("80/off/100") << 12;
    // Each bad value falls back to the default of its own kind: 101 to 90, -3 to 95, the word to
    // 90. For the minutes 0 is not a way to switch off, so it gives 5.
    QTest::newRow("out of range or not numbers: the defaults")
        << QByteArray("[General]\nDiskThreshold=101\nMemoryThreshold=-3\nBandwidthThreshold=lots\n"
                      "PowerFollowUpMinutes=0\n")
        << QStringLiteral("90/95/90") << 5;
    QTest::newRow("follow-up too long")
        << QByteArray("[General]\nPowerFollowUpMinutes=61\n") << QStringLiteral("90/95/90") << 5;
}

namespace {

// Joins the thresholds in the order of AllUsageKinds, so the expected strings rely on that order
// being disk, memory, bandwidth. An empty optional becomes "off": 80, none and 100 give
// "80/off/100".
QString thresholdsText(const UsageThresholds &thresholds)
{
    QStringList parts;
    for (const UsageKind kind : AllUsageKinds) {
        const std::optional<int> percent = thresholds.of(kind);
        parts << (percent ? QString::number(*percent) : QStringLiteral("off"));
    }
    return parts.join(QLatin1Char('/'));
}

}  // namespace

void PreferencesTest::thresholdsAndFollowUpAreRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, thresholds);
    QFETCH(int, minutes);
    // Writing the empty content would make an empty file, which is a different case from a missing
    // one.
    if (!content.isEmpty())
        writeFile(m_path, content);
    const DesktopPreferences preferences(m_folder->path());
    QCOMPARE(thresholdsText(preferences.usageThresholds()), thresholds);
    QCOMPARE(preferences.powerFollowUpMinutes(), minutes);
}

void PreferencesTest::windowEditsThresholdsAndFollowUp()
{
    DesktopPreferences preferences(m_folder->path());
    UsageThresholds stored = DesktopPreferences::defaultUsageThresholds();
    // Set on the object only and not saved: the window takes its values from the object it is
    // given, and there is no file yet.
    stored.set(UsageKind::Memory, std::nullopt);
    preferences.setUsageThresholds(stored);
    PreferencesWindow window(preferences, true);
    window.show();
    // Clicks and keys may be lost before the window is on screen, so the input below has to wait
    // for this.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window keeps its boxes and spin boxes in arrays indexed by the value of UsageKind.
    const size_t disk = size_t(UsageKind::Disk);
    const size_t memory = size_t(UsageKind::Memory);
    const size_t bandwidth = size_t(UsageKind::Bandwidth);
    // A threshold switched off shows greyed, at its default.
    QVERIFY(!window.thresholdBoxes[memory]->isChecked());
    QVERIFY(!window.thresholdSpins[memory]->isEnabled());
    QCOMPARE(window.thresholdSpins[memory]->value(), 95);
    QVERIFY(window.thresholdBoxes[disk]->isChecked());
    QCOMPARE(window.thresholdSpins[disk]->value(), 90);
    QCOMPARE(window.followUpBox->value(), 5);
    QCOMPARE(window.thresholdSpins[disk]->maximum(), 100);
    // The buddy link lets the label's shortcut lead to the spin box.
    QCOMPARE(window.followUpLabel->buddy(), window.followUpBox);

    // Ticking memory again without typing a number must take over the 95 that was shown greyed,
    // the middle part of "85/95/off" below.
    QTest::mouseClick(window.thresholdBoxes[memory], Qt::LeftButton);
    QVERIFY(window.thresholdSpins[memory]->isEnabled());
    QTest::mouseClick(window.thresholdBoxes[bandwidth], Qt::LeftButton);
    QVERIFY(!window.thresholdSpins[bandwidth]->isEnabled());
    window.thresholdSpins[disk]->setFocus();
    // With everything selected the typed digits replace the 90; otherwise they would be added to
    // it.
    window.thresholdSpins[disk]->selectAll();
    QTest::keyClicks(window.thresholdSpins[disk], QStringLiteral("85"));
    window.followUpBox->setFocus();
    window.followUpBox->selectAll();
    QTest::keyClicks(window.followUpBox, QStringLiteral("10"));
    QTest::mouseClick(window.okButton, Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());

    const DesktopPreferences again(m_folder->path());
    QCOMPARE(thresholdsText(again.usageThresholds()), QStringLiteral("85/95/off"));
    QCOMPARE(again.powerFollowUpMinutes(), 10);
    // Off is written as 0, the same number that is read back as off.
    QVERIFY(readFile(m_path).contains("BandwidthThreshold=0"));
}

// mode: what the box gives afterwards, "default", "off" or the percentage.
void PreferencesTest::aServersThresholdIsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("mode");
    QTest::newRow("a percentage") << QStringLiteral("85") << QStringLiteral("85 %")
                                  << QStringLiteral("85");
    // The sign may be typed along with the number and must not appear twice afterwards.
    QTest::newRow("with its sign")
        << QStringLiteral("70 %") << QStringLiteral("70 %") << QStringLiteral("70");
    QTest::newRow("off") << QStringLiteral("off") << QStringLiteral("off") << QStringLiteral("off");
    QTest::newRow("default") << QStringLiteral("default") << QStringLiteral("default")
                             << QStringLiteral("default");
    // 1 and 5 make 15. The 0 after them would make 150, so that key is refused and 15 stays.
    QTest::newRow("the key past 100 is not taken")
        << QStringLiteral("150") << QStringLiteral("15 %") << QStringLiteral("15");
    // The "o" could be the start of "off", yet the box has to end on a whole choice and not on a
    // half-typed word.
    QTest::newRow("letters are not taken")
        << QStringLiteral("lots") << QStringLiteral("default") << QStringLiteral("default");
}

void PreferencesTest::aServersThresholdIsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, mode);
    ThresholdSpinBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    box.selectAll();
    QTest::keyClicks(&box, typed);
    // Return and the loss of focus both end the editing, so the checks below see the finished
    // value and not the text as it was being typed.
    QTest::keyClick(&box, Qt::Key_Return);
    box.clearFocus();
    QCOMPARE(box.text(), shown);
    const ThresholdOverride::Item item = box.item();
    // percent is read only when the mode is neither Inherit nor Off, since in those two modes it
    // carries no threshold.
    const QString got = item.mode == ThresholdOverride::Mode::Inherit ? QStringLiteral("default")
                        : item.mode == ThresholdOverride::Mode::Off   ? QStringLiteral("off")
                                                                    : QString::number(item.percent);
    QCOMPARE(got, mode);

    // Stepping up from the default goes through off to 1 %.
    box.setItem({ThresholdOverride::Mode::Inherit, 0});
    // The two words take the steps below 1 %, so a threshold of 0 % can't be reached by stepping.
    box.stepBy(1);
    QCOMPARE(box.text(), QStringLiteral("off"));
    box.stepBy(1);
    QCOMPARE(box.item(), (ThresholdOverride::Item{ThresholdOverride::Mode::Percent, 1}));
}

void PreferencesTest::eachServerKeepsItsOwnThresholds()
{
    using Mode = ThresholdOverride::Mode;
    // Only web2 gets an override, so whatever web1 shows at first has to be "default".
    ThresholdOverride web2;
    web2.items[size_t(UsageKind::Memory)] = {Mode::Off, 0};
    ServerThresholdsEditor editor(
        {{QStringLiteral("web1"), {}}, {QStringLiteral("<b>web2</b>"), web2}});
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.serverBox->count(), 2);
    QCOMPARE(editor.serverBox->itemText(1), QStringLiteral("<b>web2</b>"));
    QCOMPARE(editor.captionLabel->buddy(), editor.serverBox);
    const size_t disk = size_t(UsageKind::Disk);
    const size_t memory = size_t(UsageKind::Memory);
    QCOMPARE(editor.kindBoxes[disk]->text(), QStringLiteral("default"));

    // The 80 has to be kept for web1 when the selection moves on, must not appear for web2, and
    // has to be there again after going back.
    editor.kindBoxes[disk]->setItem({Mode::Percent, 80});  // web1's
    editor.serverBox->setCurrentIndex(1);
    QCOMPARE(editor.kindBoxes[disk]->text(), QStringLiteral("default"));
    QCOMPARE(editor.kindBoxes[memory]->text(), QStringLiteral("off"));
    // This takes away web2's only override, so its result has to be empty at the end and not a
    // list of defaults.
    editor.kindBoxes[memory]->setItem({Mode::Inherit, 0});
    editor.serverBox->setCurrentIndex(0);
    QCOMPARE(editor.kindBoxes[disk]->text(), QStringLiteral("80 %"));

    const QList<ThresholdOverride> edited = editor.overrides();
    // The results come in the order in which the servers were handed in: web1 first, then web2.
    QCOMPARE(edited.size(), 2);
    QCOMPARE(edited.at(0).items[disk], (ThresholdOverride::Item{Mode::Percent, 80}));
    QVERIFY(edited.at(1).isEmpty());

    // Without servers there is nothing to set.
    ServerThresholdsEditor none({});
    QVERIFY(!none.serverBox->isEnabled());
    QVERIFY(!none.kindBoxes[disk]->isEnabled());
    QVERIFY(none.overrides().isEmpty());
}

void PreferencesTest::otherKeysOfTheFileAreKept()
{
    // A later version's preferences survive a save by this one.
    writeFile(m_path, "[General]\nFailedPollsBeforeDown=4\n[Later]\nSomething=kept\n");
    DesktopPreferences preferences(m_folder->path());
    // Only this value is changed. The 4 polls were read from the file and must be in it again
    // after saving.
    preferences.setNotifyOnStateChange(false);
    QString error;
    QVERIFY(preferences.save(&error));
    const QByteArray saved = readFile(m_path);
    QVERIFY2(saved.contains("Something=kept"), saved.constData());
    QVERIFY2(saved.contains("FailedPollsBeforeDown=4"), saved.constData());
}

void PreferencesTest::aFileThatCannotBeWrittenIsReported()
{
    // The folder is a plain file, so nothing can be written inside it.
    const QString notAFolder = m_folder->filePath(QStringLiteral("plain"));
    writeFile(notAFolder, "x");
    DesktopPreferences preferences(notAFolder);
    preferences.setFailedPollsBeforeDown(9);
    QString error;
    QVERIFY(!preferences.save(&error));
    // The message shows the path with the platform's own separators, so the expected path is
    // converted before it is searched for.
    QVERIFY2(error.contains(QDir::toNativeSeparators(preferences.filePath())), qPrintable(error));
    // A failed save must leave the file that is in the way as it was.
    QCOMPARE(readFile(notAFolder), QByteArray("x"));
}

void PreferencesTest::aFileThatCannotBeReadIsReported_data()
{
    QTest::addColumn<bool>("folderInItsPlace");
    // A broken file can be replaced by saving, a folder standing at its path can't.
    QTest::addColumn<bool>("canSave");
    QTest::newRow("broken file") << false << true;
    QTest::newRow("a folder in its place") << true << false;
}

void PreferencesTest::aFileThatCannotBeReadIsReported()
{
    QFETCH(bool, folderInItsPlace);
    QFETCH(bool, canSave);
    // Both cases make reading fail: a folder under the file's name, or a section header without
    // its closing bracket. The 5 in the broken file must not be taken over.
    if (folderInItsPlace)
        QVERIFY(QDir().mkpath(m_path));
    else
        writeFile(m_path, "[General\nFailedPollsBeforeDown=5\n");
    DesktopPreferences preferences(m_folder->path());
    QVERIFY2(preferences.readProblem().contains(QDir::toNativeSeparators(m_path)),
             qPrintable(preferences.readProblem()));
    QCOMPARE(valuesOf(preferences), Defaults);

    // Saving again mends a broken file.
    preferences.setFailedPollsBeforeDown(3);
    QString error;
    QCOMPARE(preferences.save(&error), canSave);
    // The error text has to be empty exactly when the save worked.
    QCOMPARE(error.isEmpty(), canSave);
    if (canSave) {
        const DesktopPreferences again(m_folder->path());
        QVERIFY(again.readProblem().isEmpty());
        QCOMPARE(again.failedPollsBeforeDown(), 3);
    }
}

void PreferencesTest::aFileBrokenByHandIsMendedBySaving()
{
    // Built while there is no file, so the object knows of no read problem. The damage is done
    // afterwards, and save() has to cope with it by itself.
    DesktopPreferences preferences(m_folder->path());
    writeFile(m_path, "[General\nKeepRunningInTray=true\n");  // edited while the program runs
    preferences.setFailedPollsBeforeDown(4);
    QString error;
    QVERIFY2(preferences.save(&error), qPrintable(error));
    const DesktopPreferences again(m_folder->path());
    QVERIFY(again.readProblem().isEmpty());
    QCOMPARE(again.failedPollsBeforeDown(), 4);
}

void PreferencesTest::windowShowsTheStoredPreferences()
{
    // These values are never saved, so what the window shows can only come from the object and not
    // from disk.
    DesktopPreferences preferences(m_folder->path());
    preferences.setKeepRunningInTray(true);
    preferences.setNotifyOnStateChange(false);
    preferences.setFailedPollsBeforeDown(6);
    PreferencesWindow window(preferences, true);
    QCOMPARE(window.windowTitle(), QStringLiteral("Preferences"));
    QVERIFY(!window.startMonitoringBox->isChecked());
    QVERIFY(window.keepInTrayBox->isChecked());
    QVERIFY(!window.notifyBox->isChecked());
    QCOMPARE(window.failedPollsBox->value(), 6);
    // The spin box has the same limits, 1 and 99, to which the setter moves a value.
    QCOMPARE(window.failedPollsBox->minimum(), 1);
    QCOMPARE(window.failedPollsBox->maximum(), 99);
    QCOMPARE(window.startMonitoringBox->text(),
             QStringLiteral("Start monitoring when the program starts"));
    QCOMPARE(window.keepInTrayBox->text(),
             QStringLiteral("Keep running in the tray when the window is closed"));
    QCOMPARE(window.notifyBox->text(),
             QStringLiteral("Notify when a server goes down or comes back"));
}

void PreferencesTest::backOffIsOffUntilTickedAndSaved()
{
    QVERIFY(!DesktopPreferences(m_folder->path()).backOffWhileDown());
    writeFile(m_path, "[General]\nBackOffWhileDown=maybe\n");
    QVERIFY(!DesktopPreferences(m_folder->path()).backOffWhileDown());
    // The window part has to start from the defaults, and the file checked at the end has to be
    // one that OK has made.
    QFile::remove(m_path);

    DesktopPreferences preferences(m_folder->path());
    PreferencesWindow window(preferences, true);
    QCOMPARE(window.backOffBox->text(), QStringLiteral("Poll less often while a server is down"));
    QVERIFY(!window.backOffBox->isChecked());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.backOffBox, Qt::LeftButton);
    QTest::mouseClick(window.okButton, Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
    // The object handed to the window has to know the new value, and so does a new object that
    // reads the file.
    QVERIFY(preferences.backOffWhileDown());
    QVERIFY(DesktopPreferences(m_folder->path()).backOffWhileDown());
    QVERIFY2(readFile(m_path).contains("BackOffWhileDown=true"), readFile(m_path).constData());
    // The others stay as they were.
    QCOMPARE(valuesOf(DesktopPreferences(m_folder->path())), Defaults);
}

void PreferencesTest::windowSavesOnlyOnOk_data()
{
    QTest::addColumn<QString>("close");
    QTest::addColumn<bool>("saved");
    QTest::newRow("OK") << QStringLiteral("ok") << true;
    QTest::newRow("Enter") << QStringLiteral("enter") << true;
    QTest::newRow("Cancel") << QStringLiteral("cancel") << false;
    // Enter goes to the button that has the focus, so here it must cancel although Enter elsewhere
    // confirms.
    QTest::newRow("Enter on Cancel") << QStringLiteral("enter on cancel") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
}

void PreferencesTest::windowSavesOnlyOnOk()
{
    QFETCH(QString, close);
    QFETCH(bool, saved);
    DesktopPreferences preferences(m_folder->path());
    PreferencesWindow window(preferences, true);
    QSignalSpy savedSpy(&window, &PreferencesWindow::saved);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Four of the five values are changed before closing, so a single one that slipped through on
    // Cancel would be noticed. Keeping in the tray stays off, hence {true, false, false, 12, 30}.
    QTest::mouseClick(window.startMonitoringBox, Qt::LeftButton);
    QTest::mouseClick(window.notifyBox, Qt::LeftButton);
    window.failedPollsBox->setFocus();
    window.failedPollsBox->selectAll();
    QTest::keyClicks(window.failedPollsBox, QStringLiteral("12"));
    QCOMPARE(window.failedPollsBox->value(), 12);
    window.certificateDaysBox->setFocus();
    window.certificateDaysBox->selectAll();
    QTest::keyClicks(window.certificateDaysBox, QStringLiteral("30"));
    QCOMPARE(window.certificateDaysBox->value(), 30);

    if (close == QLatin1String("ok")) {
        QTest::mouseClick(window.okButton, Qt::LeftButton);
    } else if (close == QLatin1String("cancel")) {
        QTest::mouseClick(window.cancelButton, Qt::LeftButton);
    } else if (close == QLatin1String("enter")) {
        // The key goes to the spin box; it has to be passed on so that it confirms the window.
        QTest::keyClick(window.failedPollsBox, Qt::Key_Return);
    } else if (close == QLatin1String("enter on cancel")) {
        window.cancelButton->setFocus();
        QTest::keyClick(window.cancelButton, Qt::Key_Return);
    } else {
        QTest::keyClick(&window, Qt::Key_Escape);
    }
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(window.result(), saved ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(savedSpy.count(), saved ? 1 : 0);
    // Without saving, the object, the disk and the signal all have to show no change, and not even
    // a file with defaults may appear.
    const Values expected = saved ? Values{true, false, false, 12, 30} : Defaults;
    QCOMPARE(valuesOf(preferences), expected);
    QCOMPARE(valuesOf(DesktopPreferences(m_folder->path())), expected);
    QCOMPARE(QFile::exists(m_path), saved);
}

void PreferencesTest::withoutATrayKeepingInTheTrayIsDisabledAndSaysWhy_data()
{
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("tray") << true;
    QTest::newRow("no tray") << false;
}

void PreferencesTest::withoutATrayKeepingInTheTrayIsDisabledAndSaysWhy()
{
    QFETCH(bool, trayAvailable);
    DesktopPreferences preferences(m_folder->path());
    PreferencesWindow window(preferences, trayAvailable);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.keepInTrayBox->isEnabled(), trayAvailable);
    QCOMPARE(window.noTrayLabel->isVisible(), !trayAvailable);
    QCOMPARE(window.noTrayLabel->text(),
             QStringLiteral("This desktop has no system tray, so closing the window always "
                            "ends the program."));
    // A click on the disabled box changes nothing.
    QTest::mouseClick(window.keepInTrayBox, Qt::LeftButton);
    // The box starts unticked, so with a tray the click ticks it and without one it stays off. In
    // both cases the state equals trayAvailable.
    QCOMPARE(window.keepInTrayBox->isChecked(), trayAvailable);
    // Nothing is cut off or hidden behind another control.
    QVERIFY(window.noTrayLabel->geometry().bottom() < window.notifyBox->geometry().top()
            || trayAvailable);
}

void PreferencesTest::aSaveThatFailsKeepsTheWindowOpen()
{
    const QString notAFolder = m_folder->filePath(QStringLiteral("plain"));
    writeFile(notAFolder, "x");
    // The folder is a plain file, as in aFileThatCannotBeWrittenIsReported(), so the window opens
    // normally and only OK meets the failure.
    DesktopPreferences preferences(notAFolder);
    PreferencesWindow window(preferences, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.startMonitoringBox, Qt::LeftButton);
    QTest::mouseClick(window.okButton, Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.at(0).contains(QStringLiteral("could not be saved")),
             qPrintable(m_messages.at(0)));
    QVERIFY(window.isVisible());
    QVERIFY(window.startMonitoringBox->isChecked());  // as the user left it
    QVERIFY(!preferences.startMonitoringAtLaunch());  // and nothing taken over
}

void PreferencesTest::everyControlIsNamedAndEveryTextPlain()
{
    DesktopPreferences preferences(m_folder->path());
    PreferencesWindow window(preferences, false);
    // Goes through the children at every depth, so a control added to the window later is checked
    // as well.
    for (QWidget *control : window.findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QSpinBox *>(control))
            QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
        // With Qt's automatic text format a text that looks like markup would be rendered as such.
        if (auto *label = qobject_cast<QLabel *>(control))
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
    }
    QCOMPARE(window.failedPollsLabel->buddy(), window.failedPollsBox);
}

void PreferencesTest::roomForOneMoreOption()
{
    DesktopPreferences preferences(m_folder->path());
    PreferencesWindow window(preferences, true);
    const int heightBefore = window.height();
    auto *login = new QCheckBox(QStringLiteral("Start at login"));
    // The check box becomes a child of the window's body and is deleted with it, so the test
    // doesn't delete it.
    window.addOption(login);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.height() > heightBefore);
    QCOMPARE(login->parentWidget(), window.body);
    // Below the other items, above the buttons, overlapping nothing.
    QVERIFY(login->geometry().top() > window.failedPollsBox->geometry().bottom());
    QVERIFY(login->geometry().bottom() < window.okButton->geometry().top());
    QVERIFY(login->isVisible());
}

void PreferencesTest::opensWithoutALayoutWarning_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("without a tray") << false;
    QTest::newRow("with a tray") << true;
}

void PreferencesTest::opensWithoutALayoutWarning()
{
    QFETCH(bool, tray);
    // What Qt says about sizes it cannot use fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Q(Widget|Layout)")));
    DesktopPreferences preferences(m_folder->path());
    PreferencesWindow window(preferences, tray);
    window.addOption(new QCheckBox(QStringLiteral("Start at login")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The width is the same with and without the tray note; only the height may follow the
    // content.
    QCOMPARE(window.width(), 420);
    // Every item has the height it asks for; the note wraps to its lines.
    for (QWidget *item : window.body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!item->isVisible())
            continue;
        // A wrapping label needs a height that depends on the width it really got, so its size
        // hint would be the wrong measure. The maximum height is a cap, because an item may ask
        // for more than it is allowed to have.
        const int wanted = qMin(item->maximumHeight(), item->hasHeightForWidth()
                                                           ? item->heightForWidth(item->width())
                                                           : item->sizeHint().height());
        QVERIFY2(item->height() >= wanted,
                 qPrintable(QStringLiteral("%1 has %2 px of height, needs %3")
                                .arg(item->accessibleName())
                                .arg(item->height())
                                .arg(wanted)));
    }
}

// The macro makes the application object that widgets need and runs the slots. The moc file is
// included because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(PreferencesTest)
#include "tst_preferences.moc"
