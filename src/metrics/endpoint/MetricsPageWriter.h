#pragma once

#include "metrics/ServerMetrics.h"
#include "metrics/endpoint/PageFormat.h"

#include <string>
#include <string_view>

// The whole page in one pass over the servers. Written here rather than through a client
// library's metric objects: at ten thousand servers the page has some two hundred thousand
// series, and building an object per series and formatting it through a stream takes several
// times longer than a scrape may.
std::string writeMetricsPage(const MetricsPage &page, PageFormat format, std::string_view version);

// A label value as both formats write it: backslash, double quote and line feed escaped.
void appendLabelValue(std::string &out, std::string_view value);
