#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a PNG held in memory (a picture drawn at build time) with libpng. Qt's image reader
// would do the same, but before it reads a single byte it loads every image-format plugin
// installed (SVG, GIF, ICO, JPEG with libjpeg...) to ask whether one of them wants the PNG:
// several milliseconds and about a megabyte at each start, for pictures that are always PNG.
// Null when the data is not a PNG that can be read, or its picture is larger than
// MaxPngSide on a side.
QImage decodePng(const QByteArray &png);

constexpr int MaxPngSide = 4096;
