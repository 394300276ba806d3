#pragma once

#include <string>

// Loads libsqlite3 now, ahead of the history file's first opening. Empty when it is there;
// otherwise what the user is told: which file, why, that monitoring goes on without history,
// and the package that brings it back.
std::string loadSqliteLibrary();
