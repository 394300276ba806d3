#include "gui/widgets/PngImage.h"

#include <QtEndian>

#include <png.h>

QImage decodePng(const QByteArray &png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())))
        return {};
    if (image.width == 0 || image.height == 0 || image.width > MaxPngSide
        || image.height > MaxPngSide) {
        png_image_free(&image);
        return {};
    }
    // QImage::Format_ARGB32 keeps each pixel as one 32-bit word 0xAARRGGBB in the machine's
    // byte order.
    image.format =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage decoded(int(image.width), int(image.height), QImage::Format_ARGB32);
    if (decoded.isNull()) {
        png_image_free(&image);
        return {};
    }
    // finish_read frees what begin_read took, whether it succeeds or not.
    if (!png_image_finish_read(&image, nullptr, decoded.bits(), png_int_32(decoded.bytesPerLine()),
                               nullptr))
        return {};
    decoded.convertTo(QImage::Format_ARGB32_Premultiplied);
    return decoded;
}
