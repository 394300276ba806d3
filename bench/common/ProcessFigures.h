#pragma once

#include <QByteArray>

// What a benchmark reads of its own process.

// One figure of /proc/self/status in MiB ("VmRSS", "RssAnon", "RssFile").
double statusMiB(const QByteArray &name);
// Resident memory, as the system counts it.
double residentMiB();
// Bytes the program holds on the heap, apart from what the allocator keeps in reserve: growth
// here is the program's, growth of resident memory alone may be the allocator's.
double heapInUseMiB();
// Processor time of the whole process so far, user and system.
double cpuSeconds();
