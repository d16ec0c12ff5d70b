#include "download/install_settings.h"

#include <windows.h>

#include "download/package_cache.h"
#include "util/file_system.h"
#include "util/folders.h"
#include "util/path.h"
#include "util/scoped_handle.h"
#include "util/text.h"

namespace ferncrest {
namespace {

const wchar_t* const kKeyNames[] = {
    L"begin_timestamp", L"launch_appname", L"install", L"end_timestamp", L"is_sem", L"cam", L"channel_id",
    L"mid", L"app_id", L"app_version", L"advertising_account_name", L"session_id", L"welcome_url",
};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == static_cast<size_t>(HandoverKey::kCount),
              "one name per handover key");

const wchar_t kMd5Key[] = L"md5";
const wchar_t kPathKey[] = L"path";

bool CopyWholeFile(HANDLE from, HANDLE to) {
  char buffer[16 * 1024];
  for (int blocks = 0; blocks < 4096; ++blocks) {  // a settings file is small; 64 MiB at most
    DWORD got = 0;
    if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD written = 0;
    if (!WriteFile(to, buffer, got, &written, nullptr) || written != got) return false;
  }
  return false;
}

}  // namespace

const wchar_t SettingsFile::kSection[] = L"General";

std::wstring SettingsFile::DefaultPath() {
  const std::wstring cache = CacheFolder();
  return cache.empty() ? std::wstring() : cache + L"FERNCREST\\config.ini";
}

bool SettingsFile::IsWritableValue(const std::wstring& value) {
  return value.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

bool SettingsFile::Exists() const { return !path_.empty() && FileExists(path_); }

std::wstring SettingsFile::Read(const wchar_t* key) const {
  if (path_.empty()) return {};
  wchar_t buffer[1024] = {};
  const DWORD length = GetPrivateProfileStringW(kSection, key, L"", buffer, 1024, path_.c_str());
  return std::wstring(buffer, length < 1024 ? length : 1023);
}

SettingsFile::SettingsFile(std::wstring path, AttributeReader attributes)
    : path_(std::move(path)), attributes_(attributes) {
  if (path_.empty()) return;
  folder_ = DirectoryPart(path_);
  name_ = FileNamePart(path_);
}

bool SettingsFile::Write(const wchar_t* key, const std::wstring& value) const {
  if (path_.empty() || folder_.empty() || name_.empty() || !IsWritableValue(value)) return false;
  GuardedFolder folder;
  if (!folder.Open(GuardRootFor(folder_).c_str(), folder_.c_str(), false, attributes_) ||
      !folder.MayWrite(name_.c_str()))
    return false;
  std::wstring temp;
  bool copied = false;
  {
    ScopedHandle copy(folder.CreateTemp(name_.c_str(), &temp));
    if (!copy.valid()) return false;
    // What the file holds now, so that only this key changes.
    ScopedHandle current(
        folder.OpenFile(name_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    copied = current.valid() ? CopyWholeFile(current.get(), copy.get()) : GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  if (copied && WritePrivateProfileStringW(kSection, key, value.c_str(), temp.c_str()) &&
      folder.Replace(temp, name_.c_str()))
    return true;
  DeleteFileW(temp.c_str());
  return false;
}

const wchar_t* HandoverKeyName(HandoverKey key) {
  const int index = static_cast<int>(key);
  return index >= 0 && index < static_cast<int>(HandoverKey::kCount) ? kKeyNames[index] : L"";
}

InstallSettings& InstallSettings::GetInstance() {
  // A function-local static is initialised exactly once even when two threads
  // ask at the same time; never destroyed, so late users at exit still find it.
  static InstallSettings* const instance = new InstallSettings(SettingsFile::DefaultPath());
  return *instance;
}

InstallSettings::InstallSettings(std::wstring settingsPath, const PackageReader& reader)
    : file_(std::move(settingsPath)), reader_(reader) {
  if (file_.Exists()) {
    // A stale record is ignored here and left in the file.
    RecordCachedPackage(file_.Read(kMd5Key), file_.Read(kPathKey), false);
  } else {
    file_.Write(kMd5Key, L"");
    file_.Write(kPathKey, L"");
  }
}

const std::wstring& InstallSettings::Value(HandoverKey key) const {
  static const std::wstring kNone;
  const int index = static_cast<int>(key);
  return index >= 0 && index < static_cast<int>(HandoverKey::kCount) ? values_[index] : kNone;
}

bool InstallSettings::Set(HandoverKey key, const std::wstring& value) {
  const int index = static_cast<int>(key);
  if (index < 0 || index >= static_cast<int>(HandoverKey::kCount)) return false;
  // Memory and file stay alike: what the file may not hold is not kept either.
  if (value.empty() || !SettingsFile::IsWritableValue(value)) return false;
  values_[index] = value;
  file_.Write(kKeyNames[index], value);
  return true;
}

bool InstallSettings::RecordCachedPackage(const std::wstring& md5, const std::wstring& path, bool write) {
  if (md5.empty() || path.empty()) return false;
  return TakeRecord(md5, path, CachedPackageMatches(md5, path, reader_), write);
}

bool InstallSettings::RecordHeldPackage(const std::string& md5, const std::wstring& path, HANDLE held,
                                        const std::string& heldMd5, bool write) {
  const std::wstring wide = Utf8ToWide(md5);
  if (wide.empty() || path.empty()) return false;
  const bool matches = HeldPackageMatches(wide, path, held, heldMd5) || CachedPackageMatches(wide, path, reader_);
  return TakeRecord(wide, path, matches, write);
}

bool InstallSettings::TakeRecord(const std::wstring& md5, const std::wstring& path, bool matches, bool write) {
  if (matches) {
    if (cachedMd5_ != md5 || cachedPath_ != path) {
      cachedMd5_ = md5;
      cachedPath_ = path;
      if (write) {
        file_.Write(kMd5Key, md5);
        file_.Write(kPathKey, path);
      }
    }
    return true;
  }
  if (!cachedMd5_.empty() || !cachedPath_.empty()) {
    file_.Write(kMd5Key, L"");
    file_.Write(kPathKey, L"");
  }
  cachedMd5_.clear();
  cachedPath_.clear();
  return false;
}

bool InstallSettings::RecordCachedPackage(const std::string& md5, const std::wstring& path, bool write) {
  return RecordCachedPackage(Utf8ToWide(md5), path, write);
}

}  // namespace ferncrest
