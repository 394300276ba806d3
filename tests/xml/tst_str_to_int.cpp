#include "xml/StrToInt.h"

#include <QTest>

using Int32 = std::optional<qint32>;
using Int64 = std::optional<qint64>;
Q_DECLARE_METATYPE(Int32)
Q_DECLARE_METATYPE(Int64)

class StrToIntTest : public QObject {
    Q_OBJECT

private slots:
    void convertsText_data();
    void convertsText();
};

void StrToIntTest::convertsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Int32>("int32");
    QTest::addColumn<Int64>("int64");

    const auto row = [](const char *name, const char16_t *text, Int32 int32, Int64 int64) {
        QTest::newRow(name) << QString::fromUtf16(text) << int32 << int64;
    };
    const Int32 none32;
    const Int64 none64;
    row("zero", u"0", 0, 0);
    row("leading zeros", u"00042", 42, 42);
    row("plus sign", u"+7", 7, 7);
    row("minus sign", u"-5", -5, -5);
    row("blanks before", u"   42", 42, 42);
    row("tab before", u"\t42", none32, none64);
    row("line break before", u"\n42", none32, none64);
    row("blank after", u"42 ", none32, none64);
    row("blank after the sign", u"- 5", none32, none64);
    row("two signs", u"--5", none32, none64);
    row("empty", u"", none32, none64);
    row("blanks only", u"   ", none32, none64);
    row("sign only", u"-", none32, none64);
    row("letters", u"abc", none32, none64);
    row("digits then letters", u"12ab", none32, none64);
    row("decimal point", u"1.5", none32, none64);
    row("non-ASCII digit", u"\uFF11", none32, none64);
    row("largest 32-bit", u"2147483647", 2147483647, 2147483647);
    row("smallest 32-bit", u"-2147483648", std::numeric_limits<qint32>::min(), -2147483648LL);
    row("past 32 bits", u"2147483648", none32, 2147483648LL);
    row("below 32 bits", u"-2147483649", none32, -2147483649LL);
    row("largest 64-bit", u"9223372036854775807", none32, std::numeric_limits<qint64>::max());
    row("smallest 64-bit", u"-9223372036854775808", none32, std::numeric_limits<qint64>::min());
    row("past 64 bits", u"9223372036854775808", none32, none64);
    row("many digits", u"123456789012345678901234567890", none32, none64);
    row("dollar hexadecimal", u"$1f", 31, 31);
    row("0x hexadecimal", u"0x1F", 31, 31);
    row("0X hexadecimal", u"0XfF", 255, 255);
    row("negative hexadecimal", u"-$10", -16, -16);
    row("hexadecimal bit pattern", u"$FFFFFFFF", -1, 4294967295LL);
    row("hexadecimal top bit", u"$80000000", std::numeric_limits<qint32>::min(), 2147483648LL);
    row("hexadecimal past 32 bits", u"$100000000", none32, 4294967296LL);
    row("hexadecimal 64-bit pattern", u"$FFFFFFFFFFFFFFFF", none32, -1);
    row("hexadecimal past 64 bits", u"$10000000000000000", none32, none64);
    row("hexadecimal leading zeros", u"$000000000000000000001", 1, 1);
    row("prefix only", u"$", none32, none64);
    row("0x only", u"0x", none32, none64);
    row("bad hexadecimal digit", u"$1G", none32, none64);
    row("x without zero", u"x1", none32, none64);
    row("decimal with hexadecimal digit", u"1F", none32, none64);
}

void StrToIntTest::convertsText()
{
    QFETCH(QString, text);
    QFETCH(Int32, int32);
    QFETCH(Int64, int64);
    QCOMPARE(StrToInt32(text), int32);
    QCOMPARE(StrToInt64(text), int64);
}

QTEST_GUILESS_MAIN(StrToIntTest)
#include "tst_str_to_int.moc"
