#pragma once

#include "client/QuelvoVM.h"

#include <QColor>
#include <QString>

#include <array>

// What the status area shows for one finished request of a server, decided without a window:
// the status text in its colour, and whether the host line, the usage rows and the address
// line are filled in, cleared or left as they are.

struct StatusText {
    QString text;
    QColor color;
};

enum class FiguresChange { Keep, Clear, Fill };

struct UsageRowText {
    QString detail;    // "<used> of <total> used / <free> free", or "/" when cleared
    int position = 0;  // the bar, 0 to 100
    QString percent;   // "<n>%", or "%" when cleared
};

struct FiguresText {
    QString hostLine;
    std::array<UsageRowText, 3> rows;  // disk space, memory, bandwidth
    QString addresses;
    bool filled = false;  // a cleared display leaves the bars' colours as they are
};

StatusText statusTextFor(const ApiCallResult &result, ApiCalls command);
FiguresChange figuresChangeFor(const ApiCallResult &result, ApiCalls command);
FiguresText filledFigures(const ApiCallResult &result);
FiguresText clearedFigures();

// Before a server has answered at all.
StatusText unknownStatus();
