/*
 * Checks that PNG and JPEG bytes are decoded into blue-first 8-bit pixels of three or four bytes,
 * and that damaged, foreign or oversized input gives an absent image. Fixtures are encoded in
 * memory with libpng and libjpeg, then handed to decodePicture through decode and read back with
 * pixelAt. The size tests patch a large width and height into a valid header and use a replaced
 * global operator new to see whether pixel memory was requested. That replacement serves the whole
 * test program, and its two globals are shared with the last test, which resets them for each
 * case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "presentation/EmbeddedAssets.h"
#include "presentation/Pictures.h"

// The largest single allocation through operator new (which the pictures'
// pixels come from) while counting is on.
namespace kestomat::testing {
std::size_t largestAllocation = 0;
bool countAllocations = false;
}  // namespace kestomat::testing

// Records the largest single request, not a total, and then allocates with malloc. Array new and
// the standard allocator arrive here too by default; memory that libpng or libjpeg take with
// malloc does not, so it stays out of the measurement.
void* operator new(std::size_t size) {
    if (kestomat::testing::countAllocations && size > kestomat::testing::largestAllocation)
        kestomat::testing::largestAllocation = size;
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// The memory came from malloc, so both forms of delete must give it back with free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace kestomat {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- small encoders for fixtures -------------------------------------------

struct PngFixture {
    int width, height, colourType, bitDepth;
    bool interlaced = false;
    std::vector<Bytes> rows;             // packed as the format wants
    std::vector<png_color> palette;
    Bytes trnsAlphas;                    // palette tRNS
    bool trnsColour = false;
    png_color_16 trnsKey{};
};

// Write callback for libpng. The pointer from png_get_io_ptr is the one encodePng gave to
// png_set_write_fn, so each piece is appended to its local out.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes encodePng(const PngFixture& s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and transparency have to be set before png_write_info, which writes the chunks
    // that go ahead of the image data.
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trnsAlphas.empty())
        png_set_tRNS(png, info, s.trnsAlphas.data(), static_cast<int>(s.trnsAlphas.size()), nullptr);
    if (s.trnsColour) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s.trnsKey));
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const auto& r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    // Goes through the interlace passes itself, so an interlaced fixture supplies the same full
    // rows as a plain one.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes encodeJpeg(int width, int height, int components, const Bytes& samples) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and replaces it as the output grows.
    // Buffer and size are final only after jpeg_finish_compress, and the caller has to free the
    // buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// The result has bytesPerPixel entries, so comparing it with a three- or four-byte value checks
// the channel count too.
Bytes pixelAt(const Image& image, int x, int y) {
    return Bytes(image.at(x, y), image.at(x, y) + image.bytesPerPixel);
}

Image decode(const Bytes& bytes) { return decodePicture(bytes.data(), bytes.size()); }

// ---- the embedded pictures ---------------------------------------------------

TEST(Pictures, EmbeddedTitleAndOverlayDecodeAsCarried) {
    const Image title = decodePicture(assets::titlePictureBytes, assets::titlePictureBytesSize);
    ASSERT_FALSE(title.absent());
    EXPECT_EQ(title.width, 640);
    EXPECT_EQ(title.height, 480);
    EXPECT_EQ(title.bytesPerPixel, 3);

    const Image overlay = decodePicture(assets::scanlineOverlayBytes, assets::scanlineOverlayBytesSize);
    ASSERT_FALSE(overlay.absent());
    ASSERT_EQ(overlay.width, 640);
    ASSERT_EQ(overlay.height, 480);
    ASSERT_EQ(overlay.bytesPerPixel, 4);
    for (int y = 0; y < 480; ++y) {
        // Row 0 is white with alpha 0, odd rows are black with alpha 246 and the other even rows
        // are black with alpha 0. The white row requires the colour to survive where alpha is 0,
        // so the decoder must not premultiply.
        const Bytes expected = y == 0 ? Bytes{255, 255, 255, 0} : (y % 2 ? Bytes{0, 0, 0, 246} : Bytes{0, 0, 0, 0});
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixelAt(overlay, x, y), expected) << x << "," << y;
    }
}

// ---- conversions ---------------------------------------------------------------

TEST(Pictures, PngConversionsGiveBlueFirstEightBitPixels) {
    struct Case {
        const char* name;
        PngFixture png;
        int bytesPerPixel;
        std::vector<Bytes> expected;  // pixels of row 0, left to right
    };
    PngFixture palette{4, 1, PNG_COLOR_TYPE_PALETTE, 2};
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    palette.rows = {{0x1B}};  // indices 0, 1, 2, 3
    PngFixture paletteAlpha = palette;
    // Only two alphas for four entries: the entries without one come out opaque, 255.
    paletteAlpha.trnsAlphas = {0, 128};

    PngFixture grey1{8, 1, PNG_COLOR_TYPE_GRAY, 1};
    grey1.rows = {{0xA0}};  // 1, 0, 1, 0, ...

    PngFixture grey16{2, 1, PNG_COLOR_TYPE_GRAY, 16};
    grey16.rows = {{0x12, 0x34, 0xFF, 0xFF}};

    PngFixture greyAlpha{1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8};
    greyAlpha.rows = {{77, 99}};

    PngFixture rgbKey{2, 1, PNG_COLOR_TYPE_RGB, 8};
    rgbKey.rows = {{1, 2, 3, 4, 5, 6}};
    rgbKey.trnsColour = true;
    rgbKey.trnsKey.red = 4;
    rgbKey.trnsKey.green = 5;
    rgbKey.trnsKey.blue = 6;

    PngFixture rgba16{1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16};
    // The expected values keep the high byte and drop the low one. Scaling with rounding would
    // differ: 0xAA01 / 257 is about 169.3, giving 0xA9 in place of 0xAA.
    rgba16.rows = {{0xAA, 0x01, 0xBB, 0x02, 0xCC, 0x03, 0xDD, 0x04}};

    const std::vector<Case> cases = {
        {"2-bit palette to BGR", palette, 3, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {30, 20, 10}}},
        {"palette with tRNS to BGRA", paletteAlpha, 4,
         {{0, 0, 255, 0}, {0, 255, 0, 128}, {255, 0, 0, 255}, {30, 20, 10, 255}}},
        {"1-bit grey expands to 0 and 255", grey1, 3, {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
        {"16-bit grey to 8 bits", grey16, 3, {{0x12, 0x12, 0x12}, {0xFF, 0xFF, 0xFF}}},
        {"grey with alpha to BGRA", greyAlpha, 4, {{77, 77, 77, 99}}},
        {"RGB colour key becomes alpha", rgbKey, 4, {{3, 2, 1, 255}, {6, 5, 4, 0}}},
        {"16-bit RGBA to 8 bits, blue first", rgba16, 4, {{0xCC, 0xBB, 0xAA, 0xDD}}},
    };
    for (const auto& c : cases) {
        const Image image = decode(encodePng(c.png));
        ASSERT_FALSE(image.absent()) << c.name;
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel) << c.name;
        for (std::size_t x = 0; x < c.expected.size(); ++x)
            EXPECT_EQ(pixelAt(image, static_cast<int>(x), 0), c.expected[x]) << c.name << " pixel " << x;
    }
}

TEST(Pictures, InterlacedPngMatchesTheSamePictureNotInterlaced) {
    PngFixture plain{9, 7, PNG_COLOR_TYPE_RGB, 8};
    for (int y = 0; y < 7; ++y) {
        Bytes row;
        for (int x = 0; x < 9; ++x)
            row.insert(row.end(), {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 30), 7});
        plain.rows.push_back(row);
    }
    PngFixture interlaced = plain;
    interlaced.interlaced = true;
    const Image a = decode(encodePng(plain));
    const Image b = decode(encodePng(interlaced));
    ASSERT_FALSE(b.absent());
    EXPECT_EQ(a.pixels, b.pixels);
    // A fixed value as well, since two equally wrong decodes would also match: 8 * 20 = 160 is red
    // and 6 * 30 = 180 green, stored blue first.
    EXPECT_EQ(pixelAt(b, 8, 6), (Bytes{7, 180, 160}));
}

TEST(Pictures, JpegGivesBlueFirstThreeChannels) {
    Bytes red(16 * 16 * 3);
    for (std::size_t i = 0; i < red.size(); i += 3) red[i] = 250;
    const Image colour = decode(encodeJpeg(16, 16, 3, red));
    ASSERT_FALSE(colour.absent());
    EXPECT_EQ(colour.bytesPerPixel, 3);
    // JPEG is lossy, so the colour is checked with a margin of 6.
    const Bytes p = pixelAt(colour, 5, 5);
    EXPECT_LE(p[0], 6);  // blue
    EXPECT_LE(p[1], 6);
    EXPECT_GE(p[2], 244);  // red

    const Image grey = decode(encodeJpeg(8, 8, 1, Bytes(64, 90)));
    ASSERT_FALSE(grey.absent());
    EXPECT_EQ(grey.bytesPerPixel, 3);
    // An exact match is possible here: a flat block has nothing but its average to store, and
    // quality 100 keeps that.
    EXPECT_EQ(pixelAt(grey, 3, 3), (Bytes{90, 90, 90}));
}

// ---- failures --------------------------------------------------------------------

TEST(Pictures, BrokenOrForeignBytesAreAbsent) {
    const Bytes png(assets::scanlineOverlayBytes, assets::scanlineOverlayBytes + assets::scanlineOverlayBytesSize);
    const Bytes jpeg(assets::titlePictureBytes, assets::titlePictureBytes + assets::titlePictureBytesSize);
    Bytes pngBadIdat = png;
    // The closing IEND chunk takes the last 12 bytes and the CRC before it 4, so this byte lies
    // four before that CRC. Flipping all its bits makes sure that it changes.
    pngBadIdat[pngBadIdat.size() - 20] ^= 0xFF;  // inside the last IDAT's data or CRC
    Bytes jpegNoFrame(jpeg.begin(), jpeg.begin() + 2);
    jpegNoFrame.insert(jpegNoFrame.end(), {0xFF, 0xD9});

    // The usual memory source of libjpeg answers a premature end with a warning and fills in the
    // rest, so the halved JPEG is absent only if the decoder treats that as a failure.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"unknown signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8)},
        {"PNG cut in half", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"PNG with a damaged image chunk", pngBadIdat},
        {"JPEG marker only", {0xFF, 0xD8}},
        {"JPEG without a frame", jpegNoFrame},
        {"JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2))},
    };
    for (const auto& [name, bytes] : cases) EXPECT_TRUE(decode(bytes).absent()) << name;
    EXPECT_TRUE(decodePicture(nullptr, 10).absent());
}

TEST(Pictures, TheSizeGuardHoldsAtItsEdges) {
    struct Case {
        std::uint64_t width, height;
        bool accepted;
    };
    // The limit is 8192 * 8192 = 67108864 pixels; 65535 x 1024 is 67107840 and stays just under
    // it. In 32 bits 0xFFFFFFFF squared wraps to 1, so a pixel count formed that narrowly would,
    // on its own, let the last row through.
    const Case cases[] = {
        {640, 480, true},
        {1, 1, true},
        {0, 480, false},
        {640, 0, false},
        {8192, 8192, true},  // exactly the most pixels
        {8192, 8193, false},
        {8193, 8192, false},
        {65535, 1024, true},  // the widest side, within the pixels
        {65536, 1, false},    // a side too long, however few pixels
        {1, 65536, false},
        {60000, 60000, false},
        {0xFFFFFFFFull, 0xFFFFFFFFull, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureSizeAcceptable(c.width, c.height), c.accepted) << c.width << " x " << c.height;
}

// A picture header claiming `width` x `height`, with the data of a small
// picture after it (PNG) or none (JPEG: the file ends after the scan header),
// so a decoder that takes the header gives up at the first row.
void setBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
    // The highest byte goes first: 8192 in 2 bytes is written as 0x20, 0x00.
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
    PngFixture one{1, 1, PNG_COLOR_TYPE_GRAY, 8};
    one.rows = {{0}};
    Bytes bytes = encodePng(one);
    // The signature takes 8 bytes and the chunk's length and type 4 each, which puts the width at
    // 16 and the height at 20.
    setBigEndian(bytes, 16, width, 4);  // IHDR's width and height, then its CRC again
    setBigEndian(bytes, 20, height, 4);
    // The CRC covers the 4 type bytes and 13 data bytes from offset 12, so it is worked out after
    // both sizes are in place. With the old CRC, libpng would reject the header as damaged and not
    // for its size.
    setBigEndian(bytes, 29, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), &bytes[12], 17)), 4);
    return bytes;
}

Bytes jpegClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes bytes = encodeJpeg(8, 8, 3, Bytes(8 * 8 * 3, 128));
    for (std::size_t at = 2; at + 8 < bytes.size(); ++at)
        if (bytes[at] == 0xFF && (bytes[at + 1] == 0xC0 || bytes[at + 1] == 0xC2)) {  // the frame header
            // After the marker come 2 length bytes and 1 precision byte, then the height, then the
            // width.
            setBigEndian(bytes, at + 5, height, 2);
            setBigEndian(bytes, at + 7, width, 2);
            for (std::size_t scan = at; scan + 4 < bytes.size(); ++scan)
                if (bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA) {  // the scan header: cut after it
                    // The segment length counts its own two bytes but not the marker, hence the +
                    // 2. What remains ends just before the compressed data.
                    bytes.resize(scan + 2 + (std::size_t{bytes[scan + 2]} << 8 | bytes[scan + 3]));
                    return bytes;
                }
        }
    // ASSERT and FAIL return without a value, so they cannot be used in a function that returns
    // Bytes; ADD_FAILURE can.
    ADD_FAILURE() << "no frame header";
    return bytes;
}

TEST(Pictures, HeadersJustOutsideTheLimitAreRefusedBeforeAnyPixelIsAllocated) {
    struct Case {
        const char* format;
        std::uint32_t width, height;
        bool allocates;
    };
    // JPEG frames hold at most 65535 a side; libjpeg itself takes 65500.
    const Case cases[] = {
        {"png", 8192, 8192, true},   {"png", 8192, 8193, false}, {"png", 16384, 4096, true},
        {"png", 16385, 4096, false}, {"png", 60000, 60000, false}, {"png", 65536, 2, false},
        {"jpeg", 8192, 8192, true},  {"jpeg", 8193, 8192, false}, {"jpeg", 60000, 60000, false},
    };
    for (const Case& c : cases) {
        const Bytes bytes = std::string(c.format) == "png" ? pngClaiming(c.width, c.height)
                                                            : jpegClaiming(c.width, c.height);
        // Reset for each case and counted only around decode, so building the bytes and printing
        // results do not add to the figure.
        testing::largestAllocation = 0;
        testing::countAllocations = true;
        const Image picture = decode(bytes);
        testing::countAllocations = false;
        EXPECT_TRUE(picture.absent()) << c.format << " " << c.width << " x " << c.height << ": the data is missing";
        // The first factor makes the whole product a std::size_t: 60000 * 60000 * 3 is
        // 10800000000, more than 32 bits hold.
        const std::size_t pixelBytes = std::size_t{c.width} * c.height * 3;
        // Absence alone cannot tell a refused header from one whose data ran out, so the largest
        // request decides: 8192 x 8192 needs at least 201326592 bytes, while a refused size must
        // stay under 1048576.
        if (c.allocates)
            EXPECT_GE(testing::largestAllocation, pixelBytes)
                << c.format << " " << c.width << " x " << c.height << ": within the limit, its pixels are allocated";
        else
            EXPECT_LT(testing::largestAllocation, std::size_t{1} << 20)
                << c.format << " " << c.width << " x " << c.height << ": refused before its pixels";
    }
}

}  // namespace
}  // namespace kestomat
