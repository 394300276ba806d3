#pragma once

#include <QFont>
#include <QList>
#include <QString>

// The windows are designed around Segoe UI and Tahoma. Where those are missing, the nearest
// installed sans-serif of similar width stands in, so that text still fits the fixed layout.
QFont segoeUiFont(int pixelSize);
QFont tahomaFont(int pixelSize);

// A caption and the width its fixed place leaves it.
struct CaptionRoom {
    QString text;
    int width;
};

// The form of `design` that the captions are drawn in: the design itself where every caption
// fits its room, else the largest narrower form that makes them all fit, measured with the
// fonts this machine has: semi-condensed, then a pixel smaller at a time (at most three).
// Where even the narrowest does not fit, the narrowest.
QFont fontToFit(const QFont &design, const QList<CaptionRoom> &captions);
