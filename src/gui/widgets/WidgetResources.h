#pragma once

// The pictures in resources/ are compiled into the static widgets library, whose resource
// registration the linker would otherwise drop. The picture helpers call this themselves; code
// that opens ":/quelvo/..." paths directly calls it once first. Safe to call more than once.
void initWidgetResources();
