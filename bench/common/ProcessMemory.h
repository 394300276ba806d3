#pragma once

#include <QtGlobal>

// The resident memory of a process (VmRSS), in MiB; 0 when it cannot be read.
double residentMiBOf(qint64 pid);
