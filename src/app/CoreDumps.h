#pragma once

// Keeps a crash of the program from writing its memory to disk: the memory holds the API keys
// and hashes in plain text and the key that unlocks the stored ones. Also keeps other programs
// of the same user from reading that memory through the debugging interfaces. True when both
// took effect.
bool disableCoreDumps();
