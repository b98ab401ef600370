#pragma once
// The Windows adapter: every system resource the launcher uses is made,
// held and released here. One source file per concern implements it:
// Window.cpp, Keyboard.cpp, Surface.cpp, Drawing.cpp, Clock.cpp,
// Processes.cpp, MessageBox.cpp, and Lifetime.cpp (making and releasing).

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/PixelFormats.h"
#include "platform/Platform.h"
#include "platform/SurfaceRecovery.h"
#include "platform/windows/SystemLibraries.h"

namespace kestomat {

class WindowsPlatform final : public Platform {
public:
    explicit WindowsPlatform(HINSTANCE instance);
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // Launcher
    bool initDrawingEnvironment() override;
    bool initKeyboard() override;
    bool openLauncherWindow(const std::string& title, int clientWidth, int clientHeight) override;
    WindowEvent waitWindowEvent(int timeoutMs) override;
    bool examineKeyboard(KeyboardState& held) override;
    std::string keyCharacter(int scanCode) override;
    void showMessageBox(const std::string& title, const std::string& text) override;
    void traceFailure(const std::string& line) override;
    void releaseAll() override;
    [[noreturn]] void endProcess(int exitCode) override;

    // Title screen
    bool openSurface(int width, int height) override;
    void uploadToSurface(const Image& picture) override;
    unsigned surfacePresentations() override;

    // Window drawing
    void drawOnWindow(const Image& image, int x, int y) override;

    // Fonts
    FontRegistration registerFont(const std::string& fileName) override;
    int displayDpiY() override;
    FontId createFont(const FontRequest& request) override;
    int measureText(FontId font, const std::string& text) override;
    Image renderTextCoverage(FontId font, const std::string& text) override;

    // Clock
    std::int32_t elapsedMs() override;

    // Processes
    ChildStart createProcess(const std::string& commandLine, ShowState show, bool tiedToLauncher) override;
    ChildStart shellStart(const std::string& file, const std::string& parameters, ShowState show,
                          bool tiedToLauncher) override;
    void terminateProcess(ProcessHandle process, std::uint32_t exitCode) override;
    void closeProcess(ProcessHandle process) override;

private:
    // A 32-bit top-down DIB section, rows of width * 4 bytes (B, G, R, X).
    struct DibSection {
        HBITMAP bitmap = nullptr;
        std::uint8_t* bits = nullptr;
        int width = 0;
        int height = 0;
    };

    // Window.cpp
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void releaseWindow();

    // Keyboard.cpp
    bool bindKeyboard();
    bool readKeyboard();
    void releaseKeyboard();

    // Surface.cpp
    bool createDevice();
    bool fillBackBuffer();
    void presentSurface();
    void recoverSurface();
    DeviceCondition deviceCondition();
    void releaseDevice();
    void releaseSurface();

    // Drawing.cpp
    HFONT fontFor(FontId font) const;
    bool prepareDib(DibSection& dib, int width, int height);
    static void releaseDib(DibSection& dib);
    void releaseImages();
    void releaseFonts();

    // Processes.cpp
    void tieToLauncher(HANDLE process);

    HINSTANCE instance_;
    TimePeriodFunction timeEndPeriod_ = nullptr;  // set while the 1 ms resolution is held

    // Window
    ATOM windowClass_ = 0;
    HWND window_ = nullptr;
    std::deque<WindowEvent> queuedEvents_;

    // Keyboard: the state of the last successful examine, one byte a scan code.
    IDirectInput8W* directInput_ = nullptr;
    IDirectInputDevice8W* keyboard_ = nullptr;
    bool keyboardBound_ = false;
    std::array<BYTE, 256> keys_{};

    // Surface: the picture in the back buffer is kept here too, so that a
    // device that was reset or made anew can be filled again.
    IDirect3D9* direct3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS presentParameters_{};
    PixelFormat backBufferFormat_ = PixelFormat::xrgb8888;
    Image keptPicture_;
    unsigned presentations_ = 0;
    SurfaceRecovery surfaceRecovery_;

    // Drawing and fonts
    HDC memoryDc_ = nullptr;
    HGDIOBJ memoryDcBitmap_ = nullptr;
    HGDIOBJ memoryDcFont_ = nullptr;
    DibSection windowDib_;
    std::vector<HFONT> fonts_;
    int dpiY_ = 96;

    // Clock
    std::uint64_t counterTicksPerSecond_ = 0;  // 0: no performance counter

    // Processes; the shell fallback's functions, loaded on its first use.
    std::vector<HANDLE> jobs_;
    ShellExecuteExFunction shellExecuteEx_ = nullptr;
    CoUninitializeFunction coUninitialize_ = nullptr;  // set while COM is initialised here
};

}  // namespace kestomat
