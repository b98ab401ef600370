#pragma once
// The Windows adapter: every system resource the launcher uses is made,
// held and released here. One source file per concern implements it:
// Window.cpp, Keyboard.cpp, Surface.cpp, Drawing.cpp, Clock.cpp,
// Processes.cpp, MessageBox.cpp, and Lifetime.cpp (making and releasing).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif

#include <windows.h>
#include <d3d9.h>
#include <dinput.h>
#include <shellapi.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/Platform.h"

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
    int waitWindowEvent(int timeoutMs) override;
    bool examineKeyboard(KeyboardState& held) override;
    std::string keyCharacter(int scanCode) override;
    void showMessageBox(const std::string& title, const std::string& text) override;
    void releaseAll() override;
    [[noreturn]] void endProcess(int exitCode) override;

    // Title screen
    bool openSurface(int width, int height) override;
    void uploadToSurface(const Image& picture) override;
    unsigned surfacePresentations() override;

    // Window drawing
    void drawOnWindow(const Image& image, int x, int y) override;

    // Fonts
    int addFontResource(const std::string& fileName) override;
    void broadcastFontChange() override;
    int displayDpiY() override;
    FontId createFont(const FontRequest& request) override;
    int measureText(FontId font, const std::string& text) override;
    Image renderTextCoverage(FontId font, const std::string& text) override;

    // Clock
    std::int32_t elapsedMs() override;

    // Processes
    ChildStart createProcess(const std::string& commandLine, ShowState show, bool tiedToLauncher) override;
    ChildStart shellStart(const std::string& file, const std::string& parameters, ShowState show) override;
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
    void presentSurface();
    bool resetDevice();
    void recoverLostSurface();
    bool copyToBackBuffer();
    void releaseSurface();

    // Drawing.cpp
    HFONT fontFor(FontId font) const;
    bool prepareDib(DibSection& dib, int width, int height);
    static void releaseDib(DibSection& dib);
    void releaseImages();
    void releaseFonts();

    HINSTANCE instance_;
    bool timerPeriodHeld_ = false;

    // Window
    ATOM windowClass_ = 0;
    HWND window_ = nullptr;
    std::deque<int> queuedEvents_;

    // Keyboard: the state of the last successful examine, one byte a scan code.
    IDirectInput8W* directInput_ = nullptr;
    IDirectInputDevice8W* keyboard_ = nullptr;
    bool keyboardBound_ = false;
    std::array<BYTE, 256> keys_{};

    // Surface: the back buffer's contents are kept here too, in its own pixel
    // format, so that a device that had to be reset can be filled again.
    IDirect3D9* direct3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS presentParameters_{};
    std::vector<std::uint8_t> backBufferCopy_;
    int backBufferBytesPerPixel_ = 0;
    unsigned presentations_ = 0;
    bool deviceLost_ = false;

    // Drawing and fonts
    HDC memoryDc_ = nullptr;
    HGDIOBJ memoryDcBitmap_ = nullptr;
    HGDIOBJ memoryDcFont_ = nullptr;
    DibSection windowDib_;
    std::vector<HFONT> fonts_;
    int dpiY_ = 96;

    // Clock
    LONGLONG counterTicksPerMs_ = 0;

    // Processes; the shell fallback's functions, loaded on its first use.
    using ShellExecuteExFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
    using CoInitializeExFunction = HRESULT(WINAPI*)(LPVOID, DWORD);
    using CoUninitializeFunction = void(WINAPI*)();
    std::vector<HANDLE> jobs_;
    ShellExecuteExFunction shellExecuteEx_ = nullptr;
    CoInitializeExFunction coInitializeEx_ = nullptr;
    CoUninitializeFunction coUninitialize_ = nullptr;
    bool comInitialised_ = false;
};

}  // namespace kestomat
