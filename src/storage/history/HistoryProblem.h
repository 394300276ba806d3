#pragma once

#include <QString>

// Something that keeps the history from being read or written. Monitoring goes on regardless.
struct HistoryProblem {
    enum class Kind {
        Damaged,  // the file was not a database or was corrupt; it was moved aside
        Full,     // the disk (or the file's size limit) is full
        Locked,   // another program holds the file
        TooNew,   // written by a newer version of the program; left as it is
        Failed,   // anything else (permissions, input/output errors)
        NotOurs,  // another program's file stood in its place; it was moved aside untouched
        TooSlow,  // a read took too long and was stopped
        Lost,     // history held back in memory (a full disk) had to be let go in part
        NoKey,    // the key that keys the servers' identities could not be had
    };
    static constexpr int KindCount = 9;
    Kind kind = Kind::Failed;
    QString message;  // plain text for the user
};
