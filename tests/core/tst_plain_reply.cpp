// The in-place reader of plain replies against the general one (ReplyLines, then
// ParseReplyLines): for every body both must give the same outcome and the same fields.
#include "core/PlainReply.h"
#include "core/QuelvoVM.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Gives the expected outcome through the general reader. A body without lines is told apart from
// one whose lines cannot be parsed, and result is not handed to the parser in the first case.
ReplyReading referenceReading(const QByteArray &body, ApiCallResult &result)
{
    const QStringList lines = ReplyLines(body);
    if (lines.isEmpty())
        return ReplyReading::NoLines;
    return ParseReplyLines(lines, result) ? ReplyReading::Read : ReplyReading::Unreadable;
}

bool sameFigure(const InfoDataArray &a, const InfoDataArray &b)
{
    return a.Total == b.Total && a.Used == b.Used && a.Free == b.Free && a.Perc == b.Perc;
}

// Lists the same fields that sameResult compares. A field added to one belongs in the other too,
// or a failure message would show two equal texts.
QByteArray describe(const ApiCallResult &r)
{
    QByteArray text = "host=" + r.HostName + " ip=" + r.IpAddress + " vmstat=" + r.VMStat
                      + " status=" + r.Status + " msg=" + r.StatusMsg + " ips=["
                      + r.InfoIPs.join(u'|').toUtf8() + "]";
    for (const InfoDataArray *f : {&r.InfoHDD, &r.InfoMEM, &r.InfoBW}) {
        text += ' ' + QByteArray::number(f->Total) + ',' + QByteArray::number(f->Used) + ','
                + QByteArray::number(f->Free) + ',' + QByteArray::number(f->Perc);
    }
    return text;
}

// Compares every field the tests know of. A field left out here could differ between the readers
// without any test noticing.
bool sameResult(const ApiCallResult &a, const ApiCallResult &b)
{
    return a.HostName == b.HostName && a.IpAddress == b.IpAddress && a.VMStat == b.VMStat
           && a.Status == b.Status && a.StatusMsg == b.StatusMsg && a.InfoIPs == b.InfoIPs
           && sameFigure(a.InfoHDD, b.InfoHDD) && sameFigure(a.InfoMEM, b.InfoMEM)
           && sameFigure(a.InfoBW, b.InfoBW);
}

// What an entry holds from an earlier reply, so that "untouched" and "kept" can be told apart
// from "empty".
ApiCallResult earlierReply()
{
    // The figures for disk and bandwidth stay at their defaults, so both filled and unfilled
    // fields are covered.
    ApiCallResult r;
    r.HostName = "earlier";
    r.Status = "success";
    r.VMStat = "online";
    r.InfoIPs = {QStringLiteral("198.51.100.1")};
    r.InfoMEM = {100, 50, 50, 50};
    return r;
}

// Compares both readers on body, starting from start; fails the test on any difference.
// Returns whether the in-place reader took the body.
bool compareReaders(const QByteArray &body, const ApiCallResult &start = earlierReply())
{
    // Each reader gets its own copy of the same start, so that leftovers from one cannot hide a
    // difference in another.
    ApiCallResult expected = start;
    const ReplyReading expectedReading = referenceReading(body, expected);
    ApiCallResult got = start;
    const ReplyReading reading = ReadReply(body, got);
    ApiCallResult plain = start;
    // Run apart from ReadReply to learn whether the in-place reader took the body itself, which
    // the common outcome does not tell.
    const bool taken = readPlainReply(body, plain);
    // Percent-encoding makes control and non-ASCII bytes visible in the message, while the listed
    // punctuation stays readable.
    const QByteArray context = "body: " + body.toPercentEncoding(" <>/,.:-_") + "\nexpected "
                               + describe(expected) + "\ngot      " + describe(got);
    if (reading != expectedReading || !sameResult(got, expected)) {
        // qFail only records the failure and returns; it does not leave the test. Loops that call
        // this helper therefore ask currentTestFailed() themselves.
        QTest::qFail(context.constData(), __FILE__, __LINE__);
        return taken;
    }
    // Taking a body is a promise: the general reader must have read it too, with the same fields.
    if (taken && (expectedReading != ReplyReading::Read || !sameResult(plain, expected)))
        QTest::qFail(("in place: " + context).constData(), __FILE__, __LINE__);
    // Declining must leave the result as it was, so that another reader can still start from the
    // earlier fields.
    if (!taken && !sameResult(plain, start))
        QTest::qFail(("a declined body changed the result; " + context).constData(), __FILE__,
                     __LINE__);
    return taken;
}

// Mixes known fields in several letter cases with unknown names. "ipaddresses" begins like a known
// field and would expose a comparison of the first letters only.
constexpr const char *Names[] = {"status", "statusmsg", "vmstat", "hostname",    "ipaddress",
                                 "ipaddr", "hdd",       "mem",    "bw",          "HostName",
                                 "STATUS", "Hdd",       "other",  "ipaddresses", "x-y.z:w"};
// Each value must be acceptable to the in-place reader, because the test of plain replies expects
// all of these lines to be taken. None contains "<" or the sequence "]]>", though some come close.
constexpr const char *Values[] = {"",
                                  "success",
                                  "error",
                                  "online",
                                  "vm1.example.net",
                                  "192.0.2.10,192.0.2.11",
                                  "53687091200,18253611008,1,34",
                                  "1000,250,750,25",
                                  " 10 , 5 ,5",
                                  "1,184467440737095517,0,0",
                                  "18446744073709551615,1,2,3",
                                  "0,0,0,0",
                                  "a>b",
                                  "x]y",
                                  "]>",
                                  "x]]y",
                                  "a,b,,",
                                  "Invalid action",
                                  ",",
                                  "7,"};

// The array is passed by reference, so std::size sees its length, and bounded() stays below it. A
// choice is read as a C string and ends at its first NUL, which turns "\0" into an empty result.
QByteArray pick(QRandomGenerator &random, const auto &choices)
{
    return QByteArray(choices[random.bounded(int(std::size(choices)))]);
}

// A first line of plain items, as a panel sends it.
QByteArray plainLine(QRandomGenerator &random)
{
    QByteArray line;
    // Gives 0 to 11 items, so the line can also be empty.
    const int items = random.bounded(12);
    for (int i = 0; i < items; ++i) {
        const QByteArray name = pick(random, Names);
        // Opening and closing tag use the same spelling, as a difference in letter case alone
        // makes the in-place reader decline.
        line += '<' + name + '>' + pick(random, Values) + "</" + name + '>';
    }
    return line;
}

// A plain line spoiled in one of the ways the general reader reads differently, or not at all.
QByteArray spoiled(QRandomGenerator &random, QByteArray line)
{
    // Some of these, such as "x" within a value, can leave the line plain. Callers can therefore
    // ask for agreement only, not for a certain reader.
    constexpr const char *Insertions[] = {" ",
                                          "<",
                                          ">",
                                          "</status>",
                                          "<status>",
                                          "<![CDATA[",
                                          "]]>",
                                          "<apiquelvovm>",
                                          "</ApiQuelvoVM>",
                                          "\t",
                                          "\0",
                                          "\xc3\xa9",
                                          "\xff",
                                          "<a b>c</a b>",
                                          "x",
                                          "/"};
    // One to three insertions.
    const int count = 1 + random.bounded(3);
    for (int i = 0; i < count; ++i) {
        // The size is read again each round, and the extra one allows a place after the last byte.
        // A later insertion may thus split an earlier one.
        const qsizetype at = random.bounded(int(line.size()) + 1);
        const QByteArray insertion = pick(random, Insertions);
        // An empty pick can only be the "\0" entry, cut short by pick(), so the single NUL byte is
        // put back here.
        line.insert(at, insertion.isEmpty() ? QByteArray(1, '\0') : insertion);
    }
    return line;
}

// What may follow the first line: never read, whatever it holds.
QByteArray tail(QRandomGenerator &random)
{
    // Each non-empty tail begins with a carriage return or line feed, so it never lengthens the
    // first line. The one with a NUL gives its length, 20 bytes, because it would otherwise end at
    // that NUL.
    static const QByteArray Tails[] = {QByteArray(),
                                       "\n",
                                       "\r\n",
                                       "\r",
                                       "\r\n<status>error</status>",
                                       "\n\xff\xfe<x>",
                                       QByteArray("\n\0<status>x</status>", 20),
                                       "\n\n\n"};
    return Tails[random.bounded(int(std::size(Tails)))];
}

}  // namespace

// Holds the in-place reader to the general one on chosen bodies, seed files and generated lines.
// The comparing is done in compareReaders; the tests differ in their input and in whether they
// also require the body to be taken in place.
class PlainReplyTest : public QObject {
    Q_OBJECT
private slots:
    void agreesOnChosenBodies_data();
    void agreesOnChosenBodies();
    void agreesOnSeedReplies();
    void agreesOnGeneratedPlainReplies();
    void agreesOnGeneratedSpoiledReplies();
    void agreesWhenReadingIntoEarlierReplies();
    void keepsUnchangedFieldsWithoutCopying();
};

// The second column says whether the in-place reader must take the body itself. Where it is false,
// the body is left to the general reader, and the outcome must still agree.
void PlainReplyTest::agreesOnChosenBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("every field") << QByteArray(
        "<status>success</status><statusmsg></statusmsg><vmstat>online</vmstat>"
        "<hostname>vm0.example.net</hostname><ipaddress>192.0.2.10</ipaddress>"
        "<ipaddr>192.0.2.10,192.0.2.11</ipaddr><hdd>10,5,5,50</hdd>"
        "<mem>2147483648,1073741824,1073741824,50</mem><bw>100,1,99,1</bw>")
                                 << true;
    // No bytes means no lines at all, whereas the line break in the next row makes one empty line,
    // which is read in place.
    QTest::newRow("empty body") << QByteArray() << false;
    QTest::newRow("line break only") << QByteArray("\r\n") << true;
    QTest::newRow("first line empty") << QByteArray("\n<status>success</status>") << true;
    QTest::newRow("first of two lines")
        << QByteArray("<status>a</status>\r\n<vmstat>b</vmstat>") << true;
    // Field names match in any letter case, so both items are the same field and the second is
    // ignored.
    QTest::newRow("field twice, first counts")
        << QByteArray("<status>first</status><STATUS>second</STATUS>") << true;
    // The two tags of an item must be spelled alike for the in-place reader, even though field
    // names ignore case.
    QTest::newRow("closing tag in other case")
        << QByteArray("<STATUS>success</Status><hdd>1,1,0,100</hdd>") << false;
    QTest::newRow("blank between items")
        << QByteArray("<status>success</status> <hostname>h</hostname>") << false;
    QTest::newRow("cdata value") << QByteArray("<status><![CDATA[ok]]></status>") << false;
    QTest::newRow("own root") << QByteArray("<apiquelvovm><status>x</status></apiquelvovm>")
                              << false;
    // The root's name alone is enough to decline the line, even as a value and in another letter
    // case than in the row above.
    QTest::newRow("own root as a value") << QByteArray("<status>ApiQuelvoVM</status>") << false;
    QTest::newRow("cut off") << QByteArray("<status>success</status><hostname>h1</host") << false;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF<status>ok</status>") << false;
    QTest::newRow("utf-16 mark") << QByteArray("\xFF\xFE<\0s\0>\0", 8) << false;
    // Bodies with a NUL state their length, since the constructor would otherwise stop there. Here
    // it is 8 + 2 + 1 + 9 = 20 bytes.
    QTest::newRow("nul in the line") << QByteArray("<status>ok\0</status>", 20) << false;
    QTest::newRow("nul at the start") << QByteArray("\0<status>ok</status>", 20) << false;
    // The NUL follows the line break, outside the first line, and so does not count.
    QTest::newRow("nul after the line") << QByteArray("<status>ok</status>\n\0x", 23) << true;
    QTest::newRow("non-ascii value") << QByteArray("<hostname>caf\xC3\xA9</hostname>") << false;
    // The line is checked eight bytes at a time and then byte by byte: the edges of the
    // printable range, inside a word and in the bytes after the last whole word.
    QTest::newRow("tilde and blank are printable")
        << QByteArray("<statusmsg>~ ~~~~~~~~ ~</statusmsg>") << true;
    // The opening tag takes 11 bytes and the letters 8, which puts the delete byte at offset 19,
    // within the third word of eight bytes.
    QTest::newRow("delete inside a word")
        << QByteArray("<statusmsg>abcdefgh\x7Fijklmnop</statusmsg>") << false;
    // The item is 8 + 7 + 9 = 24 bytes long, exactly three words, so the control byte is the only
    // one left for the byte-by-byte check.
    QTest::newRow("control byte in the last bytes")
        << QByteArray("<status>success</status>\x1F") << false;
    QTest::newRow("no items") << QByteArray("just text") << false;
    QTest::newRow("greater-than in a value") << QByteArray("<statusmsg>a > b</statusmsg>") << true;
    // A ">" alone is accepted, as the row above shows, but not the sequence "]]>".
    QTest::newRow("cdata end in a value") << QByteArray("<statusmsg>a]]>b</statusmsg>") << false;
    QTest::newRow("usage without comma") << QByteArray("<hdd>12345</hdd>") << true;
    QTest::newRow("usage with blanks and too many parts")
        << QByteArray("<mem> 10 ,  5,5,50,9</mem>") << true;
    // The first number is 2 to the power of 64, one more than an unsigned 64-bit value can hold.
    // The line is still taken, and both readers must store the same figures.
    QTest::newRow("usage beyond 64 bits")
        << QByteArray("<bw>18446744073709551616,1,1</bw>") << true;
    // The two names share their first six letters, so the whole name has to be compared.
    QTest::newRow("ipaddress is not ipaddr")
        << QByteArray("<ipaddress>192.0.2.1</ipaddress>") << true;
}

void PlainReplyTest::agreesOnChosenBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, inPlace);
    // The outcome alone would also agree if the in-place reader declined too much; comparing the
    // return value catches that.
    QCOMPARE(compareReaders(body), inPlace);
}

void PlainReplyTest::agreesOnSeedReplies()
{
    // The directory is a macro that has to be defined when this test is built.
    const QDir seeds(QStringLiteral(REPLY_SEEDS_DIR));
    const QStringList files = seeds.entryList(QDir::Files);
    // Without this, a missing or empty directory would pass with nothing compared.
    QVERIFY2(!files.isEmpty(), qPrintable(seeds.path()));
    for (const QString &name : files) {
        QFile file(seeds.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        // The return value is dropped, as the seeds do not state which reader should take them.
        compareReaders(body);
        // The seeds cut after every byte.
        for (qsizetype size = 0; size < body.size(); ++size)
            compareReaders(body.first(size));
        // Stops at the first file with a difference and adds its name, which the message from
        // compareReaders lacks.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(name));
    }
}

void PlainReplyTest::agreesOnGeneratedPlainReplies()
{
    // A fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    QRandomGenerator random(20261216);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = plainLine(random);
        // Empty only when the line has no items and the empty tail is picked as well.
        const QByteArray body = line + tail(random);
        // Plain lines are always read in place; an empty body has no lines at all.
        QCOMPARE(compareReaders(body), !body.isEmpty());
        // Ends at the first difference instead of adding a message for each of the remaining
        // rounds.
        if (QTest::currentTestFailed())
            return;
    }
}

void PlainReplyTest::agreesOnGeneratedSpoiledReplies()
{
    QRandomGenerator random(1612);
    for (int i = 0; i < 3000; ++i) {
        compareReaders(spoiled(random, plainLine(random)) + tail(random));
        if (QTest::currentTestFailed())
            return;
    }
}

void PlainReplyTest::agreesWhenReadingIntoEarlierReplies()
{
    // An entry reads every reply into the same result: fields the new reply lacks must go,
    // fields it changes must change.
    QRandomGenerator random(77);
    // Carried through all rounds, so each body is read over what the earlier ones left.
    ApiCallResult held = earlierReply();
    for (int i = 0; i < 2000; ++i) {
        // About one body in three is spoiled, so the held result also meets replies that may be
        // unreadable.
        const QByteArray body =
            random.bounded(3) == 0 ? spoiled(random, plainLine(random)) : plainLine(random);
        // compareReaders works on copies and leaves held as it is; the ReadReply call below moves
        // it on for the next round.
        compareReaders(body, held);
        if (QTest::currentTestFailed())
            return;
        ReadReply(body, held);
    }
}

void PlainReplyTest::keepsUnchangedFieldsWithoutCopying()
{
    const QByteArray body = "<status>success</status><hostname>vm1</hostname>"
                            "<ipaddr>192.0.2.10,192.0.2.11</ipaddr>";
    ApiCallResult result;
    QVERIFY(readPlainReply(body, result));
    // Raw pointers rather than copies: a copy would share the buffer and add a reference, which
    // could itself force a new buffer on the next write.
    const char *status = result.Status.constData();
    const char *host = result.HostName.constData();
    const QChar *addresses = result.InfoIPs.first().constData();
    QVERIFY(readPlainReply(body, result));
    // QVERIFY compares the addresses. QCOMPARE on two char pointers would compare the text and
    // also pass for a fresh copy.
    QVERIFY(result.Status.constData() == status);
    QVERIFY(result.HostName.constData() == host);
    QVERIFY(result.InfoIPs.first().constData() == addresses);
    // Covers all three cases in one reply: status changes, the host name stays the same and keeps
    // its buffer, and the absent address list is emptied.
    QVERIFY(readPlainReply("<status>error</status><hostname>vm1</hostname>", result));
    QCOMPARE(result.Status, QByteArray("error"));
    QVERIFY(result.HostName.constData() == host);
    QVERIFY(result.InfoIPs.isEmpty());
}

QTEST_GUILESS_MAIN(PlainReplyTest)
#include "tst_plain_reply.moc"
