#include "presentation/Pictures.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace kestomat {
namespace {

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// ---- PNG ------------------------------------------------------------------

struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) png_error(png, "picture data ends early");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Everything that can jump back lives in this frame; `picture` is written
// through a reference, so nothing here needs to survive a longjmp in a register.
bool readPng(png_structp png, png_infop info, Image& picture) {
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_user_limits(png, static_cast<png_uint_32>(maxPictureSide), static_cast<png_uint_32>(maxPictureSide));
    // Only the image chunks (IHDR, PLTE, tRNS, IDAT, IEND) matter for the
    // pixels; every other chunk is skipped as it is read, so no buffer is set
    // aside for it. Otherwise a text or profile chunk claiming gigabytes makes
    // libpng allocate that much first and only then find the data missing.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#ifdef PNG_IGNORE_ADLER32
    // Every chunk's CRC is still checked; the zlib stream's own checksum
    // would cost a quarter of the decoding time over again.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!pictureSizeAcceptable(width, height)) return false;

    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth < 8) png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8) return false;
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * static_cast<png_size_t>(channels)) return false;

    picture = Image(static_cast<int>(width), static_cast<int>(height), channels);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, picture.row(static_cast<int>(y)), nullptr);
    png_read_end(png, nullptr);
    return true;
}

Image decodePng(const std::uint8_t* data, std::size_t size) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    PngSource source{data, size, 0};
    png_set_read_fn(png, &source, pngRead);

    Image picture;
    const bool ok = readPng(png, info, picture);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return Image{};
    return picture;  // moved, not copied
}

// ---- JPEG -----------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void jpegSilent(j_common_ptr) {}

// Trace and warning messages are dropped, except one: data that ends before
// the picture does. libjpeg would fill the rest with grey; a truncated picture
// is treated like any other broken one and left absent.
void jpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

bool readJpeg(jpeg_decompress_struct& cinfo, JpegErrors& errors, const std::uint8_t* data, std::size_t size,
              Image& picture) {
    if (setjmp(errors.jump)) return false;

    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!pictureSizeAcceptable(cinfo.image_width, cinfo.image_height)) return false;
    cinfo.dct_method = JDCT_ISLOW;
#ifdef JCS_EXTENSIONS
    cinfo.out_color_space = JCS_EXT_BGR;
#else
    cinfo.out_color_space = JCS_RGB;
#endif
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) return false;

    picture = Image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = picture.row(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
#ifndef JCS_EXTENSIONS
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
#endif
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

Image decodeJpeg(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegSilent;
    errors.manager.emit_message = jpegMessage;
    jpeg_create_decompress(&cinfo);

    Image picture;
    const bool ok = readJpeg(cinfo, errors, data, size, picture);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) return Image{};
    return picture;  // moved, not copied
}

}  // namespace

Image decodePicture(const std::uint8_t* data, std::size_t size) {
    if (!data) return {};
    if (size >= sizeof pngSignature && std::memcmp(data, pngSignature, sizeof pngSignature) == 0)
        return decodePng(data, size);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return decodeJpeg(data, size);
    return {};
}

}  // namespace kestomat
