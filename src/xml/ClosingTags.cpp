/*
 * Indexes the closing tags of one text so that each can be looked up by hash. The constructor
 * builds prefix hashes, pairs each "</" with the next '>' and stores the runs sorted by key and
 * start; find() hashes the wanted tag the same way and searches that list. The text is held as a
 * view, so its characters must outlive this object.
 */
#include "xml/ClosingTags.h"

#include <QRandomGenerator>

#include <algorithm>

ClosingTags::ClosingTags(QStringView text)
    : m_text(text),
      m_baseA(256u + QRandomGenerator::global()->bounded(ModulusA - 512u)),
      m_baseB(256u + QRandomGenerator::global()->bounded(ModulusB - 512u))
{
    const qsizetype size = text.size();
    m_prefixA.reserve(size_t(size) + 1);
    m_prefixB.reserve(size_t(size) + 1);
    m_prefixA.push_back(0);
    m_prefixB.push_back(0);
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // Both factors stay below 2^31, so the product fits in 64 bits.
        m_prefixA.push_back(quint32((m_prefixA.back() * m_baseA + c) % ModulusA));
        m_prefixB.push_back(quint32((m_prefixB.back() * m_baseB + c) % ModulusB));
        if (c == u'<' && i + 1 < size && text[i + 1] == u'/')
            open.push_back(i);
    }
    qsizetype next = 0;
    for (qsizetype i = 0; i < size && next < qsizetype(open.size()); ++i) {
        if (text[i] != u'>')
            continue;
        // One '>' ends all the runs still open before it: "</a</b>" gives runs at 0 and 3. A "</"
        // with no '>' after it gets none.
        for (; next < qsizetype(open.size()) && open[size_t(next)] < i; ++next) {
            const qsizetype start = open[size_t(next)];
            m_runs.emplace_back(key(rangeHash(start, i + 1 - start), i + 1 - start), start);
        }
    }
    // find() relies on this order for its binary search and for meeting the lowest start first.
    std::sort(m_runs.begin(), m_runs.end());
}

quint64 ClosingTags::power(quint64 base, qsizetype exponent, quint64 modulus)
{
    // Square and multiply: exponent 5 is binary 101, so the result takes in base and base^4.
    quint64 result = 1;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1)
            result = result * base % modulus;
        base = base * base % modulus;
    }
    return result;
}

quint64 ClosingTags::key(Hash hash, qsizetype size) const
{
    return ((hash.a << 32) | hash.b) ^ (quint64(size) * 0x9E3779B97F4A7C15u);
}

ClosingTags::Hash ClosingTags::rangeHash(qsizetype start, qsizetype size) const
{
    const auto part = [&](const std::vector<quint32> &prefix, quint64 base, quint64 modulus) {
        const quint64 before = prefix[size_t(start)] * power(base, size, modulus) % modulus;
        // Taking the prefix before the range, shifted by its size, from the prefix at its end
        // leaves the range's own hash. Adding the modulus first keeps the unsigned difference from
        // wrapping.
        return (prefix[size_t(start + size)] + modulus - before) % modulus;
    };
    return {part(m_prefixA, m_baseA, ModulusA), part(m_prefixB, m_baseB, ModulusB)};
}

qsizetype ClosingTags::find(QStringView closing, qsizetype from) const
{
    Hash hash;
    for (const QChar c : closing) {
        hash.a = (hash.a * m_baseA + c.unicode()) % ModulusA;
        hash.b = (hash.b * m_baseB + c.unicode()) % ModulusB;
    }
    const qsizetype size = closing.size();
    const quint64 probe = key(hash, size);
    // Pairing the key with from skips equal tags that start earlier.
    for (auto run = std::lower_bound(m_runs.cbegin(), m_runs.cend(), std::pair(probe, from));
         run != m_runs.cend() && run->first == probe; ++run) {
        // Different texts can share a key, so the characters decide; the size check comes first
        // because sliced() needs a range inside the text.
        if (run->second + size <= m_text.size() && m_text.sliced(run->second, size) == closing)
            return run->second;
    }
    return -1;
}
