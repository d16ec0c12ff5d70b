/*
 * Starts the skin resource manager on scratch cache folders in various states and checks which
 * events, files and pictures result. A start does its scanning, unpacking and indexing inside the
 * constructor, so each test prepares place_ and the folder first. Make goes through the factory,
 * which answers null where the constructor throws a text, while MakeManager calls the constructor
 * itself to reach Names. The expected event lists trace the fallback order: a filled images
 * folder, then Resource.zip beside it, then the archive in the module's resources. Forget drops
 * the lines of earlier steps from the shared logger.
 */
#include "ui/resource_manager.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
// objidl.h first: gdiplus.h needs IStream.
#include <gdiplus.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/recording_logger.h"

namespace ferncrest {
namespace {

using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::RecordingLogger;
using testing::WriteWholeFile;
using testing::ZipBuilder;

// Each constant is one whole rendered line, the event name and then property=value, so the
// comparison fails on a change to any of its parts.
const std::string kStart = "vResourceMgrStart";
const std::string kCreated = "vResourceStatus resource_status=创建资源成功";
const std::string kFailed = "vResourceStatus resource_status=创建资源失败";
// Sent both by a folder scan that finds a wrong count or no entries and by GetImage for an unknown
// name. In a start it is a report and not yet a failure: kCreated can still follow.
const std::string kMissing = "vResourceError error_status=获取指定资源失败";
const std::string kUnpack = "vResourceError error_status=资源解压失败";
const std::string kNoCache = "vResourceError error_status=创建缓存路径失败";

using Events = std::vector<std::string>;

// The manager is given back through its own Release and not through delete. unique_ptr skips the
// deleter for null, so a failed start needs no special handling.
struct ReleaseManager {
  void operator()(IResourceMgr* manager) const { manager->Release(); }
};
using ManagerPtr = std::unique_ptr<IResourceMgr, ReleaseManager>;

// The skin archive this test program carries, as the installer does.
std::string SkinResource() {
  // A null module name means the running program itself. The locked bytes belong to the loaded
  // module and need no freeing, and the explicit size keeps zero bytes inside the archive. A
  // failed lookup gives an empty string.
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(self, MAKEINTRESOURCEW(103), L"BinarySystem");
  if (!info) return std::string();
  const void* bytes = LockResource(LoadResource(self, info));
  return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(self, info)) : std::string();
}

// FOLDER must end in a backslash, because the pattern is appended directly. A folder that can't be
// opened gives the same empty set as an empty one.
std::set<std::wstring> FilesIn(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled data with the first entry, so the body must run before
  // FindNextFileW. The attribute test also drops "." and "..".
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Compared as a set, so disk order doesn't matter, but a picture added to or removed from the skin
// must be changed here too.
const std::set<std::wstring> kSkinNames = {
    L"main_bg.png",
    L"logo.png",
    L"install_banner.png",
    L"global_btn_close_normal.png",
    L"global_btn_close_hover.png",
    L"main_word_custom_normal.png",
    L"main_word_custom_hover.png",
    L"main_word_custom_press.png",
    L"main_checkbox_select.png",
    L"main_checkbox_deselect.png",
    L"custom_btn_back_normal.png",
    L"custom_btn_back_hover.png",
    L"custom_btn_back_press.png",
    L"error_icon.png",
    L"inquire_icon.png",
    L"success_bg.png",
};

// An archive of COUNT small files named "p00.png", "p01.png", ...; every
// other one deflated.
std::string ArchiveOf(int count) {
  ZipBuilder zip;
  // Two digits limit COUNT to 100. For i = 15 this gives "p15.png" with 115 bytes of 'p', deflated
  // because 15 is odd. The length starts at 100 so that no entry is empty, which would make
  // unpacking fail.
  for (int i = 0; i < count; ++i) {
    const std::string name = "p" + std::string(1, static_cast<char>('0' + i / 10)) +
                             std::string(1, static_cast<char>('0' + i % 10)) + ".png";
    const std::string data(100 + i, static_cast<char>('a' + i % 26));
    if (i % 2) {
      zip.Deflated(name, data);
    } else {
      zip.Stored(name, data);
    }
  }
  return zip.Build();
}

// A loaded copy of the child fixture whose resource 103 holds BYTES: a
// program module that carries a damaged skin.
class ModuleWithSkin {
 public:
  // Any failing step returns early and leaves module_ null, so callers must check get() before
  // relying on the module.
  ModuleWithSkin(const std::wstring& folder, const std::string& bytes) {
    const std::wstring path = folder + L"carrier.exe";
    if (!CopyFileW(testing::FixturePath(L"child.exe").c_str(), path.c_str(), FALSE)) return;
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    if (!update) return;
    // The type is written in capitals because FindResourceW looks string names up in upper case; a
    // search for "BinarySystem" therefore finds it.
    const BOOL added = UpdateResourceW(update, L"BINARYSYSTEM", MAKEINTRESOURCEW(103),
                                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                       const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    // The second argument means discard, so a failed UpdateResourceW throws the pending change
    // away instead of writing it.
    if (!EndUpdateResourceW(update, !added) || !added) return;
    // Loaded as data, the copy offers its resources but none of its code runs.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~ModuleWithSkin() {
    if (module_) FreeLibrary(module_);
  }
  ModuleWithSkin(const ModuleWithSkin&) = delete;
  ModuleWithSkin& operator=(const ModuleWithSkin&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_ = nullptr;
};

class ResourceManagerTest : public ::testing::Test {
 protected:
  // Tests may still change place_ afterwards, since it is only handed over when a manager is made.
  // The assertion stops early if the resource is absent; otherwise later comparisons would have an
  // empty archive as their expected value.
  void SetUp() override {
    place_.resourceModule = GetModuleHandleW(nullptr);
    place_.cacheFolder = dir_.path();
    ASSERT_FALSE(SkinResource().empty()) << "the test program carries no skin archive";
  }
  // The message operand is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  void TearDown() override { EXPECT_TRUE(logger_.Malformed().empty()) << logger_.Malformed().front(); }

  ManagerPtr Make() { return ManagerPtr(CreateResourceManager(place_, &logger_)); }
  // The manager itself, for its index.
  std::unique_ptr<CResourceManager, ReleaseManager> MakeManager() {
    // Unlike Make, this lets the constructor's exception out, so it suits only starts that are
    // meant to succeed.
    return std::unique_ptr<CResourceManager, ReleaseManager>(new CResourceManager(place_, &logger_));
  }
  std::wstring Images() const { return dir_.path() + L"images\\"; }
  std::wstring Archive() const { return dir_.path() + L"Resource.zip"; }

  ScratchDir dir_;
  SkinPlace place_;
  RecordingLogger logger_;
};

TEST_F(ResourceManagerTest, FirstStartWritesTheArchiveFromTheResourcesAndUnpacksIt) {
  auto manager = MakeManager();

  // The new folder fails the scan silently; the written archive holds 16
  // pictures, one more than the count the scan expects.
  EXPECT_EQ(logger_.EventLines(), (Events{kStart, kMissing, kCreated}));
  EXPECT_EQ(ReadWholeFile(Archive()), SkinResource());
  EXPECT_EQ(FilesIn(Images()), kSkinNames);
  // Names is compared twice: as a set for its content, then as returned for its order.
  const std::vector<std::wstring> names = manager->Names();
  EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()), kSkinNames);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(ResourceManagerTest, SecondStartUsesTheFilledFolderWithoutWritingOrUnpacking) {
  // The temporary manager is released at the end of this statement, so the second start meets only
  // what is left on disk.
  ASSERT_TRUE(Make());
  // Were the archive written or unpacked again, these would come back.
  ASSERT_TRUE(DeleteFileW(Archive().c_str()));
  ASSERT_TRUE(WriteWholeFile(Images() + L"logo.png", "left as it was"));
  logger_.Forget();

  ManagerPtr second = Make();

  ASSERT_TRUE(second);
  // The kMissing line comes from the 16 files found where 15 pass without a report. The folder is
  // used all the same.
  EXPECT_EQ(logger_.EventLines(), (Events{kStart, kMissing, kCreated}));
  EXPECT_EQ(GetFileAttributesW(Archive().c_str()), INVALID_FILE_ATTRIBUTES);
  // The replaced logo isn't a picture, yet the start succeeds, so indexing doesn't look into the
  // files.
  EXPECT_EQ(ReadWholeFile(Images() + L"logo.png"), "left as it was");
}

TEST_F(ResourceManagerTest, EmptyImagesFolderWithoutArchiveGetsTheArchiveWrittenAndUnpacked) {
  ASSERT_TRUE(CreateDirectoryW(Images().c_str(), nullptr));

  ManagerPtr manager = Make();

  ASSERT_TRUE(manager);
  // The empty folder: wrong count and no entries; then the written archive's 16.
  EXPECT_EQ(logger_.EventLines(), (Events{kStart, kMissing, kMissing, kMissing, kCreated}));
  EXPECT_EQ(ReadWholeFile(Archive()), SkinResource());
  EXPECT_EQ(FilesIn(Images()), kSkinNames);
}

TEST_F(ResourceManagerTest, ExistingArchiveIsUnpackedAndOnlyFifteenFilesPassWithoutReport) {
  struct Case {
    bool folderExists;
    int files;
    Events expected;
  };
  // A folder that already exists but is empty adds two kMissing lines before the archive is tried,
  // and a count other than 15 after unpacking adds one more. So {true, 1} gives three and {false,
  // 15} gives none.
  const Case cases[] = {
      {false, 15, {kStart, kCreated}},
      {false, 16, {kStart, kMissing, kCreated}},
      {false, 14, {kStart, kMissing, kCreated}},
      {true, 15, {kStart, kMissing, kMissing, kCreated}},
      {true, 1, {kStart, kMissing, kMissing, kMissing, kCreated}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "folder exists " << c.folderExists << ", files " << c.files);
    // A fresh folder for each row, or the files of one row would be found by the scan of the next.
    // The manager is declared later in the body and is released before it.
    ScratchDir dir;
    place_.cacheFolder = dir.path();
    if (c.folderExists) {
      ASSERT_TRUE(CreateDirectoryW((dir.path() + L"images").c_str(), nullptr));
    }
    const std::string archive = ArchiveOf(c.files);
    ASSERT_TRUE(WriteWholeFile(dir.path() + L"Resource.zip", archive));
    logger_.Forget();

    auto manager = MakeManager();

    EXPECT_EQ(logger_.EventLines(), c.expected);
    EXPECT_EQ(manager->Names().size(), static_cast<size_t>(c.files));
    // Equal bytes show that the existing archive was enough and the module's resource didn't
    // replace it.
    EXPECT_EQ(ReadWholeFile(dir.path() + L"Resource.zip"), archive) << "the resource was written";
  }
}

TEST_F(ResourceManagerTest, BadArchiveEntryIsReportedAndTheResourceIsWrittenInstead) {
  ASSERT_TRUE(CreateDirectoryW(Images().c_str(), nullptr));
  // The zero-length entry is what makes unpacking fail, although the entry before it is good.
  ASSERT_TRUE(WriteWholeFile(Archive(), ZipBuilder().Stored("a.png", "picture").Stored("empty.png", "").Build()));

  ManagerPtr manager = Make();

  ASSERT_TRUE(manager);
  // Two kMissing lines for the empty folder, kUnpack for the bad archive, then one kMissing for
  // the count after the resource's archive is unpacked.
  EXPECT_EQ(logger_.EventLines(), (Events{kStart, kMissing, kMissing, kUnpack, kMissing, kCreated}));
  EXPECT_EQ(ReadWholeFile(Archive()), SkinResource());
}

TEST_F(ResourceManagerTest, AllThreeWaysFailingGiveNoManager) {
  // The same bytes serve as the archive on disk and as the resource of the damaged module, so both
  // sources fail on the empty entry.
  const std::string bad = ZipBuilder().Stored("empty.png", "").Build();
  ModuleWithSkin damaged(dir_.path(), bad);
  ASSERT_TRUE(damaged.get());
  struct Case {
    const char* what;
    HMODULE module;
  };
  // GetModuleHandleW takes no reference, so the first module must not be freed, while the second
  // is freed by the ModuleWithSkin above.
  const Case cases[] = {
      {"a module without the resource", GetModuleHandleW(L"kernel32.dll")},
      {"a module whose archive has a failing entry", damaged.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    place_.cacheFolder = dir.path();
    place_.resourceModule = c.module;
    ASSERT_TRUE(CreateDirectoryW((dir.path() + L"images").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(dir.path() + L"Resource.zip", bad));
    logger_.Forget();

    EXPECT_EQ(Make(), nullptr);

    // The first kUnpack belongs to the archive on disk and the second to the attempt with the
    // module. Both modules give the same list.
    EXPECT_EQ(logger_.EventLines(), (Events{kStart, kMissing, kMissing, kUnpack, kUnpack, kFailed}));
    std::string thrown;
    // The constructor is called directly to see the text that Make hides behind null. Should it
    // not throw, Release frees the object and the empty string fails the comparison below.
    try {
      (new CResourceManager(place_, &logger_))->Release();
    } catch (const char* text) {
      thrown = text;
    }
    EXPECT_EQ(thrown, "load resource error");
  }
}

TEST_F(ResourceManagerTest, EmptyCachePathIsReportedAndNothingIsMadeElsewhere) {
  place_.cacheFolder.clear();

  EXPECT_EQ(Make(), nullptr);

  // No kMissing appears, so the start gives up before any scan.
  EXPECT_EQ(logger_.EventLines(), (Events{kStart, kNoCache, kFailed}));
}

TEST_F(ResourceManagerTest, ImagesFolderThatCannotBeMadeGivesNoManager) {
  // A file where the folder would go.
  ASSERT_TRUE(WriteWholeFile(dir_.path() + L"images", "in the way"));

  EXPECT_EQ(Make(), nullptr);
  // This failure sends no kFailed line; only the thrown text below tells it from other failures.
  EXPECT_EQ(logger_.EventLines(), (Events{kStart}));

  std::string thrown;
  try {
    (new CResourceManager(place_, &logger_))->Release();
  } catch (const char* text) {
    thrown = text;
  }
  EXPECT_EQ(thrown, "make dir failed");
}

TEST_F(ResourceManagerTest, LookupIsExactAndCaseSensitive) {
  ManagerPtr manager = Make();
  ASSERT_TRUE(manager);
  struct Case {
    const wchar_t* name;
    bool found;
  };
  // "a.png" and "zzz.png" sort before and after every skin name, which tries both ends of the
  // sorted index. "Main_bg.png" would open on a file system that ignores case, so its miss shows
  // that the index decides.
  const Case cases[] = {
      {L"main_bg.png", true},
      {L"custom_btn_back_hover.png", true},
      {L"success_bg.png", true},
      {L"Main_bg.png", false},
      {L"main_bg.PNG", false},
      {L"main_bg.pn", false},
      {L"main_bg.png ", false},
      {L"images\\main_bg.png", false},
      {L"a.png", false},
      {L"zzz.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name);
    logger_.Forget();

    Gdiplus::Image* image = manager->GetImage(c.name);

    EXPECT_EQ(image != nullptr, c.found);
    // A hit is silent and a miss sends exactly one line.
    EXPECT_EQ(logger_.EventLines(), c.found ? Events{} : Events{kMissing});
  }
  logger_.Forget();
  EXPECT_EQ(manager->GetImage(L""), nullptr);
  EXPECT_TRUE(logger_.EventLines().empty()) << "no name is no request";
}

TEST_F(ResourceManagerTest, EachPictureIsLoadedOnceAndShared) {
  ManagerPtr manager = Make();
  ASSERT_TRUE(manager);

  Gdiplus::Image* first = manager->GetImage(L"logo.png");
  Gdiplus::Image* second = manager->GetImage(L"logo.png");
  Gdiplus::Image* other = manager->GetImage(L"error_icon.png");

  ASSERT_NE(first, nullptr);
  // The same pointer for the same name means the object is shared, so a caller must not delete it.
  EXPECT_EQ(second, first);
  EXPECT_NE(other, first);
  EXPECT_EQ(first->GetWidth(), 240u);
  EXPECT_EQ(first->GetHeight(), 240u);
  EXPECT_EQ(other->GetWidth(), 60u);
}

TEST_F(ResourceManagerTest, UnreadablePictureStillGivesAnImageObject) {
  ASSERT_TRUE(WriteWholeFile(
      Archive(), ZipBuilder().Stored("broken.png", "not a picture").Stored("gone.png", "soon removed").Build()));
  ManagerPtr manager = Make();
  ASSERT_TRUE(manager);
  // Removed after indexing: pictures are read on request, not at start.
  ASSERT_TRUE(DeleteFileW((Images() + L"gone.png").c_str()));
  logger_.Forget();

  // One file has bytes that GDI+ can't decode and the other no longer exists; both must behave
  // alike.
  for (const wchar_t* name : {L"broken.png", L"gone.png"}) {
    SCOPED_TRACE(::testing::Message() << name);
    Gdiplus::Image* image = manager->GetImage(name);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(image->GetWidth(), 0u);
    // The failed image is kept too: asking again returns the same object and doesn't retry the
    // load.
    EXPECT_EQ(manager->GetImage(name), image);
  }
  // kMissing is for names outside the index, so a known name with an unreadable file is not
  // reported.
  EXPECT_TRUE(logger_.EventLines().empty());
}

}  // namespace
}  // namespace ferncrest
