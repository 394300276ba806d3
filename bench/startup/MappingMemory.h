#pragma once

#include <QHash>
#include <QString>

#include <vector>

// Resident memory of a process by what it maps: each library or file by its path, and the
// memory no file backs as "[heap]", "[stack]" or "[anon]". Empty when the process is gone.
QHash<QString, qint64> residentKbByMapping(qint64 pid);

// The same figures gathered over several starts of one case.
class MappingMemory {
public:
    void add(const QHash<QString, qint64> &kbByMapping);
    // The median over the starts added (a start that did not map it counts as 0).
    qint64 medianKb(const QString &mapping) const;
    QList<QString> mappings() const { return m_kb.keys(); }

private:
    int m_starts = 0;
    QHash<QString, std::vector<double>> m_kb;
};

// Prints the mappings where the two cases differ most, largest difference first.
void printLargestDifferences(const MappingMemory &program, const MappingMemory &baseline, int rows);
