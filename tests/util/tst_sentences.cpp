/*
 * Checks how asSentences() joins short status lines into one running text. Each row holds the
 * lines and the whole expected result, so spacing, capitals and full stops are compared together.
 */
#include "util/Sentences.h"

#include <QTest>

class SentencesTest : public QObject {
    Q_OBJECT
private slots:
    void linesBecomeSentences_data();
    void linesBecomeSentences();
};

void SentencesTest::linesBecomeSentences_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("sentences");

    // Colons and the point inside 99.93 stay as they are; only the end of a line gets a full stop,
    // and "uptime" gets its capital.
    QTest::newRow("a tile's state")
        << QStringList{QStringLiteral("Online since 10:29:17"),
                       QStringLiteral("Last good reply: 10:30:01"),
                       QStringLiteral("uptime 24 h: 99.93 %")}
        << QStringLiteral(
               "Online since 10:29:17. Last good reply: 10:30:01. Uptime 24 h: 99.93 %.");
    // Each line ends in a different closing mark, the ellipsis among them, and none gets a full
    // stop after it.
    QTest::newRow("punctuation kept, not doubled")
        << QStringList{QStringLiteral("Last failure: Couldn't connect."), QStringLiteral("Really?"),
                       QStringLiteral("Cut short\u2026"), QStringLiteral("Stop!")}
        << QStringLiteral("Last failure: Couldn't connect. Really? Cut short\u2026 Stop!");
    // A line of nothing but spaces counts as blank, so it leaves no stray full stop.
    QTest::newRow("blank lines and spaces dropped")
        << QStringList{QStringLiteral("  offline  "), QString(), QStringLiteral("   ")}
        << QStringLiteral("Offline.");
    QTest::newRow("nothing") << QStringList() << QString();
    // A digit has no capital form, so only the full stop is added.
    QTest::newRow("a line that does not begin with a letter")
        << QStringList{QStringLiteral("503 from the panel")}
        << QStringLiteral("503 from the panel.");
}

void SentencesTest::linesBecomeSentences()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, sentences);
    QCOMPARE(asSentences(lines), sentences);
}

QTEST_GUILESS_MAIN(SentencesTest)
#include "tst_sentences.moc"
