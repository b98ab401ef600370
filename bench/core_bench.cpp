// Costs of the launcher's own work, without the system: decoding the embedded
// pictures, composing the title, and one ticker pass with and without a step.
#include <benchmark/benchmark.h>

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
    void drawOnWindow(const Image& image, int, int) override { benchmark::DoNotOptimize(image.pixels.data()); }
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

void ComposeTitle(benchmark::State& state) {
    QuietPlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    for (auto _ : state) benchmark::DoNotOptimize(composeTitleImage(title.titlePicture(), title.scanlineOverlay()));
}
BENCHMARK(ComposeTitle)->Unit(benchmark::kMillisecond);

void LoadAndComposeTitle(benchmark::State& state) {
    QuietPlatform platform;
    for (auto _ : state) {
        TitleScreen title;
        title.loadTitlePictures(platform);
        title.composeTitle(platform);
    }
}
BENCHMARK(LoadAndComposeTitle)->Unit(benchmark::kMillisecond);

void TickerPass(benchmark::State& state, bool stepping) {
    QuietPlatform platform;
    TitleScreen title;
    title.loadTitlePictures(platform);
    const Image composed = composeTitleImage(title.titlePicture(), title.scanlineOverlay());
    TickerStrip ticker;
    ticker.prepareTicker(platform);
    // A step on every call, or none: the first pass after a step still draws,
    // the later ones settle once the dark rows reach their floor.
    for (auto _ : state) {
        if (stepping) platform.now += 6;
        ticker.tickerStep(platform, composed, title.scanlineOverlay());
    }
}
BENCHMARK_CAPTURE(TickerPass, with_step, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TickerPass, without_step, false)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestomat

BENCHMARK_MAIN();
