#pragma once

#include <QString>

// Ends the run with a message when a promise of the code under test does not hold, so that
// libFuzzer keeps the input that broke it.
[[noreturn]] void fuzzFailure(const char *what);
void fuzzRequire(bool holds, const char *what);

// Points HOME at a private temporary folder for the rest of the process and turns on the test
// mode of the standard paths, so key files and settings never touch the user's own. Returns
// that folder.
QString enterIsolatedHome();
