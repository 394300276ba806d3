#pragma once

#include <QByteArray>

// What a benchmark reads of its own process (and of a program it runs).

// One figure of /proc/self/status in MiB ("VmRSS", "RssAnon", "RssFile").
double statusMiB(const QByteArray &name);
// Resident memory, as the system counts it.
double residentMiB();
// The same of another process (a program a benchmark runs), 0 when it cannot be read.
double residentMiBOf(qint64 pid);
// Bytes the program holds on the heap, apart from what the allocator keeps in reserve: growth
// here is the program's, growth of resident memory alone may be the allocator's.
double heapInUseMiB();
// Processor time of the whole process so far, user and system.
double cpuSeconds();
