/*
 * Pins down how TLibXML finds nodes in a list of lines and reads items out of them. AssignTS fills
 * Data, SetMainNode looks for a tag name and sets Nodes, LoadNode selects a node by its number
 * from 1, and the GetItem readers then search the selected lines. The selection is a range of line
 * numbers, not a copy of text, so it outlives changes to Data and applies to whatever stands there
 * next. With xmTT_ or xmGoogle_ the search first rewrites Data to one item per line. The later
 * tests use long or overlapping input to hold output size and work within bounds.
 */
#include "xml/LibraryXML.h"

#include <QTest>

namespace {

const QStringList SettingsLines = {
    QStringLiteral("// Api hash/key are setup in your QuelvoVM control panel/Api settings"),
    QStringLiteral("<VMs>"),
    QStringLiteral("  <VM>"),
    QStringLiteral("    <ServerName>alpha</ServerName> // just a name"),
    QStringLiteral("    <EnableMonitor>1</EnableMonitor> // 0/1 enable monitoring"),
    QStringLiteral("  </VM>"),
    QStringLiteral("  <VM>"),
    QStringLiteral("    <ServerName>beta</ServerName> // just a name"),
    QStringLiteral("  </VM>"),
    QStringLiteral("</VMs>"),
};

// The text GetNodeData gives for the given lines (numbered from 1, inclusive).
QString linesText(const QStringList &lines, int first, int last)
{
    // The last line gets its CR LF too, and a node of no lines is the empty string.
    QString text;
    for (int n = first; n <= last; ++n)
        text += lines[n - 1] + QStringLiteral("\r\n");
    return text;
}

QStringList allNodeData(TLibXML &xml)
{
    QStringList texts;
    // Nodes is unsigned while GetNodeData takes a signed number, hence the cast. With no nodes the
    // loop does not run and the list is empty, which differs from a list of empty strings for
    // nodes without text.
    for (quint32 n = 1; n <= xml.Nodes; ++n)
        texts.append(xml.GetNodeData(qint32(n)));
    return texts;
}

}  // namespace

// Every test builds its own TLibXML, so no test depends on what another one left behind.
class ReaderTest : public QObject {
    Q_OBJECT

private slots:
    void readsSettingsEntriesNodeByNode_data();
    void readsSettingsEntriesNodeByNode();
    void locatesNodes_data();
    void locatesNodes();
    void keepsCurrentNodeWhenSelectionFails();
    void loadersAndClearKeepWhatTheyShould();
    void readsItems_data();
    void readsItems();
    void readsBooleanAndIntegerItems_data();
    void readsBooleanAndIntegerItems();
    void integerReadersFollowTheirLetterCase();
    void rewritesLinesItemByItem_data();
    void rewritesLinesItemByItem();
    void rewrittenLinesStayForTheNextSearch();
    void rewritesLongLines_data();
    void rewritesLongLines();
    void boundsItemsOfALineWhoseValuesOverlap();
    void removesEveryCDataMarkerOfALongItem();
    void itemReadWorkGrowsWithTheLines_data();
    void itemReadWorkGrowsWithTheLines();
    void itemReadsFollowChangesToTheLines();
};

void ReaderTest::readsSettingsEntriesNodeByNode_data()
{
    QTest::addColumn<bool>("strict");
    QTest::newRow("non-strict") << false;
    QTest::newRow("strict") << true;
}

void ReaderTest::readsSettingsEntriesNodeByNode()
{
    QFETCH(bool, strict);
    TLibXML xml;
    xml.AssignTS(SettingsLines);
    // Strict search works here as well, since the opening lines of both entries are identical,
    // indentation included, and so are the closing ones.
    QVERIFY(xml.SetMainNode(QStringLiteral("VM"), xmNormal_, strict, true));
    QCOMPARE(xml.Nodes, 2u);
    QCOMPARE(xml.GetNodeData(1), linesText(SettingsLines, 3, 6));
    QCOMPARE(xml.GetNodeData(2), linesText(SettingsLines, 7, 9));

    xml.LoadNode(1);
    QCOMPARE(xml.GetItem(QStringLiteral("ServerName")), QStringLiteral("alpha"));
    QVERIFY(xml.GetItemBool(QStringLiteral("EnableMonitor")));
    xml.CloseNode();
    xml.LoadNode(2);
    QCOMPARE(xml.GetItem(QStringLiteral("ServerName")), QStringLiteral("beta"));
    QCOMPARE(xml.GetItem(QStringLiteral("EnableMonitor")), QString());
    QVERIFY(!xml.GetItemBool(QStringLiteral("EnableMonitor")));
    // A plain search and the reads after it leave the lines as they were.
    QCOMPARE(xml.Data, SettingsLines);
}

void ReaderTest::locatesNodes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("result");
    QTest::addColumn<quint32>("nodes");
    // Each node's text as GetNodeData gives it, as line ranges "first-last" ("" for none).
    QTest::addColumn<QStringList>("ranges");

    const QString vm = QStringLiteral("VM");
    QTest::newRow("no lines") << QStringList() << vm << false << true << false << 0u
                              << QStringList();
    // Without strict, the result says whether openings and closings are equal in number. Zero
    // equals zero, so a name found nowhere gives true with no nodes; the strict row below expects
    // false for the same lines.
    QTest::newRow("name nowhere") << QStringList{QStringLiteral("<a>1</a>")} << vm << false << true
                                  << true << 0u << QStringList();
    QTest::newRow("name nowhere, strict") << QStringList{QStringLiteral("<a>1</a>")} << vm << true
                                          << true << false << 0u << QStringList();
    // "<VMs>" does not contain "<VM>", because the closing bracket is part of what is searched
    // for.
    QTest::newRow("list tags are not entry tags")
        << QStringList{QStringLiteral("<VMs>"), QStringLiteral("<VM>"), QStringLiteral("</VM>"),
                       QStringLiteral("</VMs>")}
        << vm << false << true << true << 1u << QStringList{QStringLiteral("2-3")};
    // Nodes still reports the three openings although the search fails, but none of them gets a
    // range, so all three texts are empty. A caller has to look at the result, not just at Nodes.
    QTest::newRow("three openings, two closings")
        << QStringList{QStringLiteral("<VM>"), QStringLiteral("</VM>"), QStringLiteral("<VM>"),
                       QStringLiteral("</VM>"), QStringLiteral("<VM>")}
        << vm << false << true << false << 3u << QStringList{QString(), QString(), QString()};
    // One opening and one closing balance, so the result is true, yet the closing tag is sought on
    // a later line and the node has no text.
    QTest::newRow("node on one line has no closing line")
        << QStringList{QStringLiteral("<R><a>1</a></R>")} << QStringLiteral("R") << false << true
        << true << 1u << QStringList{QString()};
    QTest::newRow("comment line counts as an opening")
        << QStringList{QStringLiteral("// <VM>"), QStringLiteral("<VM>"), QStringLiteral("</VM>")}
        << vm << false << true << false << 2u << QStringList{QString(), QString()};
    QTest::newRow("strict takes the first opening line as the pattern")
        << QStringList{QStringLiteral("// <VM>"), QStringLiteral("<VM>"), QStringLiteral("</VM>")}
        << vm << true << true << true << 1u << QStringList{QStringLiteral("1-3")};
    // The second pair differs from the first by its indentation and trailing comment, so the same
    // lines give two nodes without strict and one with it.
    const QStringList indented = {QStringLiteral("<VM>"), QStringLiteral("</VM>"),
                                  QStringLiteral("  <VM> // b"), QStringLiteral("  </VM>")};
    QTest::newRow("non-strict finds tags anywhere in a line")
        << indented << vm << false << true << true << 2u
        << QStringList{QStringLiteral("1-2"), QStringLiteral("3-4")};
    QTest::newRow("strict matches whole lines only")
        << indented << vm << true << true << true << 1u << QStringList{QStringLiteral("1-2")};
    // Strict needs both an opening and a closing line, and without one it reports no nodes at all,
    // where the other kind of search would count the opening.
    QTest::newRow("strict without a closing line")
        << QStringList{QStringLiteral("<VM>"), QStringLiteral("<a>1</a>")} << vm << true << true
        << false << 0u << QStringList();
    QTest::newRow("nested nodes end at the first closing line")
        << QStringList{QStringLiteral("<VM>"), QStringLiteral("<VM>"), QStringLiteral("</VM>"),
                       QStringLiteral("</VM>")}
        << vm << false << true << true << 2u
        << QStringList{QStringLiteral("1-3"), QStringLiteral("2-3")};
    QTest::newRow("strict compares whole lines ignoring case")
        << QStringList{QStringLiteral("<VM>"), QStringLiteral("</VM>"), QStringLiteral("<vM>"),
                       QStringLiteral("</Vm>")}
        << vm << true << true << true << 2u
        << QStringList{QStringLiteral("1-2"), QStringLiteral("3-4")};
    // Ignoring case searches the text folded and split again, so a line holding a break
    // or a NUL counts as several lines, or ends the text.
    const QStringList withBreak = {QStringLiteral("<VM>\r\n</VM>"), QStringLiteral("<a>1</a>")};
    QTest::newRow("line holding a break, case ignored")
        << withBreak << vm << false << true << true << 1u << QStringList{QStringLiteral("1-2")};
    // Unsplit, the opening and closing tags share one line, and the node has no text, like the
    // one-line node above.
    QTest::newRow("line holding a break, exact case")
        << withBreak << vm << false << false << true << 1u << QStringList{QString()};
    const QStringList withNul = {QStringLiteral("<VM>") + QChar(u'\0') + QStringLiteral("x"),
                                 QStringLiteral("</VM>")};
    QTest::newRow("line holding a NUL, case ignored")
        << withNul << vm << false << true << false << 1u << QStringList{QString()};
    QTest::newRow("line holding a NUL, exact case")
        << withNul << vm << false << false << true << 1u << QStringList{QStringLiteral("1-2")};
    const QStringList lowerCase = {QStringLiteral("<vm>"), QStringLiteral("</vm>")};
    QTest::newRow("exact case") << lowerCase << vm << false << false << true << 0u << QStringList();
    QTest::newRow("letter case ignored")
        << lowerCase << vm << false << true << true << 1u << QStringList{QStringLiteral("1-2")};
    // Full Unicode folding would match these, as U+00E9 is the lower case of U+00C9 and the Kelvin
    // sign U+212A folds to "k". With folding limited to A to Z neither does, so nothing is found.
    QTest::newRow("only ASCII letters fold")
        << QStringList{QStringLiteral("<\u00E9\u212A>"), QStringLiteral("</\u00E9\u212A>")}
        << QStringLiteral("\u00C9k") << false << true << true << 0u << QStringList();
    // U+00C9 is equal without folding, and "K" against "k" is an ASCII pair, so the name matches.
    QTest::newRow("non-ASCII letters match themselves")
        << QStringList{QStringLiteral("<\u00C9K>"), QStringLiteral("</\u00C9K>")}
        << QStringLiteral("\u00C9k") << false << true << true << 1u
        << QStringList{QStringLiteral("1-2")};
}

void ReaderTest::locatesNodes()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, name);
    QFETCH(bool, strict);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, result);
    QFETCH(quint32, nodes);
    QFETCH(QStringList, ranges);

    TLibXML xml;
    xml.AssignTS(lines);
    QCOMPARE(xml.SetMainNode(name, xmNormal_, strict, ignoreCase), result);
    QCOMPARE(xml.Nodes, nodes);
    QStringList expected;
    for (const QString &range : ranges) {
        // An empty range stands for a node that is counted but has no text. A node that is not
        // counted has no entry at all.
        if (range.isEmpty()) {
            expected.append(QString());
            continue;
        }
        const QStringList ends = range.split(QLatin1Char('-'));
        expected.append(linesText(lines, ends[0].toInt(), ends[1].toInt()));
    }
    QCOMPARE(allNodeData(xml), expected);
    // Node numbers run from 1 to Nodes, and the numbers just outside give empty text instead of an
    // error.
    QCOMPARE(xml.GetNodeData(0), QString());
    QCOMPARE(xml.GetNodeData(qint32(nodes) + 1), QString());
    QCOMPARE(xml.Data, lines);
}

void ReaderTest::keepsCurrentNodeWhenSelectionFails()
{
    // Counts that do not match hold no positions: nothing can be selected.
    TLibXML unmatched;
    unmatched.AssignTS({QStringLiteral("<VM><a>1</a>"), QStringLiteral("<VM>"),
                        QStringLiteral("</VM>"), QStringLiteral("<VM>"), QStringLiteral("</VM>")});
    QVERIFY(!unmatched.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    QCOMPARE(unmatched.Nodes, 3u);
    unmatched.LoadNode(1);
    QCOMPARE(unmatched.GetItem(QStringLiteral("a")), QString());

    TLibXML xml;
    xml.AssignTS({QStringLiteral("<VM>"), QStringLiteral("<a>first</a>"), QStringLiteral("</VM>"),
                  QStringLiteral("<VM>"), QStringLiteral("<a>second</a>"),
                  QStringLiteral("</VM>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    // Finding nodes does not select one; until LoadNode is called, reads give an empty string.
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QString());  // nothing selected yet
    xml.LoadNode(2);
    // With two nodes, 0, -1 and 3 are all out of range. Each call is ignored, so the selection
    // stays on node 2 and does not become empty.
    for (const qint32 outside : {0, -1, 3})
        xml.LoadNode(outside);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("second"));

    // A later search, even a failing one, leaves the selection alone.
    QVERIFY(!xml.SetMainNode(QStringLiteral("none"), xmNormal_, true, true));
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("second"));
}

void ReaderTest::loadersAndClearKeepWhatTheyShould()
{
    const QStringList lines = {QStringLiteral("<VM>"), QStringLiteral("<a>1</a>"),
                               QStringLiteral("</VM>")};
    TLibXML xml;
    xml.AssignTS(lines);
    QVERIFY(xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true));
    xml.LoadNode(1);

    xml.AssignTS({QStringLiteral("<x>"), QStringLiteral("<a>2</a>"), QStringLiteral("</x>")});
    QCOMPARE(xml.Nodes, 1u);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("2"));  // same line numbers

    // Clearing drops the lines and the node count, so both readers return nothing, but the
    // selected line numbers remain.
    xml.ClearData();
    QCOMPARE(xml.Nodes, 0u);
    QVERIFY(xml.Data.isEmpty());
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QString());
    QCOMPARE(xml.GetNodeData(1), QString());
    // The current node survives the clearing and applies to the next lines.
    xml.AssignTS(lines);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("1"));
}

void ReaderTest::readsItems_data()
{
    // Node "N" made of these lines; the item is read from node 1.
    QTest::addColumn<QStringList>("lines");
    // The value column is what GetItem gives; the next but one, exactCaseValue, is for GetItemCase
    // on the same lines.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("exactCaseValue");

    const auto inNode = [](std::initializer_list<QString> middle) {
        QStringList lines{QStringLiteral("<N>")};
        lines.append(QStringList(middle));
        lines.append(QStringLiteral("</N>"));
        return lines;
    };
    const QString a = QStringLiteral("a");
    QTest::newRow("plain value") << inNode({QStringLiteral("<a>x</a>")}) << a << QStringLiteral("x")
                                 << QStringLiteral("x");
    // GetItem folds the letter case of the tag name, GetItemCase does not and finds nothing.
    QTest::newRow("tags in another case")
        << inNode({QStringLiteral("  <servername>x</servername>")}) << QStringLiteral("ServerName")
        << QStringLiteral("x") << QString();
    QTest::newRow("CDATA removed")
        << inNode({QStringLiteral("<Host><![CDATA[a<b]]></Host>")}) << QStringLiteral("Host")
        << QStringLiteral("a<b") << QStringLiteral("a<b");
    QTest::newRow("empty CDATA") << inNode({QStringLiteral("<Host><![CDATA[]]></Host>")})
                                 << QStringLiteral("Host") << QString() << QString();
    // The two readers differ on the marker as well. GetItem strips the closing "]]>" but leaves an
    // opening marker in lower case, while GetItemCase strips both.
    QTest::newRow("lower-case CDATA marker")
        << inNode({QStringLiteral("<a><![cdata[x]]></a>")}) << a << QStringLiteral("<![cdata[x")
        << QStringLiteral("x");
    // Taking out the inner opening marker joins "<![CD" and "ATA[" into a new one, and taking that
    // out leaves "x]]]]>>". Removing "]]>" there gives "x]]>", and once more gives "x". A single
    // pass over the text would stop too early.
    QTest::newRow("removing a marker can form another")
        << inNode({QStringLiteral("<a><![CD<![CDATA[ATA[x]]]]>></a>")}) << a << QStringLiteral("x")
        << QStringLiteral("x");
    QTest::newRow("blanks kept") << inNode({QStringLiteral("<Host> h </Host>")})
                                 << QStringLiteral("Host") << QStringLiteral(" h ")
                                 << QStringLiteral(" h ");
    QTest::newRow("entities verbatim")
        << inNode({QStringLiteral("<a>&lt;&amp;</a>")}) << a << QStringLiteral("&lt;&amp;")
        << QStringLiteral("&lt;&amp;");
    QTest::newRow("comment after the item dropped")
        << inNode({QStringLiteral("    <a>v</a> // 0/1 enable monitoring")}) << a
        << QStringLiteral("v") << QStringLiteral("v");
    // GetItem ends the value at the first closing tag in any case, "</A>". GetItemCase passes over
    // that one and stops at "</a>", so the other tag stays in its value.
    QTest::newRow("value cut at its closing tag in any case")
        << inNode({QStringLiteral("<a>1</A>2</a>")}) << a << QStringLiteral("1")
        << QStringLiteral("1</A>2");
    QTest::newRow("absent item") << inNode({QStringLiteral("<b>1</b>")}) << a << QString()
                                 << QString();
    // The search is for the complete text "<a>", so an opening tag with anything between name and
    // bracket is not seen.
    QTest::newRow("tag with attributes does not match")
        << inNode({QStringLiteral("<a x=\"1\">v</a>")}) << a << QString() << QString();
    // Opening and closing tag must stand on the same line for the item to be found.
    QTest::newRow("value running onto the next line")
        << inNode({QStringLiteral("<a>1"), QStringLiteral("2</a>")}) << a << QString() << QString();
    QTest::newRow("first occurrence wins")
        << inNode({QStringLiteral("<a>1</a>"), QStringLiteral("<A>2</A>")}) << a
        << QStringLiteral("1") << QStringLiteral("1");
    // The node's range includes its opening and closing lines, so items written on either of them
    // can be read.
    QTest::newRow("item on the opening line")
        << QStringList{QStringLiteral("<N><a>x</a>"), QStringLiteral("</N>")} << a
        << QStringLiteral("x") << QStringLiteral("x");
    QTest::newRow("item on the closing line")
        << QStringList{QStringLiteral("<N>"), QStringLiteral("<a>x</a></N>")} << a
        << QStringLiteral("x") << QStringLiteral("x");
    // The same item stands before and after the node, and neither line lies within its range 2 to
    // 3.
    QTest::newRow("item outside the node")
        << QStringList{QStringLiteral("<a>x</a>"), QStringLiteral("<N>"), QStringLiteral("</N>"),
                       QStringLiteral("<a>y</a>")}
        << a << QString() << QString();
    QTest::newRow("accented letters do not fold")
        << inNode({QStringLiteral("<\u00E9>v</\u00E9>")}) << QStringLiteral("\u00C9") << QString()
        << QString();
}

void ReaderTest::readsItems()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, item);
    QFETCH(QString, value);
    QFETCH(QString, exactCaseValue);

    TLibXML xml;
    xml.AssignTS(lines);
    QVERIFY(xml.SetMainNode(QStringLiteral("N"), xmNormal_, false, true));
    QCOMPARE(xml.Nodes, 1u);
    xml.LoadNode(1);
    QCOMPARE(xml.GetItem(item), value);
    QCOMPARE(xml.GetItemCase(item), exactCaseValue);
}

void ReaderTest::readsBooleanAndIntegerItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("boolValue");
    QTest::addColumn<qint32>("intValue");
    QTest::addColumn<qint64>("int64Value");

    QTest::newRow("1") << QStringLiteral("1") << true << 1 << qint64(1);
    QTest::newRow("0") << QStringLiteral("0") << false << 0 << qint64(0);
    // A boolean is true for the exact text "1" and for nothing else in these rows, so the word
    // "true" reads as false.
    QTest::newRow("true") << QStringLiteral("true") << false << 0 << qint64(0);
    // The integer readers skip the leading blank but the boolean reader compares the text as it
    // is, so one item can read as 1 and as false.
    QTest::newRow("blank before 1") << QStringLiteral(" 1") << false << 1 << qint64(1);
    QTest::newRow("blank before 42") << QStringLiteral(" 42") << false << 42 << qint64(42);
    QTest::newRow("empty") << QString() << false << 0 << qint64(0);
    QTest::newRow("letters") << QStringLiteral("abc") << false << 0 << qint64(0);
    // A dollar sign marks hexadecimal: 1F is 1 * 16 + 15 = 31.
    QTest::newRow("hexadecimal") << QStringLiteral("$1F") << false << 31 << qint64(31);
    // The value is above 2147483647, the largest 32-bit signed number. The 32-bit reader gives 0,
    // not a wrapped or clipped number, and the 64-bit reader gives it in full.
    QTest::newRow("beyond 32 bits")
        << QStringLiteral("3000000000") << false << 0 << qint64(3000000000);
}

void ReaderTest::readsBooleanAndIntegerItems()
{
    QFETCH(QString, text);
    QFETCH(bool, boolValue);
    QFETCH(qint32, intValue);
    QFETCH(qint64, int64Value);

    TLibXML xml;
    xml.AssignTS({QStringLiteral("<N>"), QStringLiteral("<v>") + text + QStringLiteral("</v>"),
                  QStringLiteral("</N>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("N"), xmNormal_, false, true));
    xml.LoadNode(1);
    // The line is written with "v". The first three readers are asked for "V" to include case
    // folding, and the two exact ones for "v".
    QCOMPARE(xml.GetItemBool(QStringLiteral("V")), boolValue);
    QCOMPARE(xml.GetItemInt(QStringLiteral("V")), intValue);
    QCOMPARE(xml.GetItemInt64(QStringLiteral("V")), int64Value);
    QCOMPARE(xml.GetItemIntCase(QStringLiteral("v")), intValue);
    QCOMPARE(xml.GetItemInt64Case(QStringLiteral("v")), int64Value);
}

void ReaderTest::integerReadersFollowTheirLetterCase()
{
    TLibXML xml;
    xml.AssignTS({QStringLiteral("<N>"), QStringLiteral("<Size>7</Size>"), QStringLiteral("</N>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("N"), xmNormal_, false, true));
    xml.LoadNode(1);
    QCOMPARE(xml.GetItemInt(QStringLiteral("size")), 7);
    QCOMPARE(xml.GetItemInt64(QStringLiteral("SIZE")), qint64(7));
    // For the exact readers "size" is not "Size", and an item that is not found reads as 0, just
    // like one whose value is 0.
    QCOMPARE(xml.GetItemIntCase(QStringLiteral("size")), 0);
    QCOMPARE(xml.GetItemInt64Case(QStringLiteral("size")), qint64(0));
}

void ReaderTest::rewritesLinesItemByItem_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("rewritten");
    QTest::addColumn<QStringList>("ranges");  // "first-last" per node

    const QString r = QStringLiteral("R");
    // The one line becomes an opening line, a line for each item and a closing line, with the
    // CDATA markers already gone from the stored text.
    QTest::newRow("reply with CDATA")
        << QStringList{QStringLiteral(
               "<R><status>online</status><hdd><![CDATA[10,5,5,50]]></hdd></R>")}
        << r << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<status>online</status>"),
                       QStringLiteral("<hdd>10,5,5,50</hdd>"), QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-4")};
    // The value of "ips" ends at the next "<", which follows at once, so it is empty, and the
    // inner item is lost with its value.
    QTest::newRow("nested items flattened")
        << QStringList{QStringLiteral("<R><ips><ip>1</ip></ips></R>")} << r << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<ips></ips>"), QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-3")};
    // A tag runs up to the next ">", so after "</a>" it is " <b>" with the blank in front. Its
    // closing tag is built from what follows the first character, "</" and "<b>", and appears
    // nowhere in the line. Reading therefore resumes right after the opening, where "2</b>" is
    // taken as the next tag, with an empty value and the closing tag "</</b>".
    QTest::newRow("text between items joins the next tag")
        << QStringList{QStringLiteral("<R><a>1</a> <b>2</b></R>")} << r << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<a>1</a>"),
                       QStringLiteral(" <b>2</<b>"), QStringLiteral("2</b></</b>"),
                       QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-5")};
    // The node's own closing tag does not end the splitting, so "c" becomes an item of the node
    // although it stands behind "</R>".
    QTest::newRow("text after the closing tag split as items")
        << QStringList{QStringLiteral("<R><a>1</a></R><c>3</c>")} << r << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<a>1</a>"),
                       QStringLiteral("<c>3</c>"), QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-4")};
    // The remaining "<b" has no ">" to complete a tag, so it produces no line.
    QTest::newRow("cut off inside a tag")
        << QStringList{QStringLiteral("<R><a>1</a></R><b")} << r << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<a>1</a>"), QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-3")};
    // A value reaches up to the next "<" after it. The "1" has none left once the node's closing
    // tag is set aside, so the value is empty, not "1".
    QTest::newRow("value without a following tag is empty")
        << QStringList{QStringLiteral("<R><a>1</R>"), QStringLiteral("<R><b><![CDATA[xyz</R>")} << r
        << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<a></a>"), QStringLiteral("</R>"),
                       QStringLiteral("<R>"), QStringLiteral("<b></b>"), QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-3"), QStringLiteral("4-6")};
    QTest::newRow("lines without both tags dropped")
        << QStringList{QStringLiteral("<?xml version=\"1.0\"?>"), QStringLiteral("<R>"),
                       QStringLiteral("<R><a>1</a></R>"), QStringLiteral("</R>")}
        << r << int(xmTT_) << true
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<a>1</a>"), QStringLiteral("</R>")}
        << QStringList{QStringLiteral("1-3")};
    // A rewrite that finds nothing still replaces the lines: Data ends up empty and the input is
    // gone, so a caller that needs it must keep a copy.
    QTest::newRow("no line holds a whole node")
        << QStringList{QStringLiteral("<R>"), QStringLiteral("<a>1</a>"), QStringLiteral("</R>")}
        << r << int(xmTT_) << false << QStringList() << QStringList();
    // The test asks for letter case to be ignored, but that does not reach the rewrite, which
    // finds no "<R>" in this line.
    QTest::newRow("rewrite uses the exact case")
        << QStringList{QStringLiteral("<r><a>1</a></r>")} << r << int(xmTT_) << false
        << QStringList() << QStringList();
    // With xmGoogle_ each node in the line gets its own opening and closing lines. The enclosing
    // list tags are not kept.
    QTest::newRow("nodes of one line cut apart")
        << QStringList{QStringLiteral("<list><it><x>1</x></it><it><x>2</x></it></list>")}
        << QStringLiteral("it") << int(xmGoogle_) << true
        << QStringList{QStringLiteral("<it>"), QStringLiteral("<x>1</x>"), QStringLiteral("</it>"),
                       QStringLiteral("<it>"), QStringLiteral("<x>2</x>"), QStringLiteral("</it>")}
        << QStringList{QStringLiteral("1-3"), QStringLiteral("4-6")};
    QTest::newRow("nodes on their own lines kept, text outside lost")
        << QStringList{QStringLiteral("<feed>"), QStringLiteral("<it><x>1</x></it>"),
                       QStringLiteral("<it><x>2</x></it> tail"), QStringLiteral("</feed>")}
        << QStringLiteral("it") << int(xmGoogle_) << true
        << QStringList{QStringLiteral("<it>"), QStringLiteral("<x>1</x>"), QStringLiteral("</it>"),
                       QStringLiteral("<it>"), QStringLiteral("<x>2</x>"), QStringLiteral("</it>")}
        << QStringList{QStringLiteral("1-3"), QStringLiteral("4-6")};
    // Just as in the other mode, a node has to be whole within one line, and Data is emptied when
    // none is.
    QTest::newRow("node spread over lines lost")
        << QStringList{QStringLiteral("<it>"), QStringLiteral("<x>1</x></it>")}
        << QStringLiteral("it") << int(xmGoogle_) << false << QStringList() << QStringList();
}

void ReaderTest::rewritesLinesItemByItem()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, result);
    QFETCH(QStringList, rewritten);
    QFETCH(QStringList, ranges);

    TLibXML xml;
    xml.AssignTS(lines);
    // Strict is off and letter case ignored for every row, so the differences between rows come
    // from the lines, the name and the mode alone.
    QCOMPARE(xml.SetMainNode(name, XML2Modes(mode), false, true), result);
    QCOMPARE(xml.Data, rewritten);
    // No range is empty in these rows, so their number is also the number of nodes.
    QCOMPARE(xml.Nodes, quint32(ranges.size()));
    QStringList expected;
    for (const QString &range : ranges) {
        const QStringList ends = range.split(QLatin1Char('-'));
        expected.append(linesText(rewritten, ends[0].toInt(), ends[1].toInt()));
    }
    QCOMPARE(allNodeData(xml), expected);
}

void ReaderTest::rewrittenLinesStayForTheNextSearch()
{
    TLibXML xml;
    xml.AssignTS({QStringLiteral("<R><a>1</a> <b>2</b></R>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("R"), xmTT_, false, true));
    xml.LoadNode(1);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("1"));
    // The rewrite left " <b>2</<b>" and "2</b></</b>". The first has no "</b>" and the second no
    // "<b>", so neither line holds a readable item.
    QCOMPARE(xml.GetItem(QStringLiteral("b")), QString());

    // A one-line node is no node for the plain search; after the rewrite it is.
    TLibXML plain;
    plain.AssignTS({QStringLiteral("<R><a>1</a></R>")});
    QVERIFY(plain.SetMainNode(QStringLiteral("R"), xmNormal_, false, true));
    plain.LoadNode(1);
    QCOMPARE(plain.GetItem(QStringLiteral("a")), QString());
    QVERIFY(plain.SetMainNode(QStringLiteral("R"), xmTT_, false, true));
    QVERIFY(plain.SetMainNode(QStringLiteral("R"), xmNormal_, false, true));
    QCOMPARE(plain.Nodes, 1u);
    plain.LoadNode(1);
    QCOMPARE(plain.GetItem(QStringLiteral("a")), QStringLiteral("1"));
}

void ReaderTest::rewritesLongLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("items");

    // As long as the largest reply the client accepts.
    constexpr int Count = 100000;
    QString repeated = QStringLiteral("<R>");
    QString distinct = QStringLiteral("<R>");
    QString closed = QStringLiteral("<R>");
    QString listClosings = QStringLiteral("<R>");
    QStringList repeatedItems;
    QStringList distinctItems;
    QStringList closedItems;
    // Each line repeats one costly pattern 100000 times. Where closing tags are missing, looking
    // for each one up to the end of the line would cost about 100000 times the line's length.
    // Using a new name every time also defeats remembering the answer per name.
    for (int i = 0; i < Count; ++i) {
        repeated += QStringLiteral("<a>");
        repeatedItems += QStringLiteral("<a></a>");
        distinct += QStringLiteral("<a%1>").arg(i);
        distinctItems += QStringLiteral("<a%1></a%1>").arg(i);
        closed += QStringLiteral("<a>%1</a>").arg(i);
        closedItems += QStringLiteral("<a>%1</a>").arg(i);
        listClosings += QStringLiteral("</R>");
    }
    // The single item comes after all the closing tags, so they must be passed over one by one
    // without ending the node or producing lines.
    listClosings += QStringLiteral("<a>1</a></R>");
    QTest::newRow("one item name, no closing tags")
        << repeated + QStringLiteral("</R>") << repeatedItems;
    QTest::newRow("new item names, no closing tags")
        << distinct + QStringLiteral("</R>") << distinctItems;
    QTest::newRow("closed items") << closed + QStringLiteral("</R>") << closedItems;
    QTest::newRow("closing tag of the node again and again")
        << listClosings << QStringList{QStringLiteral("<a>1</a>")};
}

void ReaderTest::rewritesLongLines()
{
    QFETCH(QString, line);
    QFETCH(QStringList, items);
    TLibXML xml;
    xml.AssignTS({line});
    QVERIFY(xml.SetMainNode(QStringLiteral("R"), xmTT_, false, true));
    // Two lines more than the items: the node's opening line in front and its closing line at the
    // end.
    QCOMPARE(xml.Data.size(), items.size() + 2);
    QCOMPARE(xml.Data.first(), QStringLiteral("<R>"));
    QCOMPARE(xml.Data.last(), QStringLiteral("</R>"));
    QVERIFY(xml.Data.mid(1, items.size()) == items);
}

void ReaderTest::boundsItemsOfALineWhoseValuesOverlap()
{
    // Each value runs to the one '<' at the end, so read in full the items of this line would
    // hold its length about Count / 2 times over.
    constexpr qsizetype Count = 100000;
    // After "<a>" every ">" ends a tag of its own, each starting one character later than the one
    // before, and each value would run to the same "<".
    const QString line = QStringLiteral("<R><a>") + QString(Count, u'>') + QStringLiteral("<</R>");
    TLibXML xml;
    xml.AssignTS({line});
    QVERIFY(xml.SetMainNode(QStringLiteral("R"), xmTT_, false, true));
    // More than three lines means that at least one further item follows the first, and fewer than
    // Count means that the splitting stopped well before the end.
    QVERIFY(xml.Data.size() > 3);
    QVERIFY(xml.Data.size() < Count);
    QCOMPARE(xml.Data.first(), QStringLiteral("<R>"));
    QCOMPARE(xml.Data.last(), QStringLiteral("</R>"));
    QCOMPARE(xml.Data.at(1), QStringLiteral("<a>") + QString(Count, u'>') + QStringLiteral("</a>"));
    qsizetype total = 0;
    for (qsizetype i = 2; i + 1 < xml.Data.size(); ++i) {
        // Item 2 holds its own ">" and the 99999 after it, 100000 in all, and each later item
        // holds one less. The tag has no name, so its closing tag is "</>".
        const QString expected = QString(Count - i + 2, u'>') + QStringLiteral("</>");
        QCOMPARE(xml.Data.at(i), expected);
        total += expected.size();
    }
    // The line has 100011 characters, so the bound is 8 * 100011 + 4096 = 804184. Read in full,
    // the items would come to about 5000 million characters.
    QVERIFY(total + xml.Data.at(1).size() <= 8 * line.size() + 4096);
}

void ReaderTest::removesEveryCDataMarkerOfALongItem()
{
    constexpr qsizetype Count = 100000;
    QString item = QStringLiteral("<a>");
    // Builds 900000 characters of markers in front of a single "x", with two closing markers
    // behind it. Moving the rest of the text for every marker removed would make the work grow
    // with the square of their number.
    for (qsizetype i = 0; i < Count; ++i)
        item += QStringLiteral("<![CDATA[");
    item += QStringLiteral("x]]>]]></a>");
    TLibXML xml;
    xml.AssignTS({QStringLiteral("<N>"), item, QStringLiteral("</N>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("N"), xmNormal_, false, true));
    xml.LoadNode(1);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("x"));
    QCOMPARE(xml.GetItemCase(QStringLiteral("a")), QStringLiteral("x"));
}

namespace {

const QStringList EntryItems = {QStringLiteral("    <ServerName>s</ServerName>"),
                                QStringLiteral("    <Host>http://h/</Host>"),
                                QStringLiteral("    <Key>k</Key>"),
                                QStringLiteral("    <Hash>h</Hash>"),
                                QStringLiteral("    <EnableMonitor>1</EnableMonitor>"),
                                QStringLiteral("    <MonitorInterval>5</MonitorInterval>")};

// Lines of `count` entries laid out as the shape says.
QStringList entriesShaped(const QString &shape, int count)
{
    // With all openings first, node k runs from line k to the first closing line, so the nodes
    // share nearly all their lines. With the items in between, every node contains the same six.
    const QStringList openings(count, QStringLiteral("<VM>"));
    const QStringList closings(count, QStringLiteral("</VM>"));
    if (shape == QStringLiteral("openings, closings"))
        return openings + closings;
    if (shape == QStringLiteral("openings, items, closings"))
        return openings + EntryItems + closings;
    // Any other shape name gives ordinary entries of eight lines each that do not overlap.
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("  <VM>") << EntryItems << QStringLiteral("  </VM>");
    return lines;
}

// Reads the six items of every entry both ways; returns the lines the reader looked at.
quint64 walkEntries(const QStringList &lines, int count, const QString &firstName)
{
    TLibXML xml;
    xml.AssignTS(lines);
    // Zero means that something was not read as expected. The caller checks for it, because a zero
    // would otherwise pass as very little work.
    if (!xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true)
        || xml.Nodes != quint32(count))
        return 0;
    for (qint32 node = 1; node <= qint32(xml.Nodes); ++node) {
        xml.LoadNode(node);
        for (const QString &line : EntryItems) {
            // Takes the item name out of the line: for "    <Key>k</Key>" the part after the first
            // "<" is "Key>k", and the part of that before ">" is "Key".
            const QString name = line.section(u'<', 1, 1).section(u'>', 0, 0);
            const QString value = xml.GetItem(name);
            // ServerName alone is compared with a known value. For every item the exact reader has
            // to agree with the folding one, which also brings its work into the count.
            if ((name == QStringLiteral("ServerName") && value != firstName)
                || xml.GetItemCase(name) != value)
                return 0;
        }
    }
    return xml.ItemLinesExamined();
}

}  // namespace

void ReaderTest::itemReadWorkGrowsWithTheLines_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("firstName");  // ServerName of every entry
    QTest::newRow("ordinary entries") << QStringLiteral("ordinary") << QStringLiteral("s");
    // Every entry runs to the first closing line, so all of them overlap.
    QTest::newRow("all openings, then all closings")
        << QStringLiteral("openings, closings") << QString();
    QTest::newRow("all openings, the items, then all closings")
        << QStringLiteral("openings, items, closings") << QStringLiteral("s");
}

void ReaderTest::itemReadWorkGrowsWithTheLines()
{
    QFETCH(QString, shape);
    QFETCH(QString, firstName);
    constexpr int Small = 1000;
    // Comparing two sizes tests how the work grows and does not depend on the speed of the
    // machine.
    constexpr int Large = 4 * Small;
    // In the overlapping shapes, searching node by node would look at about 1000 * 1000 / 2 =
    // 500000 lines per item for the small size and 8 million for the large one. The limit of five
    // times leaves some room above the expected four.
    const quint64 small = walkEntries(entriesShaped(shape, Small), Small, firstName);
    const quint64 large = walkEntries(entriesShaped(shape, Large), Large, firstName);
    QVERIFY2(small > 0 && large > 0, "the entries were not read as written");
    // Four times the lines cost four times the work: a reader that searched every entry's
    // lines in turn would take sixteen times as much here.
    QVERIFY2(large <= 5 * small,
             qPrintable(QStringLiteral("%1 lines examined for %2 entries, %3 for %4")
                            .arg(small)
                            .arg(Small)
                            .arg(large)
                            .arg(Large)));
}

void ReaderTest::itemReadsFollowChangesToTheLines()
{
    // A node long enough for the reader to remember which lines hold an item.
    const QStringList filler(40, QStringLiteral("filler"));
    // The node has 43 lines: the opening, 40 fillers, the item and the closing.
    const auto node = [&](const QString &item) {
        return QStringList{QStringLiteral("<N>")} + filler
               + QStringList{item, QStringLiteral("</N>")};
    };
    // Index from 0, as Data counts: the opening is 0, the fillers are 1 to 40 and the item is 41.
    const qsizetype itemAt = filler.size() + 1;
    TLibXML xml;
    xml.AssignTS(node(QStringLiteral("<a>1</a>")));
    QVERIFY(xml.SetMainNode(QStringLiteral("N"), xmNormal_, false, true));
    xml.LoadNode(1);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("1"));
    QCOMPARE(xml.GetItemCase(QStringLiteral("a")), QStringLiteral("1"));

    // The lines are a public list: whatever way they change, the next read sees the change.
    xml.Data[itemAt] = QStringLiteral("<a>2</a>");
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("2"));
    xml.Data.insert(1, QStringLiteral("<A>3</A>"));
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("3"));
    QCOMPARE(xml.GetItemCase(QStringLiteral("a")), QStringLiteral("2"));
    // The order matters: removing the inserted line first moves the item back to index 41, and the
    // second removal then hits it.
    xml.Data.removeAt(1);
    xml.Data.removeAt(itemAt);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QString());
    xml.Data = node(QStringLiteral("<a>4</a>"));
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("4"));
    xml.WNew();
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QString());
    // Builds the same layout through the writing methods, so that the item falls within the range
    // selected earlier. WNew emptied the lines but not that selection.
    xml.WOpenNode(QStringLiteral("N"), QString());
    for (const QString &line : filler)
        xml.WAddComment(line);
    xml.WAddChild(QStringLiteral("a"), QStringLiteral("5"), QString(), false);
    xml.WCloseNode(QStringLiteral("N"));
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("5"));
    // A rewrite replaces the lines too.
    xml.AssignTS(node(QStringLiteral("<a>6</a>")));
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("6"));
    xml.AssignTS({QStringLiteral("<N><a>7</a></N>")});
    QVERIFY(xml.SetMainNode(QStringLiteral("N"), xmTT_, false, true));
    xml.LoadNode(1);
    QCOMPARE(xml.GetItem(QStringLiteral("a")), QStringLiteral("7"));
}

// Supplies main() without a graphical application, as the reader needs none. The included moc file
// holds the generated code for the Q_OBJECT class defined here.
QTEST_GUILESS_MAIN(ReaderTest)
#include "tst_reader.moc"
