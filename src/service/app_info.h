// Which version this installer is, and whether (where, which version) the
// product is already installed. Both answers come from version resources: the
// installer's own and that of the executable the product's uninstall entry
// names.
#pragma once
#include <string>

namespace ferncrest {

class IAppInfo {
 public:
  // Reads the uninstall entry again; false only when something threw.
  virtual bool Refresh() = 0;
  // The installed product's executable; empty when none is installed or the
  // file is missing.
  virtual const std::wstring& GetInstalledExePath() = 0;
  // Its "ProductVersion"; empty without an executable or a version resource.
  virtual const std::wstring& GetInstalledVersion() = 0;
  // The "ProductVersion" of PATH, or of this installer when PATH is empty;
  // empty when there is none.
  virtual std::wstring GetProductVersion(const std::wstring& path) = 0;

 protected:
  ~IAppInfo() = default;
};

class CAppInfo final : public IAppInfo {
 public:
  // The product's uninstall entry under HKEY_LOCAL_MACHINE, as its setup
  // program leaves it.
  static const wchar_t kUninstallKey[];

  // The one instance, made (and refreshed) on the first call; null when that
  // failed. Lives until the process ends.
  static IAppInfo* GetInstance();

  // An instance that reads another uninstall entry (tests); refreshes once.
  explicit CAppInfo(std::wstring uninstallKey = kUninstallKey);

  bool Refresh() override;
  const std::wstring& GetInstalledExePath() override { return installedExePath_; }
  const std::wstring& GetInstalledVersion() override { return installedVersion_; }
  std::wstring GetProductVersion(const std::wstring& path) override;

 private:
  std::wstring uninstallKey_;
  std::wstring installedExePath_;
  std::wstring installedVersion_;
};

}  // namespace ferncrest
