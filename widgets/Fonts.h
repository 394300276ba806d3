#pragma once

#include <QFont>

// The windows are designed around Segoe UI and Tahoma. Where those are missing, the nearest
// installed sans-serif of similar width stands in, so that text still fits the fixed layout.
QFont segoeUiFont(int pixelSize);
QFont tahomaFont(int pixelSize);
