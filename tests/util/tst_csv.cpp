/*
 * Checks the CSV reader and the field writer against tables of examples. The reading test compares
 * records, their starting lines and the lines of problems as three separate lists. The writing
 * test sends each field through csvField(), readCsv() and csvUnguarded() and expects the first
 * text back.
 */
#include "util/Csv.h"

#include <QTest>

// Comma-separated values as files from elsewhere hold them, and fields as they are written.
class CsvTest : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void fieldsComeBackAsWritten_data();
    void fieldsComeBackAsWritten();
};

// Compared as UTF-8 bytes.
using Records = QList<QByteArrayList>;

void CsvTest::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Records>("records");
    QTest::addColumn<QList<int>>("lines");         // where each record starts
    QTest::addColumn<QList<int>>("problemLines");  // where each problem is

    QTest::newRow("plain, CRLF") << QByteArray("a,b\r\nc,d\r\n") << Records{{"a", "b"}, {"c", "d"}}
                                 << QList<int>{1, 2} << QList<int>{};
    QTest::newRow("LF, no end at the end")
        << QByteArray("a,b\nc,") << Records{{"a", "b"}, {"c", ""}} << QList<int>{1, 2}
        << QList<int>{};
    QTest::newRow("byte-order mark, blank lines")
        << QByteArray("\xEF\xBB\xBF"
                      "a\n\n\r\nb\n")
        << Records{{"a"}, {"b"}} << QList<int>{1, 4} << QList<int>{};
    QTest::newRow("quoted comma, quote and line end")
        << QByteArray("\"x,y\",\"say \"\"hi\"\"\",\"two\r\nlines\"\nnext\n")
        << Records{{"x,y", "say \"hi\"", "two\r\nlines"}, {"next"}} << QList<int>{1, 3}
        << QList<int>{};
    QTest::newRow("empty quoted field")
        << QByteArray("\"\",a\n") << Records{{"", "a"}} << QList<int>{1} << QList<int>{};
    QTest::newRow("quote inside a plain field, reading goes on")
        << QByteArray("ok\nab\"c,d\nfine\n") << Records{{"ok"}, {"fine"}} << QList<int>{1, 3}
        << QList<int>{2};
    QTest::newRow("text after a closing quote")
        << QByteArray("\"a\"b,c\nfine\n") << Records{{"fine"}} << QList<int>{2} << QList<int>{1};
    // The problem carries the line where the quote opens. Everything after it counts as part of
    // the open field, so "more" is no record.
    QTest::newRow("quote never closed ends the reading")
        << QByteArray("ok\n\"open,\nmore\n") << Records{{"ok"}} << QList<int>{1} << QList<int>{2};
    // Bytes that are not UTF-8 give a problem and no record at all.
    QTest::newRow("not UTF-8") << QByteArray("a,\xff\n") << Records{} << QList<int>{}
                               << QList<int>{1};
}

void CsvTest::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(Records, records);
    QFETCH(QList<int>, lines);
    QFETCH(QList<int>, problemLines);

    const CsvContent content = readCsv(text);
    Records read;
    QList<int> readLines;
    for (const CsvRecord &record : content.records) {
        QByteArrayList fields;
        for (const QString &field : record.fields)
            fields.append(field.toUtf8());
        read.append(fields);
        readLines.append(record.line);
    }
    QList<int> readProblems;
    for (const CsvProblem &problem : content.problems) {
        // Only the presence of a message is checked, so its wording can change freely.
        QVERIFY(!problem.message.isEmpty());
        readProblems.append(problem.line);
    }
    QCOMPARE(read, records);
    QCOMPARE(readLines, lines);
    QCOMPARE(readProblems, problemLines);
}

void CsvTest::fieldsComeBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << QStringLiteral("web 1") << QStringLiteral("web 1");
    QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("a\"b") << QStringLiteral("\"a\"\"b\"");
    QTest::newRow("formula") << QStringLiteral("=1+2") << QStringLiteral("'=1+2");
    QTest::newRow("plus, minus, at") << QStringLiteral("+1") << QStringLiteral("'+1");
    // Text that already looks guarded gets one more quote; otherwise removing the guard would turn
    // '=1 into =1.
    QTest::newRow("guarded already") << QStringLiteral("'=1") << QStringLiteral("''=1");
    QTest::newRow("twice guarded") << QStringLiteral("''@x") << QStringLiteral("'''@x");
    // No formula character follows this quote, so it cannot be mistaken for a guard and needs
    // none.
    QTest::newRow("a quote alone") << QStringLiteral("'quoted") << QStringLiteral("'quoted");
    // The guard goes on first and the enclosing quotes around it, as reading undoes them in the
    // opposite order.
    QTest::newRow("formula with a comma")
        << QStringLiteral("=A1,B1") << QStringLiteral("\"'=A1,B1\"");
    QTest::newRow("empty") << QString() << QString();
}

void CsvTest::fieldsComeBackAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, written);

    QCOMPARE(csvField(text), written);
    // The second field keeps the empty row testable: an empty field alone would be a blank line,
    // which gives no record.
    const CsvContent content = readCsv((written + QStringLiteral(",end\n")).toUtf8());
    QCOMPARE(content.records.size(), 1);
    QCOMPARE(csvUnguarded(content.records.first().fields.first()), text);
}

QTEST_GUILESS_MAIN(CsvTest)
#include "tst_csv.moc"
