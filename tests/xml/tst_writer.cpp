#include "xml/LibraryXML.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

}  // namespace

class WriterTest : public QObject {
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
    QTemporaryDir m_dir;
};

void WriterTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void WriterTest::writesTheDocumentLineByLine()
{
    TLibXML xml;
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
    const QStringList written = xml.Data;
    const QString path = m_dir.filePath(QStringLiteral("worked.xml"));
    xml.WSave(path, QStringConverter::Utf8);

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
    xml.WCloseNode(QStringLiteral("x"));
    xml.WSave(path, QStringConverter::Utf8);
    QCOMPARE(fileBytes(path), QByteArrayLiteral("\xEF\xBB\xBF</x>\r\n"));
}

void WriterTest::writesEachLineForm_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("cdata");
    QTest::addColumn<QString>("line");

    const auto row = [](const char *name, const char *operation, const char16_t *node,
                        const char16_t *value, const char16_t *comment, bool cdata,
                        const char16_t *line) {
        QTest::newRow(name) << QString::fromLatin1(operation) << QString::fromUtf16(node)
                            << QString::fromUtf16(value) << QString::fromUtf16(comment) << cdata
                            << QString::fromUtf16(line);
    };
    row("node", "open", u"VM", u"", u"", false, u"<VM>");
    row("node, comment", "open", u"VM", u"", u"c", false, u"<VM> // c");
    row("sub-node", "openSub", u"VM", u"", u"", false, u"  <VM>");
    row("sub-node, comment", "openSub", u"VM", u"", u"c d", false, u"  <VM> // c d");
    row("child", "child", u"Key", u"k 1", u"", false, u"    <Key>k 1</Key>");
    row("child, comment", "child", u"Key", u"k", u"c", false, u"    <Key>k</Key> // c");
    row("child, blank comment", "child", u"Key", u"k", u" ", false, u"    <Key>k</Key> //  ");
    row("child, empty value", "child", u"Key", u"", u"", false, u"    <Key></Key>");
    row("child, CDATA and comment", "child", u"Key", u"a&b", u"c", true,
        u"    <Key><![CDATA[a&b]]></Key> // c");
    row("child, markup unchanged", "child", u"Key", u"<x>&amp;\r\n", u"", false,
        u"    <Key><x>&amp;\r\n</Key>");
    row("true", "bool", u"On", u"1", u"", false, u"    <On>1</On>");
    row("false, CDATA", "bool", u"On", u"", u"c", true, u"    <On><![CDATA[0]]></On> // c");
    row("comment", "comment", u"", u"", u"note", false, u"// note");
    row("empty comment", "comment", u"", u"", u"", false, u"// ");
    row("close sub-node", "closeSub", u"VM", u"", u"", false, u"  </VM>");
    row("close node", "close", u"VM", u"", u"", false, u"</VM>");
}

void WriterTest::writesEachLineForm()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, comment);
    QFETCH(bool, cdata);
    QFETCH(QString, line);

    TLibXML xml;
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
    QCOMPARE(xml.Data, QStringList({QStringLiteral("before"), line}));
}

void WriterTest::savesNoLinesAsTheMarkOnly()
{
    TLibXML xml;
    const QString path = m_dir.filePath(QStringLiteral("empty.xml"));
    xml.WSave(path, QStringConverter::Utf8);
    QCOMPARE(fileBytes(path), QByteArrayLiteral("\xEF\xBB\xBF"));
}

void WriterTest::readsValuesBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("cdata");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("blanks kept") << QStringLiteral("  two  words ") << false
                                 << QStringLiteral("  two  words ");
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("markup kept") << QStringLiteral("a<b>&c") << false << QStringLiteral("a<b>&c");
    QTest::newRow("CDATA wrapper removed")
        << QStringLiteral("a<b") << true << QStringLiteral("a<b");
    QTest::newRow("own closing tag cuts the value")
        << QStringLiteral("x</VALUE>y") << false << QStringLiteral("x");
    QTest::newRow("own closing tag cuts through CDATA")
        << QStringLiteral("x</Value>y") << true << QStringLiteral("x");
    QTest::newRow("markers in the value removed")
        << QStringLiteral("p<![CDATA[q]]>r") << false << QStringLiteral("pqr");
    QTest::newRow("line break reads as empty")
        << QStringLiteral("one\r\ntwo") << false << QString();
    QTest::newRow("line break in CDATA reads as empty")
        << QStringLiteral("one\ntwo") << true << QString();
}

void WriterTest::readsValuesBack()
{
    QFETCH(QString, value);
    QFETCH(bool, cdata);
    QFETCH(QString, readBack);

    TLibXML writer;
    writer.WNew();
    writer.WAddComment(QStringLiteral("<VM> in a comment line counts, so keep it out"));
    writer.WOpenNode(QStringLiteral("VMs"), QString());
    writer.WOpenSubNode(QStringLiteral("VM"), QStringLiteral("first"));
    writer.WAddChild(QStringLiteral("Value"), value, QStringLiteral("the value"), cdata);
    writer.WAddChildBool(QStringLiteral("On"), true, QStringLiteral("0/1"), false);
    writer.WCloseSubNode(QStringLiteral("VM"));
    writer.WOpenSubNode(QStringLiteral("VM"), QString());
    writer.WAddChildBool(QStringLiteral("On"), false, QString(), false);
    writer.WCloseSubNode(QStringLiteral("VM"));
    writer.WCloseNode(QStringLiteral("VMs"));
    const QString path = m_dir.filePath(QStringLiteral("readback.xml"));
    writer.WSave(path, QStringConverter::Utf8);

    TLibXML reader;
    reader.LoadFromFile(path);
    // The comment line holds "<VM>": one opening line more than closing lines.
    QVERIFY(!reader.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    QCOMPARE(reader.Nodes, 3u);
    reader.Data.removeFirst();
    QVERIFY(reader.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    QCOMPARE(reader.Nodes, 2u);
    reader.LoadNode(1);
    QCOMPARE(reader.GetItem(QStringLiteral("Value")), readBack);
    QVERIFY(reader.GetItemBool(QStringLiteral("On")));
    reader.LoadNode(2);
    QVERIFY(!reader.GetItemBool(QStringLiteral("On")));
}

void WriterTest::newDocumentKeepsTheNodeCount()
{
    TLibXML xml;
    xml.AssignTS({QStringLiteral("<VM>"), QStringLiteral("<a>1</a>"), QStringLiteral("</VM>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    xml.LoadNode(1);
    xml.WNew();
    QVERIFY(xml.Data.isEmpty());
    QCOMPARE(xml.Nodes, 1u);
    QCOMPARE(xml.GetNodeData(1), QString());
    // The node's position is still held and applies to the next lines.
    xml.AssignTS({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    QCOMPARE(xml.GetNodeData(1), QStringLiteral("x\r\ny\r\nz\r\n"));
}

QTEST_GUILESS_MAIN(WriterTest)
#include "tst_writer.moc"
