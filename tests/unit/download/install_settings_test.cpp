#include "download/install_settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/counting_package_reader.h"
#include "support/pretended_reparse_points.h"
#include "support/test_support.h"
#include "util/folders.h"
#include "util/md5.h"
#include "util/text.h"

namespace ferncrest {
namespace {

using testing::FilesIn;
using testing::ScratchDir;
using testing::WriteWholeFile;

// Independent readers of the INI file, straight through the profile functions.
std::wstring ReadKey(const std::wstring& file, const wchar_t* key) {
  wchar_t buffer[2048] = {};
  GetPrivateProfileStringW(L"General", key, L"<missing>", buffer, 2048, file.c_str());
  return buffer;
}

std::vector<std::wstring> NulSeparated(const wchar_t* buffer, DWORD length) {
  std::vector<std::wstring> out;
  for (DWORD i = 0; i < length;) {
    const std::wstring item(buffer + i);
    if (item.empty()) break;
    out.push_back(item);
    i += static_cast<DWORD>(item.size()) + 1;
  }
  return out;
}

std::vector<std::wstring> KeysOf(const std::wstring& file) {
  wchar_t buffer[4096] = {};
  const DWORD length = GetPrivateProfileStringW(L"General", nullptr, L"", buffer, 4096, file.c_str());
  return NulSeparated(buffer, length);
}

std::vector<std::wstring> SectionsOf(const std::wstring& file) {
  wchar_t buffer[4096] = {};
  const DWORD length = GetPrivateProfileSectionNamesW(buffer, 4096, file.c_str());
  return NulSeparated(buffer, length);
}

void WriteKey(const std::wstring& file, const wchar_t* key, const wchar_t* value) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"General", key, value, file.c_str()));
}

std::wstring WideMd5(const std::wstring& path) { return Utf8ToWide(Md5OfFile(path)); }

class InstallSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    package_ = dir_ / L"package.exe";
    ASSERT_TRUE(WriteWholeFile(package_, std::string(5000, 'p')));
    md5_ = WideMd5(package_);
    ASSERT_EQ(md5_.size(), 32u);
  }

  ScratchDir dir_;
  const std::wstring ini_ = dir_ / L"config.ini";
  std::wstring package_;
  std::wstring md5_;
};

TEST_F(InstallSettingsTest, LoadingCreatesAMissingFileWithAnEmptyRecord) {
  InstallSettings settings(ini_);
  EXPECT_TRUE(GetFileAttributesW(ini_.c_str()) != INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(SectionsOf(ini_), std::vector<std::wstring>{L"General"});
  EXPECT_EQ(KeysOf(ini_), (std::vector<std::wstring>{L"md5", L"path"}));
  EXPECT_EQ(ReadKey(ini_, L"md5"), L"");
  EXPECT_EQ(ReadKey(ini_, L"path"), L"");
  EXPECT_EQ(settings.CachedPackageMd5(), L"");
  EXPECT_EQ(settings.CachedPackagePath(), L"");
}

TEST_F(InstallSettingsTest, WithoutItsFolderValuesAreStillKeptInMemory) {
  const std::wstring ini = dir_ / L"missing-folder\\config.ini";
  InstallSettings settings(ini);
  EXPECT_TRUE(settings.SetChannelId(L"abc"));
  EXPECT_EQ(settings.Value(HandoverKey::kChannelId), L"abc");
  EXPECT_TRUE(settings.RecordCachedPackage(md5_, package_, true));
  EXPECT_EQ(settings.CachedPackagePath(), package_);
  EXPECT_EQ(GetFileAttributesW((dir_ / L"missing-folder").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(InstallSettingsTest, RecordedPackageIsTakenByTheNextRun) {
  {
    InstallSettings first(ini_);
    ASSERT_TRUE(first.RecordCachedPackage(md5_, package_, true));
    EXPECT_EQ(first.CachedPackageMd5(), md5_);
    EXPECT_EQ(first.CachedPackagePath(), package_);
  }
  EXPECT_EQ(ReadKey(ini_, L"md5"), md5_);
  EXPECT_EQ(ReadKey(ini_, L"path"), package_);
  InstallSettings next(ini_);
  EXPECT_EQ(next.CachedPackageMd5(), md5_);
  EXPECT_EQ(next.CachedPackagePath(), package_);
}

TEST_F(InstallSettingsTest, ChangedOrRemovedPackageIsNotTakenButItsLinesStay) {
  for (bool remove : {false, true}) {
    {
      InstallSettings first(ini_);
      ASSERT_TRUE(first.RecordCachedPackage(md5_, package_, true));
    }
    if (remove)
      ASSERT_TRUE(DeleteFileW(package_.c_str()));
    else
      ASSERT_TRUE(WriteWholeFile(package_, std::string(5000, 'q')));

    InstallSettings next(ini_);
    EXPECT_EQ(next.CachedPackageMd5(), L"") << remove;
    EXPECT_EQ(next.CachedPackagePath(), L"") << remove;
    EXPECT_EQ(ReadKey(ini_, L"md5"), md5_) << remove;
    EXPECT_EQ(ReadKey(ini_, L"path"), package_) << remove;
    ASSERT_TRUE(WriteWholeFile(package_, std::string(5000, 'p')));
  }
}

// After a verified download the record takes the digest read through the
// handle that has held the file, writes denied, ever since: the package is
// not read again. Anything short of that file under that digest is read again
// and judged by its bytes.
TEST_F(InstallSettingsTest, AHeldPackageIsRecordedWithoutAnotherRead) {
  const std::wstring copy = dir_ / L"copy.exe";
  const std::wstring other = dir_ / L"other.exe";
  ASSERT_TRUE(WriteWholeFile(copy, std::string(5000, 'p')));
  ASSERT_TRUE(WriteWholeFile(other, std::string(5000, 'o')));
  const std::string md5 = WideToUtf8(md5_);
  enum class Held { kThePackage, ACopyOfIt, AnotherFile, Nothing };
  struct Case {
    const char* name;
    Held held;
    std::string recorded;  // the MD5 to record
    bool taken;
    int reads;             // MD5 passes over the package file
  } cases[] = {
      {"the package itself", Held::kThePackage, md5, true, 0},
      {"a copy with its bytes", Held::ACopyOfIt, md5, true, 1},
      {"another file's digest", Held::AnotherFile, WideToUtf8(WideMd5(other)), false, 1},
      {"another digest than the held one", Held::kThePackage, std::string(32, '0'), false, 1},
      {"no handle", Held::Nothing, md5, true, 1},
  };
  for (const Case& c : cases) {
    DeleteFileW(ini_.c_str());
    testing::CountingPackageReader counting;
    InstallSettings settings(ini_, counting.reader());
    const std::wstring heldPath = c.held == Held::kThePackage ? package_
                                  : c.held == Held::ACopyOfIt  ? copy
                                                               : other;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::string heldMd5;
    if (c.held != Held::Nothing) {
      held = CreateFileW(heldPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.name;
      heldMd5 = Md5OfOpenFile(held);
      ASSERT_EQ(heldMd5.size(), 32u) << c.name;
    }
    EXPECT_EQ(settings.RecordHeldPackage(c.recorded, package_, held, heldMd5, true), c.taken) << c.name;
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(counting.md5OfPath(), c.reads) << c.name;
    EXPECT_EQ(settings.CachedPackagePath(), c.taken ? package_ : L"") << c.name;
    EXPECT_EQ(ReadKey(ini_, L"md5"), c.taken ? Utf8ToWide(c.recorded) : L"") << c.name;
    EXPECT_EQ(ReadKey(ini_, L"path"), c.taken ? package_ : L"") << c.name;
  }
  // The next run reads the recorded package again: it may have changed since.
  {
    testing::CountingPackageReader counting;
    InstallSettings settings(ini_, counting.reader());
    ASSERT_TRUE(settings.RecordCachedPackage(md5_, package_, true));
    ASSERT_TRUE(WriteWholeFile(package_, std::string(5000, 'q')));
    counting.Reset();
    InstallSettings next(ini_, counting.reader());
    EXPECT_EQ(counting.md5OfPath(), 1);
    EXPECT_EQ(next.CachedPackagePath(), L"");
  }
}

TEST_F(InstallSettingsTest, RecordingTheSameSecondTimeWritesNothing) {
  InstallSettings settings(ini_);
  ASSERT_TRUE(settings.RecordCachedPackage(md5_, package_, true));
  WriteKey(ini_, L"path", L"marker");
  EXPECT_TRUE(settings.RecordCachedPackage(md5_, package_, true));
  EXPECT_EQ(ReadKey(ini_, L"path"), L"marker");
}

TEST_F(InstallSettingsTest, RecordingWithoutTheWriteFlagOnlyKeepsItInMemory) {
  InstallSettings settings(ini_);
  EXPECT_TRUE(settings.RecordCachedPackage(md5_, package_, false));
  EXPECT_EQ(settings.CachedPackagePath(), package_);
  EXPECT_EQ(ReadKey(ini_, L"md5"), L"");
  EXPECT_EQ(ReadKey(ini_, L"path"), L"");
}

TEST_F(InstallSettingsTest, MismatchDropsAHeldRecordAndEmptiesBothKeys) {
  InstallSettings settings(ini_);
  ASSERT_TRUE(settings.RecordCachedPackage(md5_, package_, true));
  const std::wstring wrong(32, L'0');
  EXPECT_FALSE(settings.RecordCachedPackage(wrong, package_, true));
  EXPECT_EQ(settings.CachedPackageMd5(), L"");
  EXPECT_EQ(settings.CachedPackagePath(), L"");
  EXPECT_EQ(ReadKey(ini_, L"md5"), L"");
  EXPECT_EQ(ReadKey(ini_, L"path"), L"");
}

TEST_F(InstallSettingsTest, MismatchWithoutAHeldRecordLeavesTheFileAlone) {
  WriteKey(ini_, L"md5", L"stale");
  WriteKey(ini_, L"path", L"C:\\stale.exe");
  InstallSettings settings(ini_);
  ASSERT_EQ(settings.CachedPackagePath(), L"");
  EXPECT_FALSE(settings.RecordCachedPackage(std::wstring(32, L'0'), package_, true));
  EXPECT_EQ(ReadKey(ini_, L"md5"), L"stale");
  EXPECT_EQ(ReadKey(ini_, L"path"), L"C:\\stale.exe");
}

TEST_F(InstallSettingsTest, RecordsThatCanNeverMatch) {
  const std::wstring empty = dir_ / L"empty.exe";
  ASSERT_TRUE(WriteWholeFile(empty, ""));
  std::wstring upper = md5_;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  ASSERT_NE(upper, md5_) << "the digest has letters";
  struct Case {
    const char* what;
    std::wstring md5, path;
  } const cases[] = {
      {"upper-case digest", upper, package_},
      {"empty digest", L"", package_},
      {"empty path", md5_, L""},
      {"missing file", md5_, dir_ / L"missing.exe"},
      {"empty file with the digest of no bytes", L"d41d8cd98f00b204e9800998ecf8427e", empty},
      {"digest with a line break", md5_ + L"\r\npath=C:\\evil.exe", package_},
  };
  for (const Case& c : cases) {
    InstallSettings settings(ini_);
    EXPECT_FALSE(settings.RecordCachedPackage(c.md5, c.path, true)) << c.what;
    EXPECT_EQ(settings.CachedPackagePath(), L"") << c.what;
    EXPECT_EQ(ReadKey(ini_, L"md5"), L"") << c.what;
    EXPECT_EQ(ReadKey(ini_, L"path"), L"") << c.what;
  }
  // The narrow form the package information hands over.
  InstallSettings settings(ini_);
  EXPECT_TRUE(settings.RecordCachedPackage(Md5OfFile(package_), package_, true));
  EXPECT_EQ(ReadKey(ini_, L"md5"), md5_);
}

TEST_F(InstallSettingsTest, EachSetterStoresAndWritesItsKey) {
  InstallSettings settings(ini_);
  struct Case {
    HandoverKey key;
    const wchar_t* name;
    bool (InstallSettings::*set)(const std::wstring&);
    const wchar_t* value;
  } const cases[] = {
      {HandoverKey::kBeginTimestamp, L"begin_timestamp", &InstallSettings::SetBeginTimestamp, L"1700000000"},
      {HandoverKey::kLaunchAppName, L"launch_appname", &InstallSettings::SetLaunchAppName,
       L"C:\\Windows\\explorer.exe"},
      {HandoverKey::kEndTimestamp, L"end_timestamp", &InstallSettings::SetEndTimestamp, L"1700000100"},
      {HandoverKey::kCam, L"cam", &InstallSettings::SetCam, L"0cc175b9c0f1b6a831c399e269772661"},
      {HandoverKey::kChannelId, L"channel_id", &InstallSettings::SetChannelId, L"ab12"},
      {HandoverKey::kMid, L"mid", &InstallSettings::SetMid, L"machine-1"},
      {HandoverKey::kAppId, L"app_id", &InstallSettings::SetAppId, L"56426726"},
      {HandoverKey::kAppVersion, L"app_version", &InstallSettings::SetAppVersion, L"3.7.0.1"},
      {HandoverKey::kAdvertisingAccountName, L"advertising_account_name", &InstallSettings::SetAdvertisingAccountName,
       L"account"},
      {HandoverKey::kSessionId, L"session_id", &InstallSettings::SetSessionId, L"900150983cd24fb0d6963f7d28e17f72"},
      {HandoverKey::kWelcomeUrl, L"welcome_url", &InstallSettings::SetWelcomeUrl,
       L"http://127.0.0.6/datarecovery-welcome?_channel=ab12&_mid=machine-1"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(HandoverKeyName(c.key), c.name);
    EXPECT_TRUE((settings.*c.set)(c.value)) << HandoverKeyName(c.key);
    EXPECT_EQ(settings.Value(c.key), c.value);
    EXPECT_EQ(ReadKey(ini_, c.name), c.value);
  }

  settings.SetInstall();
  EXPECT_EQ(settings.Value(HandoverKey::kInstall), L"1");
  EXPECT_EQ(ReadKey(ini_, L"install"), L"1");
  for (bool own : {true, false}) {
    settings.SetIsSem(own);
    EXPECT_EQ(settings.Value(HandoverKey::kIsSem), own ? L"1" : L"0");
    EXPECT_EQ(ReadKey(ini_, L"is_sem"), own ? L"1" : L"0");
  }
}

TEST_F(InstallSettingsTest, EmptyValueLeavesTheEarlierOne) {
  WriteKey(ini_, L"advertising_account_name", L"from-an-earlier-run");
  InstallSettings settings(ini_);
  EXPECT_FALSE(settings.SetAdvertisingAccountName(L""));
  EXPECT_EQ(ReadKey(ini_, L"advertising_account_name"), L"from-an-earlier-run");
  EXPECT_EQ(settings.Value(HandoverKey::kAdvertisingAccountName), L"");

  ASSERT_TRUE(settings.SetMid(L"first"));
  EXPECT_FALSE(settings.SetMid(L""));
  EXPECT_EQ(settings.Value(HandoverKey::kMid), L"first");
  EXPECT_EQ(ReadKey(ini_, L"mid"), L"first");
}

// A value from the network must not be able to add keys to the file.
TEST_F(InstallSettingsTest, ValuesWithLineBreaksOrNulAreNeitherStoredNorWritten) {
  InstallSettings settings(ini_);
  ASSERT_TRUE(settings.SetWelcomeUrl(L"http://127.0.0.6/ok"));
  const std::wstring unsafe[] = {
      L"http://x/\r\nmd5=0cc175b9c0f1b6a831c399e269772661",
      L"a\npath=C:\\evil.exe",
      L"a\rb",
      std::wstring(L"http://x/\0\r\ninstall=1", 22),
  };
  for (const std::wstring& value : unsafe) {
    EXPECT_FALSE(settings.SetWelcomeUrl(value)) << ::testing::PrintToString(value);
    EXPECT_EQ(settings.Value(HandoverKey::kWelcomeUrl), L"http://127.0.0.6/ok");
    EXPECT_EQ(ReadKey(ini_, L"welcome_url"), L"http://127.0.0.6/ok");
  }
  EXPECT_EQ(KeysOf(ini_), (std::vector<std::wstring>{L"md5", L"path", L"welcome_url"}));
  EXPECT_EQ(ReadKey(ini_, L"md5"), L"");
}

// The user's own programs can change the cache folder. A key is written into
// a new copy of the file that then replaces it: whatever holds the copy's
// name is passed over and left alone, and a file or folder that may not be
// written (read-only, a reparse point) stays exactly as it was. Reparse points
// are pretended: Wine makes none.
TEST_F(InstallSettingsTest, WritesNeverGoThroughWhatMayNotBeWritten) {
  enum class Plant { kReadOnlyTemporary, kFoldersAtTemporaryNames, kReadOnlyFile, kFileLink, kFolderLink };
  struct Case {
    const char* name;
    Plant plant;
    bool written;
  };
  const std::vector<Case> cases = {
      {"read-only file at the copy's name", Plant::kReadOnlyTemporary, true},
      {"folders at the copy's names", Plant::kFoldersAtTemporaryNames, true},
      {"read-only settings file", Plant::kReadOnlyFile, false},
      {"settings file a reparse point", Plant::kFileLink, false},
      {"its folder a reparse point", Plant::kFolderLink, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::wstring ini = dir / L"config.ini";
    WriteKey(ini, L"md5", L"before");
    std::vector<std::wstring> pretended;
    switch (c.plant) {
      case Plant::kReadOnlyTemporary:
        ASSERT_TRUE(WriteWholeFile(ini + L".tmp", "planted"));
        ASSERT_TRUE(SetFileAttributesW((ini + L".tmp").c_str(), FILE_ATTRIBUTE_READONLY));
        break;
      case Plant::kFoldersAtTemporaryNames:
        ASSERT_TRUE(CreateDirectoryW((ini + L".tmp").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((ini + L".1.tmp").c_str(), nullptr));
        break;
      case Plant::kReadOnlyFile:
        ASSERT_TRUE(SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY));
        break;
      case Plant::kFileLink:
        pretended = {ini};
        break;
      case Plant::kFolderLink:
        pretended = {dir.path()};
        break;
    }
    const std::vector<std::wstring> before = FilesIn(dir.path());
    const std::string bytes = testing::ReadWholeFile(ini);
    testing::PretendedReparsePoints links(pretended);
    SettingsFile file(ini, testing::PretendedReparsePoints::Attributes);
    EXPECT_EQ(file.Write(L"md5", L"after"), c.written) << c.name;
    EXPECT_EQ(ReadKey(ini, L"md5"), c.written ? L"after" : L"before") << c.name;
    if (!c.written) {
      EXPECT_EQ(testing::ReadWholeFile(ini), bytes) << c.name;
    }
    // Nothing is left behind, and what was planted is as it was.
    EXPECT_EQ(FilesIn(dir.path()), before) << c.name;
    if (c.plant == Plant::kReadOnlyTemporary) {
      EXPECT_EQ(testing::ReadWholeFile(ini + L".tmp"), "planted");
      EXPECT_NE(GetFileAttributesW((ini + L".tmp").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

DWORD WINAPI AskForTheInstance(void* parameter) {
  auto* slot = static_cast<InstallSettings**>(parameter);
  *slot = &InstallSettings::GetInstance();
  return 0;
}

TEST(InstallSettingsInstance, TwoThreadsAskingFirstGetTheSameInstance) {
  InstallSettings* seen[2] = {};
  HANDLE threads[2] = {};
  for (int i = 0; i < 2; ++i) {
    threads[i] = CreateThread(nullptr, 0, &AskForTheInstance, &seen[i], CREATE_SUSPENDED, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  for (HANDLE thread : threads) ResumeThread(thread);
  ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 20000), WAIT_OBJECT_0);
  for (HANDLE thread : threads) CloseHandle(thread);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &InstallSettings::GetInstance());
  EXPECT_EQ(seen[0]->file().path(), CacheFolder() + L"FERNCREST\\config.ini");
}

}  // namespace
}  // namespace ferncrest
