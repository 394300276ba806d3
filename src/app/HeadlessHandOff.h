#pragma once

// The desktop program links the windowing libraries, so the loader maps them the moment it
// starts. Runs without a window (`--headless`) and the server-list commands (`servers ...`)
// are done by a program of their own that links Qt's core alone; the desktop program hands
// the arguments over to it unchanged, before it does anything else.

// True when the arguments ask for one of those.
bool asksForHeadless(int argc, char **argv);
// Replaces this process by that program, found beside this one (never through PATH or the
// environment). Returns only when it cannot be run, with the exit code after telling why on
// stderr.
int runHeadless(char **argv);
