// Costs of the launcher's own work, without the system: decoding the embedded
// pictures, composing the title (into a new image, and in the decoded title's
// own pixels as start-up does), and one ticker pass with and without a step.
// Beside the decodes, the limits of their libraries on the same bytes:
// libjpeg-turbo's own decode as its command-line decoder makes it (default
// settings, RGB out, all rows into one buffer) and zlib's plain inflate of the
// overlay's IDAT data (no PNG row filters, no chunk checks).
#include <benchmark/benchmark.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>

#include "platform/NullPlatform.h"
#include "presentation/EmbeddedAssets.h"
#include "presentation/Pictures.h"
#include "presentation/TickerStrip.h"
#include "presentation/TickerText.h"
#include "presentation/TitleScreen.h"

namespace kestomat {
namespace {

// A platform that answers at once and draws nowhere.
class QuietPlatform : public NullPlatform {
public:
    std::int32_t now = 0;
    void uploadToSurface(const Image& picture) override { benchmark::DoNotOptimize(picture.pixels.data()); }
    unsigned surfacePresentations() override { return 1; }
    void drawOnWindow(const Image& image, int, int, RowSpan) override { benchmark::DoNotOptimize(image.pixels.data()); }
    FontId createFont(const FontRequest&) override { return 1; }
    int measureText(FontId, const std::string& text) override { return 8 * static_cast<int>(text.size()); }
    Image renderTextCoverage(FontId, const std::string& text) override {
        Image coverage(8 * static_cast<int>(text.size()), 13, 3);
        for (std::size_t i = 0; i < coverage.pixels.size(); i += 7) coverage.pixels[i] = 255;
        return coverage;
    }
    std::int32_t elapsedMs() override { return now; }
};

void DecodeTitlePicture(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePicture(assets::titlePictureBytes, assets::titlePictureBytesSize));
}
BENCHMARK(DecodeTitlePicture)->Unit(benchmark::kMillisecond);

void DecodeScanlineOverlay(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePicture(assets::scanlineOverlayBytes, assets::scanlineOverlayBytesSize));
}
BENCHMARK(DecodeScanlineOverlay)->Unit(benchmark::kMillisecond);

void LibraryJpegDecode(benchmark::State& state) {
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, assets::titlePictureBytes, static_cast<unsigned long>(assets::titlePictureBytesSize));
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
        pixels.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[8];
            for (int i = 0; i < 8; ++i)
                rows[i] = pixels.data() + stride * std::min<JDIMENSION>(cinfo.output_scanline + i, cinfo.output_height - 1);
            jpeg_read_scanlines(&cinfo, rows, 8);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(LibraryJpegDecode)->Unit(benchmark::kMillisecond);

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

void LibraryZlibInflate(benchmark::State& state) {
    // The IDAT chunks' data joined, and the size of the filtered rows.
    const std::uint8_t* png = assets::scanlineOverlayBytes;
    std::vector<std::uint8_t> compressed;
    std::size_t filteredSize = 0;
    for (std::size_t at = 8; at + 12 <= assets::scanlineOverlayBytesSize;) {
        const std::uint32_t length = bigEndian32(png + at);
        if (!std::memcmp(png + at + 4, "IHDR", 4))
            filteredSize = static_cast<std::size_t>(bigEndian32(png + at + 12)) * (1 + 4 * bigEndian32(png + at + 8));
        if (!std::memcmp(png + at + 4, "IDAT", 4)) compressed.insert(compressed.end(), png + at + 8, png + at + 8 + length);
        at += 12 + length;
    }
    std::vector<std::uint8_t> filtered(filteredSize);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit(&stream);
        stream.next_in = compressed.data();
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = filtered.data();
        stream.avail_out = static_cast<uInt>(filtered.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("the IDAT data does not inflate");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(filtered.data());
    }
}
BENCHMARK(LibraryZlibInflate)->Unit(benchmark::kMillisecond);

void ComposeTitle(benchmark::State& state) {
    QuietPlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    for (auto _ : state) benchmark::DoNotOptimize(composeTitleImage(title.titlePicture(), title.scanlineOverlay()));
}
BENCHMARK(ComposeTitle)->Unit(benchmark::kMillisecond);

// As start-up composes it: the overlay over the decoded title's own pixels
// (each round's fresh copy of the decoded title is not timed).
void ComposeTitleInPlace(benchmark::State& state) {
    QuietPlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    for (auto _ : state) {
        state.PauseTiming();
        Image picture = title.titlePicture();
        state.ResumeTiming();
        benchmark::DoNotOptimize(composeTitleFrom(std::move(picture), title.scanlineOverlay()));
    }
}
BENCHMARK(ComposeTitleInPlace)->Unit(benchmark::kMillisecond);

void LoadAndComposeTitle(benchmark::State& state) {
    QuietPlatform platform;
    for (auto _ : state) {
        TitleScreen title;
        title.loadTitlePictures(platform);
        title.composeTitle(platform);
    }
}
BENCHMARK(LoadAndComposeTitle)->Unit(benchmark::kMillisecond);

// One pass of the ticker with a step every `passesPerStep` passes (0: never).
// Under Wine a pass takes about 1.1 ms and a step is due every 6 ms, so about
// every fifth pass steps; the passes between darken the text's rows once more.
void TickerPass(benchmark::State& state, int passesPerStep) {
    QuietPlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    const Image composed = composeTitleImage(title.titlePicture(), title.scanlineOverlay());
    TickerStrip ticker;
    // The font, the width and the text made at the first of these passes, and
    // text over the whole strip, before timing.
    for (int i = 0; i < 700; ++i) {
        platform.now += 6;
        ticker.tickerStep(platform, composed, title.scanlineOverlay());
    }
    int pass = 0;
    for (auto _ : state) {
        if (passesPerStep > 0 && ++pass % passesPerStep == 0) platform.now += 6;
        ticker.tickerStep(platform, composed, title.scanlineOverlay());
    }
}
BENCHMARK_CAPTURE(TickerPass, every_pass_a_step, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickerPass, a_step_every_fifth_pass, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickerPass, no_step, 0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestomat

BENCHMARK_MAIN();
