#include "app/jpeg_image.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace sorvane {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return; it jumps back
// into decode_jpeg. Only plain C state lies between the setjmp and the library's frames.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump_back;
};

extern "C" void on_fatal_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump_back, 1);
}

// Nothing is printed; warnings are still counted in num_warnings by the library.
extern "C" void on_message(j_common_ptr) {}

// Decodes into `image`, which the caller owns; false on any failure. Kept apart from the
// QImage construction so that the jump never crosses an object with a destructor.
bool decode_into(const unsigned char* data, std::size_t size, QImage& image) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_fatal_error;
    errors.base.output_message = on_message;
    if (setjmp(errors.jump_back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Greyscale and YCbCr pictures come out as RGB; CMYK ones (print files) are not taken.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&info)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB888);
    if (image.isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    // A warning means missing or damaged data that the library papered over (a truncated
    // file comes out grey at the bottom): not a picture worth showing.
    const bool clean = errors.base.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

}  // namespace

QImage decode_jpeg(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0) return QImage();
    QImage image;
    if (!decode_into(data, size, image)) return QImage();
    return image;
}

}  // namespace sorvane
