// JPEG decoding through libjpeg(-turbo), independent of Qt's image plugins.
#pragma once

#include <QImage>

#include <cstddef>

namespace sorvane {

// Decodes a baseline or progressive JPEG (greyscale or colour) held in memory into an
// RGB image. A damaged or truncated picture, a CMYK one, or an empty input gives a null
// QImage.
QImage decode_jpeg(const unsigned char* data, std::size_t size);

}  // namespace sorvane
