#pragma once

#include <string>

// Loads libcurl now, ahead of the program's first request. Empty when it is there; otherwise
// what the user is told: which file, why, that the program ends, and the package that brings
// it back.
std::string loadCurlLibrary();
