/*
 * Checks the text helpers for sizes, padding and cutting, and how the decimal separator is chosen.
 * Most tests are tables of input and exact output bytes. The separator is state shared within the
 * process: the size test sets it, and cleanup() resets it. Reading it from a real locale is tested
 * in a separate probe program, whose environment can be set freely for each row.
 */
#include "util/LocaleSeparator.h"
#include "util/MyStrings.h"

#include <QProcess>
#include <QTest>

#include <limits>

class SizeTextTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void showsSizesWithUnit_data();
    void showsSizesWithUnit();
    void mapsLocaleDecimalPoint_data();
    void mapsLocaleDecimalPoint();
    void readsSeparatorFromTheLocale_data();
    void readsSeparatorFromTheLocale();
    void padsNumbers_data();
    void padsNumbers();
    void padsText_data();
    void padsText();
    void removesARange_data();
    void removesARange();
};

// QtTest calls this after each row of a table too, so no row depends on the separator an earlier
// one set.
void SizeTextTest::cleanup()
{
    setDecimalSeparatorForTests('\0');  // read the locale again next time
}

void SizeTextTest::showsSizesWithUnit_data()
{
    QTest::addColumn<char>("separator");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QByteArray>("text");

    // The row's name is made from its input, so a failure shows separator and size without a look
    // at the table.
    const auto row = [](char separator, qint64 bytes, const char *text) {
        QTest::addRow("'%c' %lld", separator, static_cast<long long>(bytes))
            << separator << bytes << QByteArray(text);
    };
    row('.', 0, "0 Bytes");
    row('.', 1, "1 Bytes");
    row('.', 1023, "1023 Bytes");
    row('.', 1024, "1.00 KB");
    // 1500 / 1024 is 1.4648, shown with two decimals as 1.46.
    row('.', 1500, "1.46 KB");
    row('.', 1536, "1.50 KB");
    // Decimals are cut off, not rounded: 1048575 / 1024 is 1023.999, and rounding would show
    // "1024.00 KB" just below the step to MB.
    row('.', 1048575, "1023.99 KB");
    row('.', 1048576, "1.00 MB");
    row('.', 1572864, "1.50 MB");
    row('.', 1073741823, "1023.99 MB");
    row('.', 1073741824, "1.00 GB");
    // GB is the largest unit, so larger sizes simply get more digits: 10 * 1024 GB here.
    row('.', 10995116277760, "10240.00 GB");
    // The sign is dropped and the unit chosen by magnitude, so -2048 reads like 2048.
    row('.', -2048, "2.00 KB");
    row('.', -1023, "1023 Bytes");
    // The magnitude of this value is 2^63, which does not fit into a qint64, so plain negation
    // would overflow. Divided by 2^30 it is 2^33, or 8589934592.
    row('.', std::numeric_limits<qint64>::min(), "8589934592.00 GB");
    // One byte less than 2^63, so cutting off the decimals gives .99 below the full number.
    row('.', std::numeric_limits<qint64>::max(), "8589934591.99 GB");
    row(',', 1536, "1,50 KB");
    row(',', 1572864, "1,50 MB");
    // Whole bytes are written without a separator of either kind, and 1000 is still below the step
    // at 1024.
    row(',', 1000, "1000 Bytes");
}

void SizeTextTest::showsSizesWithUnit()
{
    QFETCH(char, separator);
    QFETCH(qint64, bytes);
    QFETCH(QByteArray, text);
    // Has to come before SizeToStr(), which takes the separator from this shared setting.
    setDecimalSeparatorForTests(separator);
    QCOMPARE(SizeToStr(bytes), text);
}

void SizeTextTest::mapsLocaleDecimalPoint_data()
{
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<char>("separator");
    QTest::newRow("point") << QStringLiteral(".") << '.';
    QTest::newRow("comma") << QStringLiteral(",") << ',';
    // Only a text that is exactly one point gives a point. Whatever else a locale may hold, be it
    // longer, empty or outside ASCII, becomes a comma, so the result always fits into one char.
    QTest::newRow("two characters") << QStringLiteral(".,") << ',';
    QTest::newRow("two points") << QStringLiteral("..") << ',';
    QTest::newRow("empty") << QString() << ',';
    QTest::newRow("non-ASCII") << QStringLiteral("\u066B") << ',';
}

void SizeTextTest::mapsLocaleDecimalPoint()
{
    QFETCH(QString, decimalPoint);
    QFETCH(char, separator);
    QCOMPARE(DecimalSeparatorFromLocaleText(decimalPoint), separator);
}

void SizeTextTest::readsSeparatorFromTheLocale_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("C") << QStringLiteral("LC_ALL") << QStringLiteral("C") << QByteArray(".");
    QTest::newRow("English") << QStringLiteral("LC_ALL") << QStringLiteral("en_US.UTF-8")
                             << QByteArray(".");
    QTest::newRow("German") << QStringLiteral("LC_ALL") << QStringLiteral("de_DE.UTF-8")
                            << QByteArray(",");
    // LANG stays English in this row, which shows that the category for numbers decides and not
    // the general language.
    QTest::newRow("German numbers only")
        << QStringLiteral("LC_NUMERIC") << QStringLiteral("de_DE.UTF-8") << QByteArray(",");
    QTest::newRow("Persian, non-ASCII point")
        << QStringLiteral("LC_ALL") << QStringLiteral("fa_IR.UTF-8") << QByteArray(",");
}

void SizeTextTest::readsSeparatorFromTheLocale()
{
    QFETCH(QString, variable);
    QFETCH(QString, locale);
    QFETCH(QByteArray, separator);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LC_NUMERIC, which outranks LANG. Values inherited from the tester's shell
    // have to go first, or an LC_ALL among them would override the row that sets only LC_NUMERIC.
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(variable, locale);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(SEPARATOR_PROBE_PATH), QStringList());
    // This is false as well when the probe could not be started, so a missing program fails here
    // and not at the comparison.
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardOutput(), separator);
}

void SizeTextTest::padsNumbers_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint32>("width");
    QTest::addColumn<char>("fill");
    QTest::addColumn<QByteArray>("text");
    // The width counts the sign: -5 in width 4 leaves room for two fill characters. Zeros go
    // between sign and digits, blanks in front of both.
    QTest::newRow("zeros after the sign") << qint64(-5) << 4 << '0' << QByteArray("-005");
    QTest::newRow("blanks before the sign") << qint64(-5) << 4 << ' ' << QByteArray("  -5");
    QTest::newRow("left-aligned") << qint64(42) << -5 << ' ' << QByteArray("42   ");
    // A negative width puts the fill behind the digits whatever it is, so with zeros the text
    // reads as another number.
    QTest::newRow("left-aligned zeros follow the digits")
        << qint64(-5) << -4 << '0' << QByteArray("-500");
    // The width is a minimum, and digits are never cut to fit it.
    QTest::newRow("longer than the width") << qint64(12345) << 3 << '0' << QByteArray("12345");
    QTest::newRow("exact width") << qint64(123) << 3 << '*' << QByteArray("123");
    QTest::newRow("width 0") << qint64(7) << 0 << '0' << QByteArray("7");
    QTest::newRow("zeros before digits") << qint64(7) << 3 << '0' << QByteArray("007");
    // The number takes 20 characters with its sign, so width 21 adds a single zero, placed after
    // the sign.
    QTest::newRow("most negative")
        << std::numeric_limits<qint64>::min() << 21 << '0' << QByteArray("-09223372036854775808");
}

void SizeTextTest::padsNumbers()
{
    QFETCH(qint64, value);
    QFETCH(qint32, width);
    QFETCH(char, fill);
    QFETCH(QByteArray, text);
    QCOMPARE(IntToStrPad(value, width, fill), text);
}

void SizeTextTest::padsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint32>("count");
    QTest::addColumn<bool>("left");
    QTest::addColumn<char>("fill");
    QTest::addColumn<QByteArray>("padded");
    // The count is the number of characters to add, not the final width as in the number test
    // above.
    QTest::newRow("right") << QByteArray("ab") << 2 << false << '*' << QByteArray("ab**");
    QTest::newRow("left") << QByteArray("ab") << 2 << true << '*' << QByteArray("**ab");
    QTest::newRow("zero count") << QByteArray("ab") << 0 << true << '*' << QByteArray("ab");
    QTest::newRow("negative count") << QByteArray("ab") << -3 << false << '*' << QByteArray("ab");
    // Any digit used as fill goes behind a leading minus, not just zero; the next row shows a
    // letter going before it.
    QTest::newRow("digit fill keeps the sign in front")
        << QByteArray("-7") << 2 << true << '9' << QByteArray("-997");
    QTest::newRow("other fill goes before the sign")
        << QByteArray("-7") << 2 << true << 'x' << QByteArray("xx-7");
    QTest::newRow("empty text") << QByteArray() << 1 << true << '0' << QByteArray("0");
}

void SizeTextTest::padsText()
{
    QFETCH(QByteArray, text);
    QFETCH(qint32, count);
    QFETCH(bool, left);
    QFETCH(char, fill);
    QFETCH(QByteArray, padded);
    // PadStr() changes its argument in place, so the fetched copy is both input and result.
    PadStr(text, count, left, fill);
    QCOMPARE(text, padded);
}

void SizeTextTest::removesARange_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("result");
    // Positions count from 1: index 2 and count 2 take "bc" out of "abcd".
    QTest::newRow("first character") << QByteArray("abc") << 1 << 1 << QByteArray("bc");
    QTest::newRow("middle") << QByteArray("abcd") << 2 << 2 << QByteArray("ad");
    QTest::newRow("count past the end") << QByteArray("abc") << 2 << 5 << QByteArray("a");
    // An index outside the text, 0 included, leaves it unchanged, whereas a count that is too
    // large is cut at the end.
    QTest::newRow("index 0") << QByteArray("abc") << 0 << 1 << QByteArray("abc");
    QTest::newRow("index past the end") << QByteArray("abc") << 4 << 1 << QByteArray("abc");
    QTest::newRow("count 0") << QByteArray("abc") << 2 << 0 << QByteArray("abc");
}

void SizeTextTest::removesARange()
{
    QFETCH(QByteArray, text);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QByteArray, result);
    QCOMPARE(StrWithout(text, index, count), result);
}

QTEST_GUILESS_MAIN(SizeTextTest)
#include "tst_size_text.moc"
