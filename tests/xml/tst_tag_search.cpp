#include "xml/ClosingTags.h"
#include "xml/ForwardSearch.h"
#include "xml/LineItems.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <optional>

namespace {

constexpr int Texts = 3000;
constexpr qsizetype LongestText = 120;

// Random text made mostly of the characters the searches look for, so tags, closing tags,
// CDATA markers and near misses of all of them come up often.
QString randomText(QRandomGenerator &random, const QStringList &pieces)
{
    QString text;
    const qsizetype length = random.bounded(LongestText);
    while (text.size() < length)
        text += pieces.at(random.bounded(pieces.size()));
    return text;
}

const QStringList TagPieces{
    QStringLiteral("<"), QStringLiteral(">"),    QStringLiteral("/"),         QStringLiteral("a"),
    QStringLiteral("b"), QStringLiteral("</a>"), QStringLiteral("<a>"),       QStringLiteral("</"),
    QStringLiteral("]"), QStringLiteral("]]"),   QStringLiteral("<![CDATA["), QStringLiteral(" ")};

// The items of a line read the plain way, with indexOf from each position: what LineItems
// must give.
QStringList plainItems(QStringView text, qsizetype budget)
{
    constexpr QStringView CDataOpen = u"<![CDATA[";
    QStringList items;
    qsizetype at = 0;
    while (at < text.size() && text.indexOf(u'<', at) >= 0) {
        const qsizetype tagEnd = text.indexOf(u'>', at);
        if (tagEnd < 0)
            break;
        const QStringView tag = text.sliced(at, tagEnd + 1 - at);
        const QString name = tag.size() >= 2 ? tag.sliced(1, tag.size() - 2).toString() : QString();
        const QString closing = QStringLiteral("</") + name + u'>';
        at = tagEnd + 1;
        QStringView value;
        if (text.sliced(at).startsWith(CDataOpen)) {
            at += CDataOpen.size();
            const qsizetype end = text.indexOf(u"]]", at);
            if (end >= 0)
                value = text.sliced(at, end - at);
        } else {
            const qsizetype end = text.indexOf(u'<', at);
            if (end >= 0)
                value = text.sliced(at, end - at);
        }
        const QString item = tag.toString() + value.toString() + closing;
        if (item.size() > budget)
            break;
        budget -= item.size();
        items << item;
        const qsizetype closingAt = text.indexOf(closing, at);
        if (closingAt >= 0)
            at = closingAt + closing.size();
    }
    return items;
}

}  // namespace

class TagSearchTest : public QObject {
    Q_OBJECT
private slots:
    void forwardSearchFindsWhatIndexOfFinds();
    void closingTagsFindWhatIndexOfFinds();
    void lineItemsReadAsThePlainReadingDoes();
};

void TagSearchTest::forwardSearchFindsWhatIndexOfFinds()
{
    QRandomGenerator random(11);
    for (int n = 0; n < Texts; ++n) {
        const QString text = randomText(random, TagPieces);
        for (const QString &part :
             {QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("]]")}) {
            ForwardSearch search(text, part);
            // Positions only move forward, sometimes not at all.
            for (qsizetype position = 0; position <= text.size() + 1;
                 position += random.bounded(3)) {
                QCOMPARE(search.from(position), QStringView(text).indexOf(part, position));
            }
        }
    }
}

void TagSearchTest::closingTagsFindWhatIndexOfFinds()
{
    QRandomGenerator random(23);
    const QStringList pieces{QStringLiteral("<"),    QStringLiteral(">"),    QStringLiteral("/"),
                             QStringLiteral("a"),    QStringLiteral("b"),    QStringLiteral("</"),
                             QStringLiteral("</a>"), QStringLiteral("</ab>")};
    for (int n = 0; n < Texts; ++n) {
        const QString text = randomText(random, pieces);
        const ClosingTags closings(text);
        // Every closing tag of the text, and some that it may not hold.
        QStringList probes{QStringLiteral("</>"),     QStringLiteral("</a>"),
                           QStringLiteral("</b>"),    QStringLiteral("</ab>"),
                           QStringLiteral("</a</b>"), QStringLiteral("</zz>")};
        for (qsizetype start = text.indexOf(u"</"); start >= 0;
             start = text.indexOf(u"</", start + 1)) {
            const qsizetype end = text.indexOf(u'>', start);
            if (end >= 0)
                probes << text.sliced(start, end + 1 - start);
        }
        for (const QString &closing : std::as_const(probes)) {
            for (qsizetype from = 0; from <= text.size(); ++from)
                QCOMPARE(closings.find(closing, from), text.indexOf(closing, from));
        }
    }
}

void TagSearchTest::lineItemsReadAsThePlainReadingDoes()
{
    QRandomGenerator random(37);
    for (int n = 0; n < Texts; ++n) {
        const QString text = randomText(random, TagPieces);
        // Budgets from none to more than any line here needs.
        const qsizetype budget = random.bounded(4) == 0 ? random.bounded(40) : 100000;
        QStringList items;
        LineItems reader(text, budget);
        while (std::optional<QString> item = reader.next())
            items << *item;
        QCOMPARE(items, plainItems(text, budget));
        QVERIFY(!reader.next());  // and it stays at its end
    }
}

QTEST_GUILESS_MAIN(TagSearchTest)
#include "tst_tag_search.moc"
