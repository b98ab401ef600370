// The error message box, and the trace of failures the user is not told about.

#include "platform/windows/WindowsPlatform.h"

#include "platform/windows/Utf16.h"

namespace kestomat {

void WindowsPlatform::showMessageBox(const std::string& title, const std::string& text) {
    // Owned by the window in front when that window is one of ours. Without an
    // owner, task-modal disables every top-level window of this thread instead.
    HWND owner = GetForegroundWindow();
    if (owner) {
        DWORD ownerProcess = 0;
        GetWindowThreadProcessId(owner, &ownerProcess);
        if (ownerProcess != GetCurrentProcessId()) owner = nullptr;
    }
    const UINT style = MB_OK | (owner ? 0u : static_cast<UINT>(MB_TASKMODAL));
    const std::wstring wideTitle = toUtf16(title);
    const std::wstring wideText = toUtf16(text);
    MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(), style);
}

// One line on the debug output: a debug-output viewer shows it on Windows,
// WINEDEBUG=warn+seh on standard error under Wine.
void writeDebugTrace(const std::string& line) {
    const std::wstring wide = toUtf16("kestomat: " + line + "\n");
    OutputDebugStringW(wide.c_str());
}

void WindowsPlatform::traceFailure(const std::string& line) { writeDebugTrace(line); }

}  // namespace kestomat
