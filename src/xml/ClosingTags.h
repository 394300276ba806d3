#pragma once

#include <QStringView>

#include <utility>
#include <vector>

// Where the closing tags "</...>" of a line are. A closing tag holds no '>' before its end, so
// its occurrences are exactly the runs from a "</" to the next '>'; they are kept sorted by
// length and hash, and an item's closing tag is then found without searching the rest of the
// line again.
class ClosingTags {
public:
    explicit ClosingTags(QStringView text);
    // Like text.indexOf(closing, from) for a closing that starts with "</", ends with '>' and
    // holds no other '>'.
    qsizetype find(QStringView closing, qsizetype from) const;

private:
    // Two polynomial hashes with random bases, so that no text can be made to collide on
    // purpose and pile up runs that only look alike.
    static constexpr quint64 ModulusA = 2147483647u;
    static constexpr quint64 ModulusB = 1000000007u;
    struct Hash {
        quint64 a = 0;
        quint64 b = 0;
    };
    static quint64 power(quint64 base, qsizetype exponent, quint64 modulus);
    quint64 key(Hash hash, qsizetype size) const;
    Hash rangeHash(qsizetype start, qsizetype size) const;

    QStringView m_text;
    quint64 m_baseA;
    quint64 m_baseB;
    // Hashes of the first n characters, at index n.
    std::vector<quint32> m_prefixA;
    std::vector<quint32> m_prefixB;
    // (key, start) of every run, sorted.
    std::vector<std::pair<quint64, qsizetype>> m_runs;
};
