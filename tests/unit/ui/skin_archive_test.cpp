// The skin and the icon as the build packs them into the program.
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
// objidl.h first: gdiplus.h needs IStream.
#include <gdiplus.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "support/test_support.h"
#include "util/zip_extract.h"

namespace ferncrest {
namespace {

using testing::ScratchDir;
using testing::WriteWholeFile;

// TYPE may be a name or a MAKEINTRESOURCEW number, which lets the tests read both the archive and
// the icon group. An absent resource gives an empty string, so callers check the size before they
// index into it.
std::string Resource(const wchar_t* type, int id) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(id), type);
  if (!info) return std::string();
  const void* bytes = LockResource(LoadResource(self, info));
  return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(self, info)) : std::string();
}

// Little-endian: the bytes 34 12 give 0x1234. The casts stop a byte of 0x80 or more from being
// sign-extended into the upper bits. Nothing is checked here, so the caller must ensure that at +
// 1 is inside the string.
uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
// The low half comes first. Get16 returns an unsigned 32-bit value, so shifting the high half by
// 16 can't overflow a signed int.
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

// Entry name -> compression method, from the archive's central directory.
std::map<std::string, uint32_t> CentralDirectory(const std::string& zip) {
  std::map<std::string, uint32_t> entries;
  if (zip.size() < 22) return entries;
  // Without a comment the end record is exactly the last 22 bytes, so no backward search is
  // needed. An archive with a comment fails the signature check and gives an empty map.
  const size_t end = zip.size() - 22;  // no archive comment
  if (Get32(zip, end) != 0x06054b50) return entries;
  // The end record holds the total entry count at offset 10 and the start of the central directory
  // at offset 16.
  const uint32_t count = Get16(zip, end + 10);
  size_t at = Get32(zip, end + 16);
  // 46 is the fixed part of a directory header. A header that is cut short or has a wrong
  // signature ends the walk, and the missing entries then show in the caller's size check.
  for (uint32_t i = 0; i < count && at + 46 <= zip.size() && Get32(zip, at) == 0x02014b50; ++i) {
    const uint32_t nameLength = Get16(zip, at + 28);
    if (at + 46 + nameLength > zip.size()) break;
    entries[zip.substr(at + 46, nameLength)] = Get16(zip, at + 10);
    // The name is followed by an extra field and a comment, whose lengths stand at 30 and 32. For
    // "logo.png" with neither, the step is 46 + 8 = 54 bytes.
    at += 46 + nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
  }
  return entries;
}

// Keeps GDI+ running for a scope. Every Gdiplus object must be destroyed before this one, so it is
// declared ahead of them.
class GdiplusRunning {
 public:
  GdiplusRunning() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~GdiplusRunning() { Gdiplus::GdiplusShutdown(token_); }

 private:
  ULONG_PTR token_ = 0;
};

TEST(SkinArchive, HoldsTheSixteenPicturesAtTheirPixelSizes) {
  const std::map<std::wstring, std::pair<UINT, UINT>> expected = {
      {L"main_bg.png", {1200, 800}},
      {L"logo.png", {240, 240}},
      {L"install_banner.png", {1200, 600}},
      {L"global_btn_close_normal.png", {32, 32}},
      {L"global_btn_close_hover.png", {32, 32}},
      {L"main_word_custom_normal.png", {32, 32}},
      {L"main_word_custom_hover.png", {32, 32}},
      {L"main_word_custom_press.png", {32, 32}},
      {L"main_checkbox_select.png", {32, 32}},
      {L"main_checkbox_deselect.png", {32, 32}},
      {L"custom_btn_back_normal.png", {32, 32}},
      {L"custom_btn_back_hover.png", {32, 32}},
      {L"custom_btn_back_press.png", {32, 32}},
      {L"error_icon.png", {60, 60}},
      {L"inquire_icon.png", {60, 60}},
      {L"success_bg.png", {1200, 800}},
  };
  const std::string archive = Resource(L"BinarySystem", 103);
  ASSERT_FALSE(archive.empty());

  // At the root, no folders; both stored and deflated entries.
  const std::map<std::string, uint32_t> entries = CentralDirectory(archive);
  EXPECT_EQ(entries.size(), expected.size());
  std::set<uint32_t> methods;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.first.find_first_of("/\\"), std::string::npos) << entry.first;
    methods.insert(entry.second);
  }
  // In the ZIP format 0 is stored and 8 is deflated. The set demands that each occurs at least
  // once and that no other method does.
  EXPECT_EQ(methods, (std::set<uint32_t>{0, 8}));

  ScratchDir dir;
  ASSERT_TRUE(WriteWholeFile(dir / L"skin.zip", archive));
  // The target folder is created before the extraction, which gets its path with a trailing
  // backslash.
  ASSERT_TRUE(CreateDirectoryW((dir / L"out").c_str(), nullptr));
  ASSERT_EQ(ExtractZipStrict(dir / L"out\\", dir / L"skin.zip"), 0);

  GdiplusRunning gdiplus;
  std::set<std::wstring> seen;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir / L"out\\*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    const std::wstring name = data.cFileName;
    // continue in a do-while jumps to the condition, so FindNextFileW still advances past the
    // skipped entry.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    seen.insert(name);
    const auto wanted = expected.find(name);
    if (wanted == expected.end()) {
      ADD_FAILURE() << "unexpected file in the skin";
      continue;
    }
    // Local to the loop body because a GDI+ image keeps its file open until it is destroyed.
    Gdiplus::Image image((dir / (L"out\\" + name)).c_str());
    EXPECT_EQ(image.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(std::make_pair(image.GetWidth(), image.GetHeight()), wanted->second)
        << std::string(name.begin(), name.end());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Unexpected names have already failed above, so equal counts here mean that no expected picture
  // is missing.
  EXPECT_EQ(seen.size(), expected.size());
}

TEST(SkinArchive, IconHasTheFourSizes) {
  // The icon group: a 6-byte header, then 14 bytes per image.
  const std::string group = Resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, 102);
  ASSERT_GE(group.size(), 6u);
  const uint32_t count = Get16(group, 4);
  // Four images would make 6 + 56 = 62 bytes. Once this holds, the width reads below stay inside
  // the string.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::set<int> sizes;
  for (uint32_t i = 0; i < count; ++i) {
    // Each image entry starts with its width in a single byte, which can't hold 256; the icon
    // format writes 0 for it.
    const int width = static_cast<unsigned char>(group[6 + 14 * i]);
    sizes.insert(width == 0 ? 256 : width);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));

  // The 256 size is covered by the group check alone.
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap = {};
    // A monochrome icon has no colour bitmap, so its mask supplies the width.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // GetIconInfo hands out new bitmaps that belong to the caller, and the icon was loaded without
    // LR_SHARED, so all of them are freed here.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
}  // namespace ferncrest
