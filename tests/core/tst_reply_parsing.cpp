/*
 * Checks how the panel's reply text is read into an ApiCallResult. ParseUsage is tested alone on
 * the comma-separated figures; ParseReplyLines is tested on whole replies, mostly through the
 * helper parsed(), which fails the test if the reply is refused. Together the tests fix which
 * replies are refused, what absent or broken parts become, and that percentages are worked out
 * from the figures and not taken from the reply.
 */
#include "core/QuelvoVM.h"

#include <QTest>

namespace {

// The result of a reply that must be read. A refused reply fails the test row, so a row that
// expects empty fields cannot pass on a refusal; rows that expect one call ParseReplyLines and
// check that it says no.
ApiCallResult parsed(const QStringList &lines)
{
    ApiCallResult result;
    // QFAIL cannot be used here, because it contains a return without a value. qFail only records
    // the failure, so the caller may go on with whatever the result holds.
    if (!ParseReplyLines(lines, result))
        QTest::qFail("the reply was refused", __FILE__, __LINE__);
    return result;
}

QString line(const char *text)
{
    return QString::fromUtf8(text);
}

}  // namespace

class ReplyParsingTest : public QObject {
    Q_OBJECT
private slots:
    void readsUsageParts_data();
    void readsUsageParts();
    void worksOutPercent_data();
    void worksOutPercent();
    void readsStatusVmstatAndDisk();
    void readsEveryField();
    void readsTagsInAnyLetterCase();
    void keepsCommaSeparatedAddressesAsOneEntry();
    void readsOnlyFirstLine();
    void readsEmptyFieldsWhenBodyStartsWithLineBreak();
    void stopsAtTagCutOff();
    void clearsEarlierReply();
    void refusesReplyWithoutSingleRoot();
    void refusesNoLines();
    void convertsTextToSingleByte();
    void readsFloodedRepliesUpToTheSizeLimit_data();
    void readsFloodedRepliesUpToTheSizeLimit();
};

// A part that is no unsigned 64-bit decimal number is read as 0 without spoiling the parts beside
// it.
void ReplyParsingTest::readsUsageParts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("used");
    QTest::addColumn<quint64>("free");

    QTest::newRow("four numbers") << QByteArray("1000,250,750,25") << 1000ull << 250ull << 750ull;
    QTest::newRow("empty") << QByteArray() << 0ull << 0ull << 0ull;
    // Without any comma not even the first number is taken, while one comma is enough to read both
    // sides of it.
    QTest::newRow("no comma") << QByteArray("1000") << 0ull << 0ull << 0ull;
    QTest::newRow("one comma") << QByteArray("1000,250") << 1000ull << 250ull << 0ull;
    QTest::newRow("two commas") << QByteArray("1000,250,750") << 1000ull << 250ull << 750ull;
    QTest::newRow("non-numeric parts") << QByteArray("10,x,5,1") << 10ull << 0ull << 5ull;
    QTest::newRow("all text") << QByteArray("a,b,c,d") << 0ull << 0ull << 0ull;
    QTest::newRow("blanks around numbers") << QByteArray(" 7, 8 ,9,1") << 7ull << 8ull << 9ull;
    // A minus sign makes the part 0; it must not wrap round to a huge unsigned number.
    QTest::newRow("negative") << QByteArray("-1,2,3,4") << 0ull << 2ull << 3ull;
    QTest::newRow("hexadecimal") << QByteArray("0x10,$10,10,0") << 0ull << 0ull << 10ull;
    // This is 2^64 - 1, the most a quint64 can hold. One more, in the next row, gives 0 and is
    // neither wrapped nor held at the limit.
    QTest::newRow("largest") << QByteArray("18446744073709551615,1,2,3") << 18446744073709551615ull
                             << 1ull << 2ull;
    QTest::newRow("too large") << QByteArray("18446744073709551616,1,2,3") << 0ull << 1ull << 2ull;
    QTest::newRow("fourth part ignored") << QByteArray("1,2,3,garbage") << 1ull << 2ull << 3ull;
}

void ReplyParsingTest::readsUsageParts()
{
    QFETCH(QByteArray, text);
    QFETCH(quint64, total);
    QFETCH(quint64, used);
    QFETCH(quint64, free);
    // Starts with nines so that an expected 0 proves ParseUsage wrote the field and did not just
    // leave it alone.
    InfoDataArray figure{9, 9, 9, 9};
    ParseUsage(text, figure);
    QCOMPARE(figure.Total, total);
    QCOMPARE(figure.Used, used);
    QCOMPARE(figure.Free, free);
    // ParseUsage leaves the percentage at 0 even when the text has a fourth number, as in
    // "1000,250,750,25". It is filled in only when a whole reply is read.
    QCOMPARE(figure.Perc, quint8(0));
}

// The percentage is used * 100 / total, cut off and not rounded, and held at 255 because it is
// stored in a quint8.
void ReplyParsingTest::worksOutPercent_data()
{
    QTest::addColumn<QString>("usage");
    QTest::addColumn<int>("percent");

    QTest::newRow("quarter") << line("1000,250,750,25") << 25;
    QTest::newRow("a third") << line("1000,333,667,33") << 33;
    // 2 * 100 / 3 is 66.67, which is cut to 66.
    QTest::newRow("truncated, not rounded") << line("3,2,1,66") << 66;
    QTest::newRow("no total") << line("0,0,0,0") << 0;
    // A total of 0 gives 0 percent; there is nothing to divide by.
    QTest::newRow("used without total") << line("0,50,0,0") << 0;
    QTest::newRow("more than the quota") << line("100,150,0,150") << 150;
    // The reply's own fourth number is 0 here, so 255 can only come from the calculation.
    QTest::newRow("255 fits") << line("100,255,0,0") << 255;
    // 300 does not fit into a quint8 and would turn into 44 if it were simply cast.
    QTest::newRow("above 255 held at 255") << line("100,300,0,0") << 255;
    // 500000000000000000 * 100 is more than 64 bits can hold, so multiplying first in a quint64
    // would give a wrong percentage.
    QTest::newRow("huge figures") << line("1000000000000000000,500000000000000000,0,50") << 50;
    // The use times 100 passes 2^64 by just 84, so a wrapped product would look like a believable
    // 84 percent instead of the 255 expected.
    QTest::newRow("huge use, small total") << line("1,184467440737095517,0,0") << 255;
}

void ReplyParsingTest::worksOutPercent()
{
    QFETCH(QString, usage);
    QFETCH(int, percent);
    // arg() replaces every %1 at once, so the same figures go through all three usage tags.
    const QString reply = QStringLiteral("<hdd>%1</hdd><mem>%1</mem><bw>%1</bw>").arg(usage);
    const ApiCallResult result = parsed({reply});
    QCOMPARE(int(result.InfoHDD.Perc), percent);
    QCOMPARE(int(result.InfoMEM.Perc), percent);
    QCOMPARE(int(result.InfoBW.Perc), percent);
}

// Tags that the reply does not have leave their fields empty or zero; the reply is not refused for
// lacking them.
void ReplyParsingTest::readsStatusVmstatAndDisk()
{
    const ApiCallResult r =
        parsed({line("<status>success</status><vmstat>online</vmstat><hdd>1000,250,750,25</hdd>")});
    QCOMPARE(r.Status, QByteArray("success"));
    QCOMPARE(r.VMStat, QByteArray("online"));
    QCOMPARE(r.InfoHDD.Total, 1000ull);
    QCOMPARE(r.InfoHDD.Used, 250ull);
    QCOMPARE(r.InfoHDD.Free, 750ull);
    QCOMPARE(int(r.InfoHDD.Perc), 25);
    QVERIFY(r.HostName.isEmpty());
    QVERIFY(r.IpAddress.isEmpty());
    QVERIFY(r.StatusMsg.isEmpty());
    QVERIFY(r.InfoIPs.isEmpty());
    QCOMPARE(r.InfoMEM.Total + r.InfoMEM.Used + r.InfoMEM.Free + r.InfoMEM.Perc, 0ull);
    QCOMPARE(r.InfoBW.Total + r.InfoBW.Used + r.InfoBW.Free + r.InfoBW.Perc, 0ull);
}

// The similar tags ipaddress and ipaddr feed different fields: the first fills IpAddress, the
// second the list InfoIPs.
void ReplyParsingTest::readsEveryField()
{
    const ApiCallResult r = parsed(
        {line("<status>success</status><statusmsg>all fine</statusmsg><vmstat>offline</vmstat>"
              "<hostname>web1.example.net</hostname><ipaddress>192.0.2.10</ipaddress>"
              "<ipaddr>192.0.2.10</ipaddr><hdd>2000,500,1500,25</hdd>"
              "<mem>1024,512,512,50</mem><bw>100,1,99,1</bw>")});
    QCOMPARE(r.Status, QByteArray("success"));
    QCOMPARE(r.StatusMsg, QByteArray("all fine"));
    QCOMPARE(r.VMStat, QByteArray("offline"));
    QCOMPARE(r.HostName, QByteArray("web1.example.net"));
    QCOMPARE(r.IpAddress, QByteArray("192.0.2.10"));
    QCOMPARE(r.InfoIPs, QStringList{line("192.0.2.10")});
    QCOMPARE(int(r.InfoHDD.Perc), 25);
    QCOMPARE(r.InfoMEM.Total, 1024ull);
    QCOMPARE(int(r.InfoMEM.Perc), 50);
    QCOMPARE(r.InfoBW.Free, 99ull);
    QCOMPARE(int(r.InfoBW.Perc), 1);
}

// An opening tag and its closing tag may even differ in letter case from each other. The value
// between them keeps its own, so "Web1" stays as it is.
void ReplyParsingTest::readsTagsInAnyLetterCase()
{
    const ApiCallResult r =
        parsed({line("<HostName>Web1</HostName><STATUS>success</Status><Hdd>10,5,5,50</HDD>")});
    QCOMPARE(r.HostName, QByteArray("Web1"));
    QCOMPARE(r.Status, QByteArray("success"));
    QCOMPARE(int(r.InfoHDD.Perc), 50);
}

// The list gets one entry with the comma still inside; code that shows or counts addresses cannot
// rely on one entry per address.
void ReplyParsingTest::keepsCommaSeparatedAddressesAsOneEntry()
{
    const ApiCallResult r = parsed({line("<ipaddr>192.0.2.10,192.0.2.11</ipaddr>")});
    QCOMPARE(r.InfoIPs, QStringList{line("192.0.2.10,192.0.2.11")});
}

// The later lines are dropped silently: the reply still counts as read, with their fields empty.
void ReplyParsingTest::readsOnlyFirstLine()
{
    const ApiCallResult r =
        parsed({line("<status>success</status>"), line("<vmstat>online</vmstat>"),
                line("<hdd>1000,250,750,25</hdd>")});
    QCOMPARE(r.Status, QByteArray("success"));
    QVERIFY(r.VMStat.isEmpty());
    QCOMPARE(r.InfoHDD.Total, 0ull);
}

// An empty first line is accepted and gives empty fields, whereas a list with no lines at all is
// refused.
void ReplyParsingTest::readsEmptyFieldsWhenBodyStartsWithLineBreak()
{
    ApiCallResult r;
    QVERIFY(ParseReplyLines({QString(), line("<status>success</status>")}, r));
    QVERIFY(r.Status.isEmpty());
    QVERIFY(r.InfoIPs.isEmpty());
    QCOMPARE(r.InfoHDD.Total, 0ull);
}

// A tag without its closing bracket ends the reading. The fields before it are kept and the reply
// is not refused.
void ReplyParsingTest::stopsAtTagCutOff()
{
    const ApiCallResult r = parsed({line("<status>success</status><hostname>h1</hostname><vmst")});
    QCOMPARE(r.Status, QByteArray("success"));
    QCOMPARE(r.HostName, QByteArray("h1"));
    QVERIFY(r.VMStat.isEmpty());
}

// One result can be used for several replies: a reply that is read resets the fields it does not
// mention, so nothing old shows through.
void ReplyParsingTest::clearsEarlierReply()
{
    ApiCallResult r;
    r.HostName = "old";
    r.StatusMsg = "old message";
    r.InfoIPs = QStringList{line("10.0.0.1")};
    r.InfoMEM = {5, 4, 1, 80};
    QVERIFY(ParseReplyLines({line("<status>success</status>")}, r));
    QCOMPARE(r.Status, QByteArray("success"));
    QVERIFY(r.HostName.isEmpty());
    QVERIFY(r.StatusMsg.isEmpty());
    QVERIFY(r.InfoIPs.isEmpty());
    QCOMPARE(r.InfoMEM.Total, 0ull);
    QCOMPARE(int(r.InfoMEM.Perc), 0);
}

// A reply with its tags wrapped in an outer apiquelvovm element is refused. A refusal leaves the
// result untouched, so the earlier host name is still there.
void ReplyParsingTest::refusesReplyWithoutSingleRoot()
{
    ApiCallResult r;
    r.HostName = "kept";
    QVERIFY(!ParseReplyLines({line("<apiquelvovm><status>x</status></apiquelvovm>")}, r));
    QCOMPARE(r.HostName, QByteArray("kept"));
}

void ReplyParsingTest::refusesNoLines()
{
    ApiCallResult r;
    QVERIFY(!ParseReplyLines({}, r));
}

void ReplyParsingTest::convertsTextToSingleByte()
{
    // The tests run with a UTF-8 locale, so the system code page is UTF-8.
    const ApiCallResult r = parsed({QStringLiteral("<hostname>caf\u00e9</hostname>")});
    QCOMPARE(r.HostName, QByteArray("caf\xc3\xa9"));
}

// Builds two replies of about the largest size, each with real fields at the front and a flood of
// tag characters after them.
void ReplyParsingTest::readsFloodedRepliesUpToTheSizeLimit_data()
{
    QTest::addColumn<QString>("reply");
    // The client takes replies of up to 1 MiB.
    constexpr qsizetype Limit = 1024 * 1024;
    const QString head = line("<status>success</status><hostname>h1</hostname>");
    QString tags = head;
    // The head has 47 characters and each pass adds 3, so the loop stops at 1048574, two short of
    // the limit.
    while (tags.size() + 3 <= Limit)
        tags += line("<a>");
    QTest::newRow("one tag again and again") << tags;
    // An opening tag that is never closed, then only ">" up to one character before the limit, and
    // a last "<" that makes the length exactly 1 MiB.
    const QString overlapping = head + line("<a>");
    QTest::newRow("values running over the tags after them")
        << overlapping + QString(Limit - overlapping.size() - 1, u'>') + line("<");
}

// The fields before the flood must still be read. No time is measured, so a parser that searched
// the rest again for each tag would show up only as a very slow run.
void ReplyParsingTest::readsFloodedRepliesUpToTheSizeLimit()
{
    QFETCH(QString, reply);
    ApiCallResult r;
    QVERIFY(ParseReplyLines({reply}, r));
    QCOMPARE(r.Status, QByteArray("success"));
    QCOMPARE(r.HostName, QByteArray("h1"));
    QVERIFY(r.VMStat.isEmpty());
}

QTEST_GUILESS_MAIN(ReplyParsingTest)
#include "tst_reply_parsing.moc"
