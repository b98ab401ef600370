/* wininfo "<title>" <outfile> [wait-ms]
   Describes the top-level window with exactly that title (waiting up to 5 s by
   default) as one JSON object: its rectangles in screen coordinates (the client
   area's origin included), styles, visibility, whether it is the foreground
   window, its process id, the desktop's size, its child windows, the middle
   of its close box (found by asking the window what lies under points of its
   title bar) or null, and the icon resource 1 of its program's file (its
   pixels, or null: under Wine another process cannot read the window's class,
   so a case looks for this icon where the window shows it). */
#include "e2e_common.h"

static TextBuffer result;
static int firstChild = 1;

static BOOL CALLBACK describeChild(HWND child, LPARAM unused)
{
    (void)unused;
    wchar_t className[128] = L"";
    RECT rect;
    GetClassNameW(child, className, 128);
    GetWindowRect(child, &rect);
    textAppend(&result, firstChild ? "" : ", ");
    firstChild = 0;
    textAppend(&result, "{\"class\": ");
    textAppendJsonString(&result, className);
    textAppendFormat(&result, ", \"rect\": [%ld, %ld, %ld, %ld], \"visible\": %s}",
                     rect.left, rect.top, rect.right, rect.bottom,
                     IsWindowVisible(child) ? "true" : "false");
    return TRUE;
}

/* The middle of the span of the title bar's middle row where the window says
   HTCLOSE; returns 0 when there is none. */
static int findCloseBox(HWND window, const RECT *windowRect, POINT clientOrigin, POINT *middle)
{
    LONG y = (windowRect->top + clientOrigin.y) / 2;
    LONG first = -1, last = -1;
    for (LONG x = windowRect->right - 1; x >= windowRect->left; --x) {
        DWORD_PTR hit = 0;
        if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &hit)) {
            return 0;
        }
        if (hit == HTCLOSE) {
            if (last < 0) {
                last = x;
            }
            first = x;
        } else if (last >= 0) {
            break;
        }
    }
    if (last < 0) {
        return 0;
    }
    middle->x = (first + last) / 2;
    middle->y = y;
    return 1;
}

/* An icon as {"width": w, "height": h, "rgb": [[r, g, b] or null where its mask
   leaves the pixel out, row by row]}, or null. */
static void describeIcon(HICON icon)
{
    ICONINFO info;
    BITMAP colour;
    if (!icon || !GetIconInfo(icon, &info)) {
        textAppend(&result, "null");
        return;
    }
    if (!info.hbmColor || !GetObjectW(info.hbmColor, sizeof colour, &colour)) {
        textAppend(&result, "null");
        DeleteObject(info.hbmMask);
        return;
    }
    const int width = colour.bmWidth, height = colour.bmHeight;
    BITMAPINFO format;
    memset(&format, 0, sizeof format);
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    unsigned char *pixels = (unsigned char *)calloc((size_t)width * (size_t)height * 4, 1);
    unsigned char *mask = (unsigned char *)calloc((size_t)width * (size_t)height * 4, 1);
    HDC dc = GetDC(NULL);
    const int read = pixels && mask &&
                     GetDIBits(dc, info.hbmColor, 0, (UINT)height, pixels, &format, DIB_RGB_COLORS) &&
                     GetDIBits(dc, info.hbmMask, 0, (UINT)height, mask, &format, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    if (read) {
        textAppendFormat(&result, "{\"width\": %d, \"height\": %d, \"rgb\": [", width, height);
        for (int i = 0; i < width * height; ++i) {
            const unsigned char *p = pixels + 4 * i;
            if (mask[4 * i]) {
                textAppend(&result, i ? ", null" : "null");
            } else {
                textAppendFormat(&result, "%s[%d, %d, %d]", i ? ", " : "", p[2], p[1], p[0]);
            }
        }
        textAppend(&result, "]}");
    } else {
        textAppend(&result, "null");
    }
    free(pixels);
    free(mask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

/* Icon resource 1 of the file the process runs, at 16 x 16. */
static HICON programIcon(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        return NULL;
    }
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    BOOL named = QueryFullProcessImageNameW(process, 0, path, &length);
    CloseHandle(process);
    HMODULE file = named ? LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE) : NULL;
    if (!file) {
        return NULL;
    }
    HICON icon = (HICON)LoadImageW(file, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0);
    FreeLibrary(file);  /* the icon is a copy of the resource */
    return icon;
}

int wininfoRun(int count, wchar_t **args)
{
    if (count < 3) {
        return 2;
    }
    result = (TextBuffer){0};
    firstChild = 1;
    DWORD waitMs = count > 3 ? (DWORD)wcstoul(args[3], NULL, 10) : 5000;
    HWND window = findTopLevelWindow(NULL, args[1], waitMs);
    if (!window) {
        writeWholeFile(args[2], "{\"found\": false}\n", 17);
        return 1;
    }
    RECT windowRect, clientRect, desktopRect;
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &clientRect);
    GetWindowRect(GetDesktopWindow(), &desktopRect);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t className[128] = L"";
    GetClassNameW(window, className, 128);

    textAppend(&result, "{\"found\": true, \"class\": ");
    textAppendJsonString(&result, className);
    textAppendFormat(&result, ", \"hwnd\": %llu, \"pid\": %lu",
                     (unsigned long long)(ULONG_PTR)window, (unsigned long)pid);
    textAppendFormat(&result, ", \"window_rect\": [%ld, %ld, %ld, %ld]",
                     windowRect.left, windowRect.top, windowRect.right, windowRect.bottom);
    textAppendFormat(&result, ", \"client_origin\": [%ld, %ld], \"client_size\": [%ld, %ld]",
                     origin.x, origin.y, clientRect.right - clientRect.left, clientRect.bottom - clientRect.top);
    textAppendFormat(&result, ", \"desktop_size\": [%ld, %ld]",
                     desktopRect.right - desktopRect.left, desktopRect.bottom - desktopRect.top);
    textAppendFormat(&result, ", \"style\": %lu, \"ex_style\": %lu",
                     (unsigned long)GetWindowLongW(window, GWL_STYLE),
                     (unsigned long)GetWindowLongW(window, GWL_EXSTYLE));
    textAppendFormat(&result, ", \"visible\": %s, \"enabled\": %s, \"foreground\": %s",
                     IsWindowVisible(window) ? "true" : "false",
                     IsWindowEnabled(window) ? "true" : "false",
                     GetForegroundWindow() == window ? "true" : "false");
    POINT closeBox;
    if (findCloseBox(window, &windowRect, origin, &closeBox)) {
        textAppendFormat(&result, ", \"close_box\": [%ld, %ld]", closeBox.x, closeBox.y);
    } else {
        textAppend(&result, ", \"close_box\": null");
    }
    textAppend(&result, ", \"program_icon\": ");
    HICON icon = programIcon(pid);
    describeIcon(icon);
    if (icon) {
        DestroyIcon(icon);
    }
    textAppend(&result, ", \"children\": [");
    EnumChildWindows(window, describeChild, 0);
    textAppend(&result, "]}\n");
    int written = writeWholeFile(args[2], result.data, result.length);
    free(result.data);
    return written ? 0 : 1;
}
