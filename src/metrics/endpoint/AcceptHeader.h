#pragma once

#include "metrics/endpoint/PageFormat.h"

#include <string_view>

// The format a scraper's Accept header asks for: OpenMetrics when it ranks OpenMetrics 1.0.0
// above the text format, else the text format (also without a header, or with one that names
// neither).
PageFormat formatAskedFor(std::string_view accept);
