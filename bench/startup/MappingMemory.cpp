/*
 * Breaks a process's resident memory down by mapped file and compares two programs on it.
 * residentKbByMapping() reads one start from the kernel's smaps listing, MappingMemory collects
 * such tables over several starts, and printLargestDifferences() sets the medians of two
 * collections side by side. Missing values are filled with zeros, so each median covers all starts
 * added.
 */
#include "bench/startup/MappingMemory.h"

#include "bench/startup/Spread.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstdio>

QHash<QString, qint64> residentKbByMapping(qint64 pid)
{
    QHash<QString, qint64> kb;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return kb;
    QString mapping;
    // A mapping's header is "start-end perms offset dev inode [path]"; its fields follow.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Rss:")) {
            // A library is mapped in several parts, each with its own Rss line, so they are
            // summed: 100 and 40 KB under one path give 140.
            kb[mapping] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        // Field lines such as "VmFlags: rd ex" are told from headers by the colon ending their
        // first word. The path is joined again because it may contain spaces.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':'))
            mapping = fields.size() >= 6 ? QString::fromUtf8(fields.mid(5).join(' '))
                                         : QStringLiteral("[anon]");
    }
    return kb;
}

void MappingMemory::add(const QHash<QString, qint64> &kbByMapping)
{
    for (auto it = kbByMapping.cbegin(); it != kbByMapping.cend(); ++it) {
        std::vector<double> &values = m_kb[it.key()];
        // A mapping first seen in the third start gets two zeros before its value, which keeps
        // positions equal to starts.
        values.resize(size_t(m_starts), 0);
        values.push_back(double(it.value()));
    }
    ++m_starts;
}

qint64 MappingMemory::medianKb(const QString &mapping) const
{
    std::vector<double> values = m_kb.value(mapping);
    // Fills in zeros for starts after the last one that had this mapping.
    values.resize(size_t(m_starts), 0);
    return qint64(median(values));
}

void printLargestDifferences(const MappingMemory &program, const MappingMemory &baseline, int rows)
{
    QSet<QString> all;
    for (const QString &mapping : program.mappings())
        all.insert(mapping);
    for (const QString &mapping : baseline.mappings())
        all.insert(mapping);
    struct Row {
        QString mapping;
        qint64 program;
        qint64 baseline;
    };
    std::vector<Row> table;
    for (const QString &mapping : all)
        table.push_back({mapping, program.medianKb(mapping), baseline.medianKb(mapping)});
    // The difference is signed, so mappings larger in the baseline sink to the end.
    std::sort(table.begin(), table.end(), [](const Row &a, const Row &b) {
        return a.program - a.baseline > b.program - b.baseline;
    });
    std::printf("%9s %9s %9s  %s\n", "this", "empty", "more", "mapping (KB resident, median)");
    for (size_t i = 0; i < table.size() && int(i) < rows; ++i) {
        const Row &row = table[i];
        std::printf("%9lld %9lld %9lld  %s\n", static_cast<long long>(row.program),
                    static_cast<long long>(row.baseline),
                    static_cast<long long>(row.program - row.baseline), qPrintable(row.mapping));
    }
}
