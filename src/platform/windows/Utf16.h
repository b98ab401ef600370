#pragma once
// UTF-8 on the launcher's side, UTF-16 on the system's.

#include <string>

namespace kestomat {

std::wstring toUtf16(const std::string& text);
std::string toUtf8(const wchar_t* text, int length);

}  // namespace kestomat
