// The handover settings file and its in-memory copy. "config.ini" in the cache
// folder remembers the last verified package (keys "md5" and "path") and hands
// the installed product what the installer knows (channel, machine, session,
// times, the welcome address). Every change is stored and written at once.
#pragma once
#include <string>

#include "download/package_cache.h"
#include "util/guarded_folder.h"

namespace ferncrest {

// One INI file with the single section "General", read and written only
// through the Win32 profile functions. Failures are ignored by design: the
// run goes on without the file.
//
// The user's own programs can change the cache folder, so a write never goes
// through a reparse point (guarded_folder.h): the folders on the way (below
// the application-data folder) and an existing file must be plain ones; the
// key is written into a copy of the file, created new, which then replaces it.
class SettingsFile {
 public:
  static const wchar_t kSection[];

  // CacheFolder + "FERNCREST\config.ini"; empty when there is no cache folder
  // (a relative name would land in the Windows folder).
  static std::wstring DefaultPath();

  // A value the file can hold as one line: no CR, LF or NUL, which would
  // otherwise let a value from the network add keys of its own.
  static bool IsWritableValue(const std::wstring& value);

  // ATTRIBUTES reads the attributes the reparse-point checks look at.
  explicit SettingsFile(std::wstring path, AttributeReader attributes = ::GetFileAttributesW);

  const std::wstring& path() const { return path_; }
  bool Exists() const;
  // The key's value (at most 1023 characters); empty when missing.
  std::wstring Read(const wchar_t* key) const;
  // Writes KEY=VALUE; refuses values that IsWritableValue rejects. The file is
  // created when missing, its folder is not. False, and the file as it was,
  // when a check fails or the file cannot be replaced (a read-only one).
  bool Write(const wchar_t* key, const std::wstring& value) const;

 private:
  std::wstring path_;
  std::wstring folder_;  // the file's folder, trailing backslash
  std::wstring name_;    // the file's name
  AttributeReader attributes_;
};

enum class HandoverKey {
  kBeginTimestamp,
  kLaunchAppName,
  kInstall,
  kEndTimestamp,
  kIsSem,
  kCam,
  kChannelId,
  kMid,
  kAppId,
  kAppVersion,
  kAdvertisingAccountName,
  kSessionId,
  kWelcomeUrl,
  kCount,
};

// The key's name in the file ("begin_timestamp", "launch_appname", ...).
const wchar_t* HandoverKeyName(HandoverKey key);

class InstallSettings {
 public:
  // The one instance for the real settings file, loaded on first use (from
  // whichever thread asks first; others wait for it). Lives until the process
  // ends.
  static InstallSettings& GetInstance();

  // Loads the record of the file at SETTINGS_PATH: a recorded package is taken
  // only while its file still matches; a missing file is created with empty
  // "md5" and "path". The program uses GetInstance; tests use their own files
  // and may count the package reads through READER.
  explicit InstallSettings(std::wstring settingsPath, const PackageReader& reader = PackageReader::System());
  InstallSettings(const InstallSettings&) = delete;
  InstallSettings& operator=(const InstallSettings&) = delete;

  const SettingsFile& file() const { return file_; }

  // Handover setters: each stores the value and writes its key. An empty
  // value, or one the file cannot hold as one line, is neither stored nor
  // written (the key keeps what the file had); they then return false.
  bool SetBeginTimestamp(const std::wstring& value) { return Set(HandoverKey::kBeginTimestamp, value); }
  bool SetLaunchAppName(const std::wstring& value) { return Set(HandoverKey::kLaunchAppName, value); }
  void SetInstall() { Set(HandoverKey::kInstall, L"1"); }
  bool SetEndTimestamp(const std::wstring& value) { return Set(HandoverKey::kEndTimestamp, value); }
  void SetIsSem(bool ownWelcomeUrl) { Set(HandoverKey::kIsSem, ownWelcomeUrl ? L"1" : L"0"); }
  bool SetCam(const std::wstring& value) { return Set(HandoverKey::kCam, value); }
  bool SetChannelId(const std::wstring& value) { return Set(HandoverKey::kChannelId, value); }
  bool SetMid(const std::wstring& value) { return Set(HandoverKey::kMid, value); }
  bool SetAppId(const std::wstring& value) { return Set(HandoverKey::kAppId, value); }
  bool SetAppVersion(const std::wstring& value) { return Set(HandoverKey::kAppVersion, value); }
  bool SetAdvertisingAccountName(const std::wstring& value) {
    return Set(HandoverKey::kAdvertisingAccountName, value);
  }
  bool SetSessionId(const std::wstring& value) { return Set(HandoverKey::kSessionId, value); }
  bool SetWelcomeUrl(const std::wstring& value) { return Set(HandoverKey::kWelcomeUrl, value); }

  // The value stored by this run's setter (never read back from the file).
  const std::wstring& Value(HandoverKey key) const;

  // Takes MD5 and PATH as the cached package when the file at PATH has that
  // MD5: a change is stored and, with WRITE, written ("md5" then "path").
  // Otherwise drops the current record, emptying both keys in the file when
  // one was held, and returns false.
  bool RecordCachedPackage(const std::wstring& md5, const std::wstring& path, bool write);
  bool RecordCachedPackage(const std::string& md5, const std::wstring& path, bool write);
  // The same for a package just verified, without reading it again when
  // HELD_MD5 was read through HELD, a handle held with writing denied ever
  // since and open on the very file at PATH (HeldPackageMatches). Any other
  // file is read as above.
  bool RecordHeldPackage(const std::string& md5, const std::wstring& path, HANDLE held, const std::string& heldMd5,
                         bool write);

  // The cached package; both empty when there is none.
  const std::wstring& CachedPackageMd5() const { return cachedMd5_; }
  const std::wstring& CachedPackagePath() const { return cachedPath_; }

 private:
  bool Set(HandoverKey key, const std::wstring& value);
  bool TakeRecord(const std::wstring& md5, const std::wstring& path, bool matches, bool write);

  SettingsFile file_;
  PackageReader reader_;
  std::wstring cachedMd5_;
  std::wstring cachedPath_;
  std::wstring values_[static_cast<int>(HandoverKey::kCount)];
};

}  // namespace ferncrest
