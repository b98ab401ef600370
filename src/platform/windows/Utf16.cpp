/*
 * Both conversions call the system twice, first for the length and then for the text; empty input
 * or a failed measurement gives an empty string.
 */
#include "platform/windows/Utf16.h"

#include "platform/windows/WindowsPlatform.h"

namespace kestomat {

std::wstring toUtf16(const std::string& text) {
    if (text.empty()) return {};
    // Given an explicit byte count, the system counts no terminator: the two bytes of "é" give 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string toUtf8(const wchar_t* text, int length) {
    // This also stops -1, which the system would take as "up to the terminator".
    if (length <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

}  // namespace kestomat
