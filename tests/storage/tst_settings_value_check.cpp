/*
 * Checks the messages with which the settings code refuses values: empty text means accepted,
 * other text says what is wrong. Typed values go through settingsValueProblem(), text in its
 * stored form through storedTextProblem(), and intervals through monitorIntervalProblem(). The
 * table-driven tests have a _data slot that fills rows, and QTest runs the test of the same name
 * once per row. The tests touch no file: they compare returned text with what the row expects.
 */
#include "storage/settings/SettingsValueCheck.h"

#include <QTest>

// Makes SettingsField known to Qt's meta-type system, through which the "field" columns store
// their values.
Q_DECLARE_METATYPE(SettingsField)

class SettingsValueCheckTest : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a test with the slot whose name adds _data. Renaming one without the other
    // leaves the test without its rows, and its QFETCH lines then find no data.
    void refusesWhatWouldBreakTheFile_data();
    void refusesWhatWouldBreakTheFile();
    void storedTextMustReadBackAsItIs_data();
    void storedTextMustReadBackAsItIs();
    void emptyNameIsRefused();
    void intervalMustFitTheTimer_data();
    void intervalMustFitTheTimer();
};

// The first seven rows are accepted, the rest refused. The rows treat the items as ordered
// ServerName, Host, Key, Hash and then the monitor items, and what a value may hold depends on its
// place in that order.
void SettingsValueCheckTest::refusesWhatWouldBreakTheFile_data()
{
    QTest::addColumn<SettingsField>("field");
    QTest::addColumn<QString>("value");
    // Empty when the value is accepted, else a text the message must contain.
    QTest::addColumn<QString>("problem");

    const auto name = SettingsField::ServerName;
    const auto host = SettingsField::Host;
    const auto key = SettingsField::Key;
    const auto hash = SettingsField::Hash;
    const QString lineBreak = QStringLiteral("line break");

    QTest::newRow("plain name") << name << QStringLiteral("Web 1") << QString();
    QTest::newRow("markup in name") << name << QStringLiteral("a<b> & c") << QString();
    QTest::newRow("tab in name") << name << QStringLiteral("a\tb") << QString();
    // An item's own opening tag is accepted; it is the closing one that is refused, in the rows
    // further down.
    QTest::newRow("own opening tag in name") << name << QStringLiteral("<ServerName>") << QString();
    // A tag of an item that comes before this one is accepted, here </ServerName> inside a host.
    QTest::newRow("earlier item's closing tag in host")
        << host << QStringLiteral("http://h/</ServerName>") << QString();
    QTest::newRow("url with query")
        << host << QStringLiteral("https://h:8443/p/?a=1&b=2") << QString();
    // A typed key may hold text that is refused in a name or a host, such as a later item's tag or
    // "]]>". The stored form of a key has its own, stricter table below, where <hash> is refused.
    QTest::newRow("later items' tags in key") << key << QStringLiteral("<Hash>]]>") << QString();

    // LF, CR and NUL are all reported as a line break, so these four rows expect the same words.
    QTest::newRow("LF in name") << name << QStringLiteral("a\nb") << lineBreak;
    QTest::newRow("CR in host") << host << QStringLiteral("http://h/\r") << lineBreak;
    QTest::newRow("NUL in key") << key << QStringLiteral("k") + QChar(0) << lineBreak;
    QTest::newRow("CR LF in hash") << hash << QStringLiteral("h\r\nh") << lineBreak;
    // Tags are recognised in any case, but the message must show them in one fixed spelling:
    // "a</vM>" has to be answered with "</VM>", not with the text as typed.
    QTest::newRow("entry tag in name") << name << QStringLiteral("a<VM>") << QStringLiteral("<VM>");
    QTest::newRow("entry end tag, other case, in name")
        << name << QStringLiteral("a</vM>") << QStringLiteral("</VM>");
    QTest::newRow("entry tag in key") << key << QStringLiteral("<vm>") << QStringLiteral("<VM>");
    QTest::newRow("entry end tag in hash")
        << hash << QStringLiteral("x</VM>") << QStringLiteral("</VM>");
    // The closing tag of the item itself is refused in all four items, again whatever its case:
    // </SERVERNAME> is reported as </ServerName>.
    QTest::newRow("own closing tag in name")
        << name << QStringLiteral("a</SERVERNAME>") << QStringLiteral("</ServerName>");
    QTest::newRow("own closing tag in host")
        << host << QStringLiteral("</host>") << QStringLiteral("</Host>");
    QTest::newRow("own closing tag in key")
        << key << QStringLiteral("k</Key>") << QStringLiteral("</Key>");
    QTest::newRow("own closing tag in hash")
        << hash << QStringLiteral("</hash>h") << QStringLiteral("</Hash>");
    // For a name or a host, the opening tag of an item further on is refused, down to the monitor
    // interval's.
    QTest::newRow("later item's tag in name")
        << name << QStringLiteral("x<host>") << QStringLiteral("<Host>");
    QTest::newRow("interval tag in host")
        << host << QStringLiteral("<MonitorInterval>") << QStringLiteral("<MonitorInterval>");
    QTest::newRow("cdata start in name")
        << name << QStringLiteral("<![CDATA[x") << QStringLiteral("<![CDATA[");
    QTest::newRow("cdata end in host") << host << QStringLiteral("h]]>") << QStringLiteral("]]>");
}

// An accepted row must give no message at all. A refused one must both name the offending text and
// begin with the title of the right item, so a correct finding reported for another field still
// fails.
void SettingsValueCheckTest::refusesWhatWouldBreakTheFile()
{
    QFETCH(SettingsField, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    const QString message = settingsValueProblem(field, value);
    // A null and an empty QString compare equal, so either counts as "no message".
    if (problem.isEmpty()) {
        QCOMPARE(message, QString());
        return;
    }
    // contains() minds the case here, which is what pins the spelling of the tags. The message
    // itself is printed on failure.
    QVERIFY2(message.contains(problem), qPrintable(message));
    QVERIFY2(
        message.startsWith(QStringLiteral("The %1 can't contain").arg(settingsItem(field).title)),
        qPrintable(message));
}

// Covers Key and Hash, with text in the form in which it is written. Unlike in the table for typed
// values, a later item's tag in a key is refused here.
void SettingsValueCheckTest::storedTextMustReadBackAsItIs_data()
{
    QTest::addColumn<SettingsField>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");  // empty when the text can be written as it is

    const auto key = SettingsField::Key;
    const auto hash = SettingsField::Hash;
    QTest::newRow("protected key") << key << QStringLiteral("qvm1:AbC+/9==") << QString();
    QTest::newRow("earlier item's tag in key") << key << QStringLiteral("qvm1:<Host>") << QString();
    // Written as it is, a later item's tag would hide that item's own line from the reader.
    QTest::newRow("later item's tag in key")
        << key << QStringLiteral("qvm1:<hash>") << QStringLiteral("<Hash>");
    // Items after the hash count as well: <ENABLEMONITOR> is found despite its capitals and
    // reported as <EnableMonitor>.
    QTest::newRow("later item's tag in hash")
        << hash << QStringLiteral("<ENABLEMONITOR>") << QStringLiteral("<EnableMonitor>");
    QTest::newRow("cdata marker in hash")
        << hash << QStringLiteral("qvm1:<![cdata[") << QStringLiteral("<![CDATA[");
    QTest::newRow("entry tag in key")
        << key << QStringLiteral("qvm1:</vm>") << QStringLiteral("</VM>");
    QTest::newRow("line break in hash")
        << hash << QStringLiteral("qvm1:\n") << QStringLiteral("line break");
}

// Looks only for the offending text in the message; its opening words are left open, unlike in the
// test of typed values.
void SettingsValueCheckTest::storedTextMustReadBackAsItIs()
{
    QFETCH(SettingsField, field);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    const QString message = storedTextProblem(field, text);
    if (problem.isEmpty())
        QCOMPARE(message, QString());
    else
        QVERIFY2(message.contains(problem), qPrintable(message));
}

// Compares the whole message, since an empty name has a wording of its own that doesn't follow the
// "can't contain" pattern.
void SettingsValueCheckTest::emptyNameIsRefused()
{
    // The reader skips an entry without a name, so it would be lost at the next start.
    QCOMPARE(settingsValueProblem(SettingsField::ServerName, QString()),
             QStringLiteral("Server name can't be empty"));
    // The other values may well be empty.
    for (const SettingsField field : {SettingsField::Host, SettingsField::Key, SettingsField::Hash})
        QCOMPARE(settingsValueProblem(field, QString()), QString());
}

// The limit comes from counting milliseconds in a signed 32-bit number, at most 2147483647.
// 2147483 s make 2147483000 ms and fit; 2147484 s make 2147484000 ms and don't. The column is
// qint64 so that 4294967295 reaches the check without wrapping.
void SettingsValueCheckTest::intervalMustFitTheTimer_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("zero") << qint64(0) << true;
    QTest::newRow("five") << qint64(5) << true;
    QTest::newRow("largest in milliseconds of a signed 32-bit timer") << qint64(2147483) << true;
    QTest::newRow("one more") << qint64(2147484) << false;
    QTest::newRow("largest signed 32-bit") << qint64(2147483647) << false;
    QTest::newRow("largest unsigned 32-bit, read back as 0") << qint64(4294967295) << false;
    QTest::newRow("negative") << qint64(-1) << false;
}

// All refused rows, negative or too large, must give the same full message, so changing the limit
// means changing both the rows and this text.
void SettingsValueCheckTest::intervalMustFitTheTimer()
{
    QFETCH(qint64, seconds);
    QFETCH(bool, accepted);
    const QString message = monitorIntervalProblem(seconds);
    if (accepted)
        QCOMPARE(message, QString());
    else
        QCOMPARE(message, QStringLiteral("The monitor interval must be a whole number of seconds "
                                         "from 0 to 2147483."));
}

// Runs on a QCoreApplication, so no display is needed. The include after it brings in the moc
// output, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_GUILESS_MAIN(SettingsValueCheckTest)
#include "tst_settings_value_check.moc"
