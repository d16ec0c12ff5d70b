#include "util/zip_extract.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "support/zip_builder.h"
#include "util/core/utf8.h"
#include "util/text.h"

namespace ferncrest {
namespace {

using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;
using testing::ZipBuilder;
using testing::ZipEntry;

// Bytes that a text file would never hold: NULs, high bytes, a run long
// enough to deflate well and a stretch that doesn't.
std::string Pattern(size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned state = seed;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    out[i] = (i % 512 < 128) ? static_cast<char>(i & 0x0F) : static_cast<char>(state >> 24);
  }
  return out;
}

// "测试资源.txt" in code page 936, the ANSI code page of the test prefixes.
const std::string kChineseName = "\xB2\xE2\xCA\xD4\xD7\xCA\xD4\xB4.txt";

std::set<std::wstring> Listing(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH + 1] = {};
  GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return full;
}

// The archive lies in a folder with a Chinese name, so it is opened by its
// UTF-16 path; entries go to "out\" beside it.
class ZipExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(home_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(out_.c_str(), nullptr));
  }

  // Everything below the scratch folder other than the archive and out\.
  std::set<std::wstring> Strays() {
    std::set<std::wstring> strays = Listing(scratch_.path());
    strays.erase(L"档案 夹");
    std::set<std::wstring> home = Listing(home_);
    home.erase(L"archive.zip");
    home.erase(L"out");
    for (const std::wstring& name : home) strays.insert(L"档案 夹\\" + name);
    return strays;
  }

  ScratchDir scratch_;
  std::wstring home_ = scratch_ / L"档案 夹\\";
  std::wstring archive_ = home_ + L"archive.zip";
  std::wstring out_ = home_ + L"out\\";
};

TEST_F(ZipExtractTest, WritesEveryEntryExactly) {
  const std::string exact = Pattern(2048, 1), over = Pattern(2049, 2), big = Pattern(100000, 3);
  ZipBuilder zip;
  zip.Stored("stored.bin", Pattern(300, 4))
      .Deflated("deflated.bin", big)
      .Stored("exact-stored.bin", exact)
      .Deflated("exact-deflated.bin", exact)
      .Stored("over-stored.bin", over)
      .Deflated("over-deflated.bin", over)
      .Stored("one.txt", "1")
      .Deflated(kChineseName, "中文名字的文件");
  ASSERT_TRUE(zip.WriteTo(archive_));
  // An existing file is replaced.
  ASSERT_TRUE(WriteWholeFile(out_ + L"one.txt", "an older and longer text"));

  // Without a trailing separator on the folder as well.
  for (const std::wstring& folder : {out_, out_.substr(0, out_.size() - 1)}) {
    ASSERT_EQ(ExtractZipStrict(folder, archive_), 0);
    EXPECT_EQ(ReadWholeFile(out_ + L"stored.bin"), Pattern(300, 4));
    EXPECT_EQ(ReadWholeFile(out_ + L"deflated.bin"), big);
    EXPECT_EQ(ReadWholeFile(out_ + L"exact-stored.bin"), exact);
    EXPECT_EQ(ReadWholeFile(out_ + L"exact-deflated.bin"), exact);
    EXPECT_EQ(ReadWholeFile(out_ + L"over-stored.bin"), over);
    EXPECT_EQ(ReadWholeFile(out_ + L"over-deflated.bin"), over);
    EXPECT_EQ(ReadWholeFile(out_ + L"one.txt"), "1");
    EXPECT_EQ(ReadWholeFile(out_ + L"测试资源.txt"), "中文名字的文件");
    EXPECT_EQ(Listing(out_).size(), 8u);
  }

  ASSERT_TRUE(WriteWholeFile(out_ + L"one.txt", "changed"));
  ExtractZipLenient(out_, archive_);
  EXPECT_EQ(ReadWholeFile(out_ + L"one.txt"), "1");
  EXPECT_EQ(ReadWholeFile(out_ + L"over-deflated.bin"), over);
  EXPECT_TRUE(Strays().empty());
}

// The archive is read through a window of 32 KiB: headers and data that run
// across its edges, and reads larger than it, give the same bytes.
TEST_F(ZipExtractTest, EntriesAcrossTheReadWindowComeOutWhole) {
  ZipBuilder zip;
  std::vector<std::pair<std::string, std::string>> entries;
  // Odd sizes put local headers, data and central records on every offset.
  for (int i = 0; i < 60; ++i) {
    const std::string name = "entry-" + std::to_string(i) + (i % 7 == 0 ? "-a-longer-name.bin" : ".bin");
    const size_t size = i == 30 ? 70001 : 977u * static_cast<size_t>(i % 13 + 1) + static_cast<size_t>(i);
    entries.emplace_back(name, Pattern(size, static_cast<unsigned>(i)));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i % 3 == 0) {
      zip.Deflated(entries[i].first, entries[i].second);
    } else {
      zip.Stored(entries[i].first, entries[i].second);
    }
  }
  ASSERT_TRUE(zip.WriteTo(archive_));

  ASSERT_EQ(ExtractZipStrict(out_, archive_), 0);
  for (const auto& entry : entries) {
    EXPECT_EQ(ReadWholeFile(out_ + Utf8ToWide(entry.first)), entry.second) << entry.first;
  }
  EXPECT_EQ(Listing(out_).size(), entries.size());
}

TEST_F(ZipExtractTest, EntriesGoIntoExistingSubFoldersOnly) {
  ZipBuilder zip;
  zip.Stored("sub/a.txt", "a").Deflated("sub\\deeper\\b.txt", "b");
  ASSERT_TRUE(zip.WriteTo(archive_));
  EXPECT_EQ(ExtractZipStrict(out_, archive_), -1);  // no folders are created
  EXPECT_TRUE(Listing(out_).empty());

  ASSERT_TRUE(CreateDirectoryW((out_ + L"sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((out_ + L"sub\\deeper").c_str(), nullptr));
  EXPECT_EQ(ExtractZipStrict(out_, archive_), 0);
  EXPECT_EQ(ReadWholeFile(out_ + L"sub\\a.txt"), "a");
  EXPECT_EQ(ReadWholeFile(out_ + L"sub\\deeper\\b.txt"), "b");
}

// A failing entry between two good ones: the strict variant stops there, the
// lenient one goes on; neither writes anything outside the folder.
TEST_F(ZipExtractTest, FailingEntriesStopStrictAndAreSkippedByLenient) {
  const std::string outside = WideToAnsi(home_ + L"outside.txt");
  const std::string evil = "evil-zip-entry.txt";
  ZipEntry badCrc;
  badCrc.name = "crc.bin";
  badCrc.data = Pattern(3000, 5);
  badCrc.deflate = true;
  badCrc.crcXor = 0x1;
  ZipEntry badDeflate;
  badDeflate.name = "inflate.bin";
  badDeflate.data = Pattern(3000, 6);
  badDeflate.deflate = true;
  badDeflate.payload = std::string(40, '\xFF');
  ZipEntry shortData;
  shortData.name = "short.bin";
  shortData.data = Pattern(3000, 7);
  shortData.payload = shortData.data.substr(0, 2500);

  struct Case {
    const char* what;
    ZipEntry entry;
  };
  auto plain = [](const std::string& name, const std::string& data) {
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
  };
  const Case cases[] = {
      {"folder entry", plain("folder/", "")},
      {"zero-size entry", plain("empty.txt", "")},
      {"missing sub-folder", plain("nowhere\\x.txt", "x")},
      {"parent with backslash", plain("..\\" + evil, "evil")},
      {"parent with slash", plain("../" + evil, "evil")},
      {"parent further down", plain("a\\..\\..\\" + evil, "evil")},
      {"parent with trailing blank", plain(".. \\" + evil, "evil")},
      {"three dots", plain("...\\" + evil, "evil")},
      {"two levels up", plain("..\\..\\" + evil, "evil")},
      {"rooted", plain("\\" + evil, "evil")},
      {"rooted with slash", plain("/" + evil, "evil")},
      {"absolute", plain(outside, "evil")},
      {"drive relative", plain("C:" + evil, "evil")},
      {"stream of a file", plain("good-first.txt:hidden", "evil")},
      {"network path", plain("\\\\127.0.0.1\\share\\" + evil, "evil")},
      {"device name", plain("NUL", "evil")},
      {"device name with extension", plain("con.txt", "evil")},
      {"device name in a sub-folder", plain("folder\\aux", "evil")},
      {"name too long", plain(std::string(300, 'n'), "long")},
      {"wrong CRC", badCrc},
      {"damaged deflate data", badDeflate},
      {"data shorter than its size", shortData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder zip;
    zip.Stored("good-first.txt", "first").Add(c.entry).Deflated("good-last.txt", "last");
    ASSERT_TRUE(zip.WriteTo(archive_));

    EXPECT_EQ(ExtractZipStrict(out_, archive_), -1);
    EXPECT_EQ(ReadWholeFile(out_ + L"good-first.txt"), "first");
    EXPECT_FALSE(Exists(out_ + L"good-last.txt"));

    ExtractZipLenient(out_, archive_);
    EXPECT_EQ(ReadWholeFile(out_ + L"good-first.txt"), "first");
    EXPECT_EQ(ReadWholeFile(out_ + L"good-last.txt"), "last");

    EXPECT_TRUE(Strays().empty());
    const std::wstring wideEvil = Utf8ToWide(evil);
    for (const std::wstring& place : {scratch_.path() + wideEvil, FullPath(L"\\" + wideEvil),
                                      FullPath(L"C:" + wideEvil), FullPath(L"..\\" + wideEvil)})
      EXPECT_FALSE(Exists(place)) << WideToUtf8(place);
    EXPECT_FALSE(Exists(home_ + L"outside.txt"));

    // Start each case from an empty folder again.
    for (const std::wstring& name : Listing(out_)) DeleteFileW((out_ + name).c_str());
  }
}

TEST_F(ZipExtractTest, ArchivesThatCannotBeReadGiveMinusOne) {
  const std::string good = ZipBuilder().Stored("a.txt", "aaaa").Deflated("b.txt", "bbbb").Build();
  std::string badSignature = good;
  badSignature[badSignature.size() - 22] = 'X';  // the end record's signature
  struct Case {
    const char* what;
    bool write;
    std::string bytes;
  };
  const Case cases[] = {
      {"missing file", false, ""},
      {"empty file", true, ""},
      {"not a zip", true, "this is not an archive at all, just text"},
      {"no entries", true, ZipBuilder().Build()},
      {"cut before the central directory", true, good.substr(0, 30)},
      {"end record damaged", true, badSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(archive_.c_str());
    if (c.write) {
      ASSERT_TRUE(WriteWholeFile(archive_, c.bytes));
    }
    EXPECT_EQ(ExtractZipStrict(out_, archive_), -1);
    ExtractZipLenient(out_, archive_);
    EXPECT_TRUE(Listing(out_).empty());
  }
}

TEST_F(ZipExtractTest, EmptyArgumentsDoNothing) {
  ASSERT_TRUE(ZipBuilder().Stored("a.txt", "a").WriteTo(archive_));
  EXPECT_EQ(ExtractZipStrict(L"", archive_), -1);
  EXPECT_EQ(ExtractZipStrict(out_, L""), -1);
  ExtractZipLenient(L"", archive_);
  ExtractZipLenient(out_, L"");
  EXPECT_TRUE(Listing(out_).empty());
  EXPECT_TRUE(Strays().empty());
}

}  // namespace
}  // namespace ferncrest
