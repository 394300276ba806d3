/*
 * Checks that switching autostart on and off puts the right desktop entry in the right folder, and
 * that what it writes can really be launched. Every test works in a temporary folder whose home
 * subfolder stands in for HOME, and finds the entry through a path built independently of
 * AutostartEntry. Most of the checks go through the real file on disk, while the quoting rules are
 * also checked directly on execLine. The environment is shared by the whole process, so it is
 * saved before the first test, set afresh before each one and put back after the last.
 */
#include "storage/settings/AutostartEntry.h"
#include "storage/settings/ExecLine.h"
#include "ProgramInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// The entry that starts the program at login, written into a private home and checked with
// the desktop's own tools: desktop-file-validate reads it, and GLib (as a GNOME session does)
// runs it.
class AutostartTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase and cleanupTestCase once each, and init before every test
    // function and again for every data row. A slot ending in _data supplies the rows for the slot
    // of the same name without that ending.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void entryLiesInConfigFolder_data();
    void entryLiesInConfigFolder();
    void togglingWritesAndRemovesEntry_data();
    void togglingWritesAndRemovesEntry();
    void entryStartsProgramMinimised_data();
    void entryStartsProgramMinimised();
    void execLineQuotesWhatDesktopWouldSplit_data();
    void execLineQuotesWhatDesktopWouldSplit();
    void entryNotWrittenHere_data();
    void entryNotWrittenHere();
    void linkIsReplacedNotWrittenThrough();
    void pathNoDesktopCanRunIsRefused_data();
    void pathNoDesktopCanRunIsRefused();
    void changeThatCannotBeMadeSaysWhy_data();
    void changeThatCannotBeMadeSaysWhy();

private:
    // A subfolder, so that programs, link targets and other config folders can lie beside the home
    // and not in it.
    QString home() const { return m_dir->path() + QStringLiteral("/home"); }
    QString defaultEntryPath() const;
    QString makeProgram(const QString &folderName) const;

    // Null until init() has run; home(), defaultEntryPath() and makeProgram() all dereference it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedHome;
    // Empty optional when the variable was not set at all, which differs from being set to an
    // empty value.
    std::optional<QByteArray> m_savedConfigHome;
};

namespace {

// A missing file and an empty one both give an empty string, which lets a caller poll for a file
// that does not exist yet.
QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces whatever the file held, and counts a short write as a failure. The folder must already
// exist.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The Exec line of the written entry.
QString execOf(const QString &entry)
{
    // Takes the first match in any group. The text comes back as it stands in the file, with
    // quotes and backslashes not undone.
    for (const QString &line : entry.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    }
    return {};
}

// What desktop-file-validate says about the entry: nothing at all when it is clean.
QString validatorComplaints(const QString &path)
{
    QProcess validator;
    // Merged so that complaints are caught whichever stream they are printed on.
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral(DESKTOP_FILE_VALIDATE), {path});
    // Also false when the tool could not be started, so a missing validator fails the test instead
    // of passing as no complaints.
    if (!validator.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(validator.readAll()).trimmed();
    // A failing exit code without any output still has to give some text, because callers take an
    // empty result to mean the entry was accepted. Warnings printed with exit code 0 count as
    // complaints too.
    if (validator.exitCode() != 0 && output.isEmpty())
        return QStringLiteral("desktop-file-validate exited with %1").arg(validator.exitCode());
    return output;
}

const QString MinimizedArgument = QStringLiteral("--minimized");

}  // namespace

void AutostartTest::initTestCase()
{
    // This has to happen before the first init(), which overwrites both variables.
    m_savedHome = qgetenv("HOME");
    if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
}

void AutostartTest::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which by default deletes its
    // folder with all that the last row left there.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(home()));
    qputenv("HOME", home().toLocal8Bit());
    // Besides hiding the real setting, this clears the value that an earlier row of
    // entryLiesInConfigFolder may have set.
    qunsetenv("XDG_CONFIG_HOME");
}

void AutostartTest::cleanupTestCase()
{
    qputenv("HOME", m_savedHome);
    if (m_savedConfigHome)
        qputenv("XDG_CONFIG_HOME", *m_savedConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// Put together by hand and not asked of AutostartEntry, so a wrong path there shows up as a
// missing file here. It holds only while XDG_CONFIG_HOME is unset, as init() leaves it.
QString AutostartTest::defaultEntryPath() const
{
    return home() + QStringLiteral("/.config/autostart/") + ApplicationId
           + QStringLiteral(".desktop");
}

// An executable that writes where it was started from and its arguments, one a line, to the
// file named by AUTOSTART_PROBE_OUT.
QString AutostartTest::makeProgram(const QString &folderName) const
{
    const QString folder = m_dir->path() + u'/' + folderName;
    if (!QDir().mkpath(folder))
        return {};
    const QString path = folder + QStringLiteral("/myquelvovm");
    // The shell's printf repeats its format for each argument, so a start as "/a/myquelvovm
    // --minimized" writes two lines, the path and then the option. The doubled backslash leaves a
    // plain \n for printf to turn into the line break.
    if (!writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$AUTOSTART_PROBE_OUT\"\n"))
        return {};
    // A newly written file has no execute permission, and without it the launch would fail.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void AutostartTest::entryLiesInConfigFolder_data()
{
    QTest::addColumn<std::optional<QString>>("configHome");  // nullopt: unset
    QTest::addColumn<QString>("expectedFolder");             // below the temporary folder

    QTest::newRow("XDG_CONFIG_HOME set")
        << std::optional<QString>(QStringLiteral("/xdg")) << QStringLiteral("/xdg/autostart");
    QTest::newRow("XDG_CONFIG_HOME unset")
        << std::optional<QString>() << QStringLiteral("/home/.config/autostart");
    // The optional holds a value here, an empty string, so the variable is set but empty. That has
    // to count as unset.
    QTest::newRow("XDG_CONFIG_HOME empty")
        << std::optional<QString>(QString()) << QStringLiteral("/home/.config/autostart");
    // The XDG base directory rules allow absolute paths only, so a relative one is ignored and the
    // default folder is used.
    QTest::newRow("XDG_CONFIG_HOME relative")
        << std::optional<QString>(QStringLiteral("relative/config"))
        << QStringLiteral("/home/.config/autostart");
}

void AutostartTest::entryLiesInConfigFolder()
{
    QFETCH(std::optional<QString>, configHome);
    QFETCH(QString, expectedFolder);
    if (configHome) {
        // Absolute values are moved below the temporary folder, so "/xdg" becomes the temporary
        // path followed by "/xdg". A relative value is passed on unchanged, since being relative
        // is what that row tests.
        const QString value =
            configHome->startsWith(u'/') ? m_dir->path() + *configHome : *configHome;
        qputenv("XDG_CONFIG_HOME", value.toLocal8Bit());
    }
    const QString folder = m_dir->path() + expectedFolder;
    QCOMPARE(AutostartEntry::folderPath(), folder);
    QCOMPARE(AutostartEntry::filePath(),
             folder + u'/' + QStringLiteral("com.quelvovm.MyQuelvoVM.desktop"));

    const AutostartEntry entry(QStringLiteral("/usr/bin/myquelvovm"));
    // Nothing has created the autostart folder at this point, so enable() must also make the
    // missing folders above the entry.
    const AutostartChange enabled = entry.enable();
    QVERIFY2(enabled.ok, qPrintable(enabled.message));
    QVERIFY(QFileInfo(folder + QStringLiteral("/com.quelvovm.MyQuelvoVM.desktop")).isFile());
}

void AutostartTest::togglingWritesAndRemovesEntry_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("enabledAfter");

    const QString on = QStringLiteral("enable");
    const QString off = QStringLiteral("disable");
    QTest::newRow("enable") << QStringList{on} << true;
    // Repeated steps must succeed as well: enabling twice keeps the entry, and disabling without
    // an entry is no error.
    QTest::newRow("enable twice") << QStringList{on, on} << true;
    QTest::newRow("enable, disable") << QStringList{on, off} << false;
    QTest::newRow("disable when absent") << QStringList{off} << false;
    QTest::newRow("disable twice") << QStringList{on, off, off} << false;
    QTest::newRow("enable again after disable") << QStringList{on, off, on} << true;
}

void AutostartTest::togglingWritesAndRemovesEntry()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, enabledAfter);
    const QString program = QStringLiteral("/usr/bin/myquelvovm");
    const AutostartEntry entry(program);
    QVERIFY(!entry.isEnabled());

    for (const QString &step : steps) {
        const AutostartChange change =
            step == QStringLiteral("enable") ? entry.enable() : entry.disable();
        QVERIFY2(change.ok, qPrintable(step + QStringLiteral(": ") + change.message));
        QVERIFY(change.message.isEmpty());
        // The state follows from the latest step alone. For enable, disable, disable it reads
        // true, false, false.
        QCOMPARE(entry.isEnabled(), step == QStringLiteral("enable"));
    }
    QCOMPARE(entry.isEnabled(), enabledAfter);
    // Looks at the disk as well, so disabling has to remove the file; marking it as hidden would
    // not be enough.
    QCOMPARE(QFileInfo::exists(defaultEntryPath()), enabledAfter);
    if (!enabledAfter)
        return;
    const QString written = fileText(defaultEntryPath());
    QCOMPARE(execOf(written), QStringLiteral("/usr/bin/myquelvovm --minimized"));
    // The line breaks on both sides pin the whole line, so a longer key such as GenericName or a
    // longer value cannot match.
    QVERIFY(written.contains(QStringLiteral("\nName=My Quelvo VM\n")));
    QVERIFY(written.contains(QStringLiteral("\nIcon=com.quelvovm.MyQuelvoVM\n")));
    const QString complaints = validatorComplaints(defaultEntryPath());
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
}

void AutostartTest::entryStartsProgramMinimised_data()
{
    QTest::addColumn<QString>("folderName");

    // Each folder name has to survive the escapes of the file, the quoting of the Exec line and
    // GLib's parsing of both. If one layer changes a character, GLib looks for a program that is
    // not there.
    QTest::newRow("plain path") << QStringLiteral("bin");
    QTest::newRow("space") << QStringLiteral("my programs");
    QTest::newRow("quotes and dollar") << QStringLiteral("it's \"$HOME\" here");
    QTest::newRow("backslash") << QStringLiteral("back\\slash");
    QTest::newRow("shell characters") << QStringLiteral("a;b&c|d(e)*?#~<x>`y`");
    QTest::newRow("non-ASCII") << QStringLiteral("Programme für dich");
}

// What a session does at login: GLib reads the entry and runs its Exec line.
void AutostartTest::entryStartsProgramMinimised()
{
    QFETCH(QString, folderName);
    const QString program = makeProgram(folderName);
    QVERIFY(!program.isEmpty());
    const AutostartEntry entry(program);
    const AutostartChange change = entry.enable();
    QVERIFY2(change.ok, qPrintable(change.message));
    const QString complaints = validatorComplaints(defaultEntryPath());
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints));

    const QString probe = m_dir->path() + QStringLiteral("/started-with.txt");
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The launched program inherits this from the launcher, which is how the script learns where
    // to write.
    environment.insert(QStringLiteral("AUTOSTART_PROBE_OUT"), probe);
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start(QStringLiteral(GIO_TOOL), {QStringLiteral("launch"), defaultEntryPath()});
    QVERIFY(launcher.waitForFinished(30000));
    QVERIFY2(launcher.exitCode() == 0, launcher.readAll().constData());
    // The launcher may end before the script has written its file, so its exit code alone proves
    // little. Until the file appears fileText gives an empty string, which keeps the wait going
    // for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(fileText(probe).endsWith(u'\n'), 30000);
    // An exact match shows that the path arrived in one piece and that the option was the only
    // argument. A path split at a space would change the first line or add more.
    QCOMPARE(fileText(probe), program + u'\n' + MinimizedArgument + u'\n');
}

void AutostartTest::execLineQuotesWhatDesktopWouldSplit_data()
{
    QTest::addColumn<QStringList>("arguments");
    // An empty optional means that execLine must refuse the arguments.
    QTest::addColumn<std::optional<QString>>("expected");

    using Line = std::optional<QString>;
    QTest::newRow("plain") << QStringList{QStringLiteral("/usr/bin/myquelvovm"), MinimizedArgument}
                           << Line(QStringLiteral("/usr/bin/myquelvovm --minimized"));
    QTest::newRow("space") << QStringList{QStringLiteral("/opt/my vm/myquelvovm")}
                           << Line(QStringLiteral("\"/opt/my vm/myquelvovm\""));
    QTest::newRow("single quote") << QStringList{QStringLiteral("/opt/it's/x")}
                                  << Line(QStringLiteral("\"/opt/it's/x\""));
    // Inside quotes a backslash escapes the quote, and the file doubles every backslash.
    QTest::newRow("double quote") << QStringList{QStringLiteral("/opt/a\"b/x")}
                                  << Line(QStringLiteral("\"/opt/a\\\\\"b/x\""));
    // The literal stands for two backslashes in the file. Reading the file's string value leaves
    // one, and undoing the quotes leaves a plain dollar sign.
    QTest::newRow("dollar") << QStringList{QStringLiteral("/opt/$HOME/x")}
                            << Line(QStringLiteral("\"/opt/\\\\$HOME/x\""));
    QTest::newRow("backtick") << QStringList{QStringLiteral("/opt/`id`/x")}
                              << Line(QStringLiteral("\"/opt/\\\\`id\\\\`/x\""));
    // One backslash in the path becomes two inside the quotes and four in the file, which takes
    // eight in this literal.
    QTest::newRow("backslash") << QStringList{QStringLiteral("/opt/a\\b/x")}
                               << Line(QStringLiteral("\"/opt/a\\\\\\\\b/x\""));
    // A percent sign starts a field code in an Exec line, so such a path is refused and not
    // quoted.
    QTest::newRow("percent") << QStringList{QStringLiteral("/opt/100%/x")} << Line();
    // Reserved characters like the semicolon need the quotes but no backslash.
    QTest::newRow("semicolon") << QStringList{QStringLiteral("/opt/a;b/x")}
                               << Line(QStringLiteral("\"/opt/a;b/x\""));
    // Without the quotes an empty argument would vanish from the line.
    QTest::newRow("empty argument")
        << QStringList{QStringLiteral("/x"), QString()} << Line(QStringLiteral("/x \"\""));
    // A raw line break would end the key in the middle of the path.
    QTest::newRow("line break") << QStringList{QStringLiteral("/opt/a\nb/x")} << Line();
    QTest::newRow("tab") << QStringList{QStringLiteral("/opt/a\tb/x")} << Line();
}

void AutostartTest::execLineQuotesWhatDesktopWouldSplit()
{
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(execLine(arguments), expected);
}

void AutostartTest::entryNotWrittenHere_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");

    // Ends inside the main group, so the keys a row appends belong to the entry itself unless the
    // row opens another group.
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Mine\n";
    // A different program path still counts as enabled, because the desktop would start it all the
    // same.
    QTest::newRow("the user's own entry") << head + "Exec=/opt/mine/myquelvovm\n" << true;
    QTest::newRow("hidden") << head + "Exec=myquelvovm\nHidden=true\n" << false;
    QTest::newRow("switched off by GNOME")
        << head + "Exec=myquelvovm\nX-GNOME-Autostart-enabled=false\n"
        << false;
    QTest::newRow("switched on by GNOME")
        << head + "Exec=myquelvovm\nX-GNOME-Autostart-enabled=true\n"
        << true;
    // Hidden belongs to the action's group here and says nothing about the entry as a whole.
    QTest::newRow("hidden only in another group")
        << head + "Exec=myquelvovm\n[Desktop Action Quit]\nName=Quit\nHidden=true\n"
        << true;
}

// An entry of the program's name that we did not write: it counts as far as the desktop would
// honour it; switching on makes it ours, switching off removes it.
void AutostartTest::entryNotWrittenHere()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);
    QVERIFY(QDir().mkpath(QFileInfo(defaultEntryPath()).path()));
    QVERIFY(writeFile(defaultEntryPath(), entry));

    const AutostartEntry autostart(QStringLiteral("/usr/bin/myquelvovm"));
    // Read first, because enable() replaces the state this row has set up.
    QCOMPARE(autostart.isEnabled(), enabled);
    QVERIFY(autostart.enable().ok);
    // Holds for the hidden and switched-off rows too, so enable() may not just swap the Exec line
    // and keep the keys that turned the entry off.
    QVERIFY(autostart.isEnabled());
    QCOMPARE(execOf(fileText(defaultEntryPath())),
             QStringLiteral("/usr/bin/myquelvovm --minimized"));
    QVERIFY(autostart.disable().ok);
    QVERIFY(!QFileInfo::exists(defaultEntryPath()));
}

void AutostartTest::linkIsReplacedNotWrittenThrough()
{
    // The target is hidden, so isEnabled() can only give false below by reading through the link.
    // It also makes a write through the link easy to notice.
    const QString target = m_dir->path() + QStringLiteral("/menu-entry.desktop");
    const QByteArray menuEntry =
        "[Desktop Entry]\nType=Application\nName=Menu\nExec=myquelvovm\nHidden=true\n";
    QVERIFY(writeFile(target, menuEntry));
    QVERIFY(QDir().mkpath(QFileInfo(defaultEntryPath()).path()));
    QVERIFY(QFile::link(target, defaultEntryPath()));

    const AutostartEntry autostart(QStringLiteral("/usr/bin/myquelvovm"));
    QVERIFY(!autostart.isEnabled());
    const AutostartChange change = autostart.enable();
    QVERIFY2(change.ok, qPrintable(change.message));
    // The link has to give way to a real file, and the target must keep its exact contents, since
    // other things may use it.
    QVERIFY(!QFileInfo(defaultEntryPath()).isSymLink());
    QVERIFY(autostart.isEnabled());
    QCOMPARE(fileText(target).toUtf8(), menuEntry);

    // enable() has replaced the link, so it is set up again to test disable() on its own.
    QVERIFY(QFile::remove(defaultEntryPath()));
    QVERIFY(QFile::link(target, defaultEntryPath()));
    QVERIFY(!autostart.isEnabled());
    QVERIFY(autostart.disable().ok);
    // isSymLink() looks at the link itself, while exists() follows it. Together the two checks
    // show that the link went and its target stayed.
    QVERIFY(!QFileInfo(defaultEntryPath()).isSymLink());
    QVERIFY(QFileInfo::exists(target));
}

void AutostartTest::pathNoDesktopCanRunIsRefused_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("percent sign") << QStringLiteral("/opt/100%/myquelvovm");
    QTest::newRow("line break") << QStringLiteral("/opt/two\nlines/myquelvovm");
}

void AutostartTest::pathNoDesktopCanRunIsRefused()
{
    QFETCH(QString, program);
    const AutostartEntry autostart(program);
    // Empty contents mean that no valid entry can be made for this path; enable() must then fail
    // too.
    QVERIFY(autostart.contents().isEmpty());
    const AutostartChange change = autostart.enable();
    QVERIFY(!change.ok);
    QVERIFY2(change.message.contains(program), qPrintable(change.message));
    QVERIFY(!QFileInfo::exists(defaultEntryPath()));
    // The refusal has to come before anything is created, so not even an empty folder is left
    // behind.
    QVERIFY(!QFileInfo::exists(AutostartEntry::folderPath()));
}

void AutostartTest::changeThatCannotBeMadeSaysWhy_data()
{
    QTest::addColumn<QString>("obstacle");  // "folder at entry" or "file at config folder"
    QTest::addColumn<QString>("named");     // the path the message names, below the home

    QTest::newRow("a folder where the entry goes")
        << QStringLiteral("folder at entry")
        << QStringLiteral("/.config/autostart/com.quelvovm.MyQuelvoVM.desktop");
    QTest::newRow("a file where the autostart folder goes")
        << QStringLiteral("file at autostart folder") << QStringLiteral("/.config/autostart");
}

void AutostartTest::changeThatCannotBeMadeSaysWhy()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, named);
    const QString autostartFolder = home() + QStringLiteral("/.config/autostart");
    if (obstacle == QStringLiteral("folder at entry")) {
        // Creates a folder under the entry's own file name, so no file can be put there.
        QVERIFY(QDir().mkpath(defaultEntryPath()));
    } else {
        QVERIFY(QDir().mkpath(home() + QStringLiteral("/.config")));
        // A plain file now holds the folder's name, so the folder cannot be created.
        QVERIFY(writeFile(autostartFolder, "not a folder"));
    }

    const AutostartEntry autostart(QStringLiteral("/usr/bin/myquelvovm"));
    // Something being in the way does not count as an entry, either before or after the failed
    // attempt.
    QVERIFY(!autostart.isEnabled());
    const AutostartChange enabled = autostart.enable();
    QVERIFY(!enabled.ok);
    QVERIFY2(enabled.message.contains(home() + named), qPrintable(enabled.message));
    QVERIFY(!autostart.isEnabled());

    // The two obstacles differ here. A folder at the entry's path is something disable() cannot
    // remove, so it must report that. With a file in place of the autostart folder no entry can
    // exist, so disabling succeeds with nothing to do and leaves that file alone.
    const AutostartChange disabled = autostart.disable();
    if (obstacle == QStringLiteral("folder at entry")) {
        // Never a folder removed in the entry's name.
        QVERIFY(!disabled.ok);
        QVERIFY2(disabled.message.contains(home() + named), qPrintable(disabled.message));
        QVERIFY(QFileInfo(defaultEntryPath()).isDir());
    } else {
        QVERIFY2(disabled.ok, qPrintable(disabled.message));
        QCOMPARE(fileText(autostartFolder), QStringLiteral("not a folder"));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AutostartTest)
#include "tst_autostart.moc"
