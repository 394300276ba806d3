/*
 * Checks how TLibXML writes its line-based format and reads it back. The writer calls append lines
 * to Data and WSave turns them into a file, which the tests compare byte by byte or load into a
 * second object. For reading, SetMainNode finds and counts the nodes of a name, LoadNode picks one
 * by number, and the item getters then read from that one. Several rows pin down where a value
 * does not survive the trip, because the format writes values unescaped and reads them by line and
 * tag.
 */
#include "LibraryXML.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opened without text mode, so the CR LF pairs reach the comparison untouched. The marker text for
// a failed open keeps a missing file from passing as an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

} // namespace

class LibXmlWriterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writesTheDocumentLineByLine();
    void writesEachLineForm_data();
    void writesEachLineForm();
    void savesNoLinesAsTheMarkOnly();
    void readsValuesBack_data();
    void readsValuesBack();
    void newDocumentKeepsTheNodeCount();

private:
    // Shared by the cases, which use different file names in it; readback.xml is written anew for
    // each data row. The directory is removed along with the test object.
    QTemporaryDir m_dir;
};

void LibXmlWriterTest::initTestCase()
{
    // Points QStandardPaths at test locations, so that code asking it for a writable place stays
    // out of the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    // A failure in initTestCase keeps the other cases from running, so they can rely on the
    // directory.
    QVERIFY(m_dir.isValid());
}

void LibXmlWriterTest::writesTheDocumentLineByLine()
{
    TLibXML xml;
    // WNew must drop this line; it would otherwise show up at the head of the file.
    xml.Data = {QStringLiteral("left over")};
    xml.WNew();
    xml.WAddComment(QStringLiteral("note"));
    xml.WOpenNode(QStringLiteral("VMs"), QString());
    xml.WOpenSubNode(QStringLiteral("VM"), QString());
    xml.WAddChild(QStringLiteral("ServerName"), QStringLiteral("alpha"),
                  QStringLiteral("just a name"), false);
    xml.WAddChildBool(QStringLiteral("EnableMonitor"), true,
                      QStringLiteral("0/1 enable monitoring"), false);
    xml.WAddChild(QStringLiteral("Host"), QStringLiteral("a<b"), QString(), true);
    xml.WCloseSubNode(QStringLiteral("VM"));
    xml.WCloseNode(QStringLiteral("VMs"));
    // Copied before saving, to show below that WSave leaves Data as it was.
    const QStringList written = xml.Data;
    const QString path = m_dir.filePath(QStringLiteral("worked.xml"));
    xml.WSave(path, QStringConverter::Utf8);

    // The file starts with the UTF-8 byte order mark and each line, the last included, ends in CR
    // LF. Indentation follows from the call used, not from nesting: none for a node, two blanks
    // for a sub-node, four for a child.
    QCOMPARE(fileBytes(path),
             QByteArrayLiteral("\xEF\xBB\xBF"
                               "// note\r\n"
                               "<VMs>\r\n"
                               "  <VM>\r\n"
                               "    <ServerName>alpha</ServerName> // just a name\r\n"
                               "    <EnableMonitor>1</EnableMonitor> // 0/1 enable monitoring\r\n"
                               "    <Host><![CDATA[a<b]]></Host>\r\n"
                               "  </VM>\r\n"
                               "</VMs>\r\n"));
    QCOMPARE(xml.Data, written);

    // Saved again to a file that exists: replaced as a whole.
    xml.WNew();
    // A closing tag without its opening one is accepted, as the writer does not check balance. The
    // new content is far shorter than the old, so any tail left from the first save would show.
    xml.WCloseNode(QStringLiteral("x"));
    xml.WSave(path, QStringConverter::Utf8);
    QCOMPARE(fileBytes(path), QByteArrayLiteral("\xEF\xBB\xBF</x>\r\n"));
}

void LibXmlWriterTest::writesEachLineForm_data()
{
    // Selects the writer call in the test function. Columns that an operation does not use are
    // left empty or false.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("cdata");
    QTest::addColumn<QString>("line");

    const QString vm = QStringLiteral("VM");
    QTest::newRow("node") << QStringLiteral("open") << vm << QString() << QString() << false
                          << QStringLiteral("<VM>");
    QTest::newRow("node, comment") << QStringLiteral("open") << vm << QString() << QStringLiteral("c") << false
                                   << QStringLiteral("<VM> // c");
    QTest::newRow("sub-node") << QStringLiteral("openSub") << vm << QString() << QString() << false
                              << QStringLiteral("  <VM>");
    QTest::newRow("sub-node, comment") << QStringLiteral("openSub") << vm << QString() << QStringLiteral("c d")
                                       << false << QStringLiteral("  <VM> // c d");
    QTest::newRow("child") << QStringLiteral("child") << QStringLiteral("Key") << QStringLiteral("k 1")
                           << QString() << false << QStringLiteral("    <Key>k 1</Key>");
    QTest::newRow("child, comment") << QStringLiteral("child") << QStringLiteral("Key") << QStringLiteral("k")
                                    << QStringLiteral("c") << false
                                    << QStringLiteral("    <Key>k</Key> // c");
    // Only an empty comment is left out. A single blank counts as a comment, so the line ends in
    // "//", the separating blank and the blank itself.
    QTest::newRow("child, blank comment") << QStringLiteral("child") << QStringLiteral("Key")
                                          << QStringLiteral("k") << QStringLiteral(" ") << false
                                          << QStringLiteral("    <Key>k</Key> //  ");
    QTest::newRow("child, empty value") << QStringLiteral("child") << QStringLiteral("Key") << QString()
                                        << QString() << false << QStringLiteral("    <Key></Key>");
    QTest::newRow("child, CDATA and comment")
            << QStringLiteral("child") << QStringLiteral("Key") << QStringLiteral("a&b") << QStringLiteral("c")
            << true << QStringLiteral("    <Key><![CDATA[a&b]]></Key> // c");
    // The value goes in as it is, with nothing escaped. Its line break stays inside one entry of
    // Data, so a single entry can become two lines in the file.
    QTest::newRow("child, markup unchanged")
            << QStringLiteral("child") << QStringLiteral("Key") << QStringLiteral("<x>&amp;\r\n")
            << QString() << false << QStringLiteral("    <Key><x>&amp;\r\n</Key>");
    QTest::newRow("true") << QStringLiteral("bool") << QStringLiteral("On") << QStringLiteral("1") << QString()
                          << false << QStringLiteral("    <On>1</On>");
    // For this operation a value of "1" stands for true and everything else, here an empty one,
    // for false; the written text is 0.
    QTest::newRow("false, CDATA") << QStringLiteral("bool") << QStringLiteral("On") << QString()
                                  << QStringLiteral("c") << true
                                  << QStringLiteral("    <On><![CDATA[0]]></On> // c");
    QTest::newRow("comment") << QStringLiteral("comment") << QString() << QString() << QStringLiteral("note")
                             << false << QStringLiteral("// note");
    // A comment line of its own is written even when empty, unlike the comment after a node or
    // child, which then disappears together with its slashes.
    QTest::newRow("empty comment") << QStringLiteral("comment") << QString() << QString() << QString() << false
                                   << QStringLiteral("// ");
    QTest::newRow("close sub-node") << QStringLiteral("closeSub") << vm << QString() << QString() << false
                                    << QStringLiteral("  </VM>");
    QTest::newRow("close node") << QStringLiteral("close") << vm << QString() << QString() << false
                                << QStringLiteral("</VM>");
}

void LibXmlWriterTest::writesEachLineForm()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, comment);
    QFETCH(bool, cdata);
    QFETCH(QString, line);

    TLibXML xml;
    // A line already present shows that the call appends after it and does not replace or reorder
    // anything.
    xml.Data = {QStringLiteral("before")};
    if (operation == QLatin1String("open"))
        xml.WOpenNode(name, comment);
    else if (operation == QLatin1String("openSub"))
        xml.WOpenSubNode(name, comment);
    else if (operation == QLatin1String("child"))
        xml.WAddChild(name, value, comment, cdata);
    else if (operation == QLatin1String("bool"))
        xml.WAddChildBool(name, value == QLatin1String("1"), comment, cdata);
    else if (operation == QLatin1String("comment"))
        xml.WAddComment(comment);
    else if (operation == QLatin1String("closeSub"))
        xml.WCloseSubNode(name);
    else if (operation == QLatin1String("close"))
        xml.WCloseNode(name);
    else
        QFAIL("unknown operation");
    // Comparing the whole list also proves that exactly one entry was added.
    QCOMPARE(xml.Data, QStringList({QStringLiteral("before"), line}));
}

void LibXmlWriterTest::savesNoLinesAsTheMarkOnly()
{
    TLibXML xml;
    const QString path = m_dir.filePath(QStringLiteral("empty.xml"));
    // Saves without WNew or any line added: the file is still created and holds just the three
    // bytes of the mark.
    xml.WSave(path, QStringConverter::Utf8);
    QCOMPARE(fileBytes(path), QByteArrayLiteral("\xEF\xBB\xBF"));
}

void LibXmlWriterTest::readsValuesBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("cdata");
    // What GetItem returns after saving and loading; it differs from the value where the format
    // loses something.
    QTest::addColumn<QString>("readBack");

    QTest::newRow("blanks kept") << QStringLiteral("  two  words ") << false
                                 << QStringLiteral("  two  words ");
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("markup kept") << QStringLiteral("a<b>&c") << false << QStringLiteral("a<b>&c");
    QTest::newRow("CDATA wrapper removed") << QStringLiteral("a<b") << true
                                           << QStringLiteral("a<b");
    // The value ends at the first closing tag, found without regard to case: "</VALUE>" closes
    // "<Value>", leaving "x".
    QTest::newRow("own closing tag cuts the value") << QStringLiteral("x</VALUE>y") << false
                                                    << QStringLiteral("x");
    // CDATA gives no protection here. The text is cut at the inner tag, leaving "<![CDATA[x", and
    // the opening marker is then removed although its end is gone.
    QTest::newRow("own closing tag cuts through CDATA") << QStringLiteral("x</Value>y") << true
                                                        << QStringLiteral("x");
    // The markers are removed wherever they stand, even when the value was not written as CDATA.
    QTest::newRow("markers in the value removed") << QStringLiteral("p<![CDATA[q]]>r") << false
                                                  << QStringLiteral("pqr");
    // The break puts the opening and closing tags on different lines of the file, and the item
    // then reads as empty rather than as "one".
    QTest::newRow("line break reads as empty") << QStringLiteral("one\r\ntwo") << false
                                               << QString();
    QTest::newRow("line break in CDATA reads as empty") << QStringLiteral("one\ntwo") << true
                                                        << QString();
}

void LibXmlWriterTest::readsValuesBack()
{
    QFETCH(QString, value);
    QFETCH(bool, cdata);
    QFETCH(QString, readBack);

    TLibXML writer;
    writer.WNew();
    // Puts an extra "<VM>" into the file on purpose, to upset the count of opening and closing
    // lines checked below.
    writer.WAddComment(QStringLiteral("<VM> in a comment line counts, so keep it out"));
    writer.WOpenNode(QStringLiteral("VMs"), QString());
    writer.WOpenSubNode(QStringLiteral("VM"), QStringLiteral("first"));
    writer.WAddChild(QStringLiteral("Value"), value, QStringLiteral("the value"), cdata);
    writer.WAddChildBool(QStringLiteral("On"), true, QStringLiteral("0/1"), false);
    writer.WCloseSubNode(QStringLiteral("VM"));
    writer.WOpenSubNode(QStringLiteral("VM"), QString());
    // The opposite of the first node's value, so that reading it shows which node is loaded.
    writer.WAddChildBool(QStringLiteral("On"), false, QString(), false);
    writer.WCloseSubNode(QStringLiteral("VM"));
    writer.WCloseNode(QStringLiteral("VMs"));
    const QString path = m_dir.filePath(QStringLiteral("readback.xml"));
    writer.WSave(path, QStringConverter::Utf8);

    // A separate object, so that everything read comes from the file and not from the writer's
    // lines.
    TLibXML reader;
    reader.LoadFromFile(path);
    // The comment line holds "<VM>": one opening line more than closing lines.
    QVERIFY(!reader.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    // The comment line and the two real openings make 3. The count is set even though SetMainNode
    // returned false, so its result has to be checked before Nodes is relied on.
    QCOMPARE(reader.Nodes, 3u);
    // Takes out the comment line, leaving two openings and two closings. SetMainNode must then run
    // again, since the count of 3 came from the old lines.
    reader.Data.removeFirst();
    QVERIFY(reader.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    QCOMPARE(reader.Nodes, 2u);
    // Nodes are numbered from 1, and the getters below read from the node loaded last.
    reader.LoadNode(1);
    QCOMPARE(reader.GetItem(QStringLiteral("Value")), readBack);
    QVERIFY(reader.GetItemBool(QStringLiteral("On")));
    reader.LoadNode(2);
    // Also shows that LoadNode(2) really moved on, as the first node holds 1 here.
    QVERIFY(!reader.GetItemBool(QStringLiteral("On")));
}

void LibXmlWriterTest::newDocumentKeepsTheNodeCount()
{
    TLibXML xml;
    // One node over three lines, which gives the held position a known extent.
    xml.AssignTS({QStringLiteral("<VM>"), QStringLiteral("<a>1</a>"), QStringLiteral("</VM>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    xml.LoadNode(1);
    xml.WNew();
    QVERIFY(xml.Data.isEmpty());
    // WNew empties the lines but not what SetMainNode found, so Nodes may speak of a node that is
    // no longer there.
    QCOMPARE(xml.Nodes, 1u);
    // The held position now points past the end of Data, which yields an empty string.
    QCOMPARE(xml.GetNodeData(1), QString());
    // The node's position is still held and applies to the next lines.
    xml.AssignTS({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    // The old node covered the first three lines, so the three new ones come back as its data
    // although they hold no tags. Each line is followed by CR LF, the last one too.
    QCOMPARE(xml.GetNodeData(1), QStringLiteral("x\r\ny\r\nz\r\n"));
}

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(LibXmlWriterTest)
#include "tst_LibXmlWriter.moc"
