// Saves a 32-bit surface (premultiplied BGRA, top-down) as a PNG with alpha.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace ferncrest {

bool SavePremultipliedPng(const uint32_t* pixels, int width, int height, const std::wstring& path);

}  // namespace ferncrest
