// CResourceManager: the skin's pictures by file name. At construction it makes
// sure the pictures lie as files in the run folder's "images\" (unpacking the
// skin archive from the program's resources when needed), indexes them, and
// loads each with GDI+ on its first request. It also starts GDI+ for the
// process and shuts it down when released. Used on the main thread only.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/logger_server.h"
#include "ui/gdiplus_session.h"
#include "ui/resource_mgr.h"

namespace ferncrest {

inline constexpr int kSkinResourceId = 103;  // type "BinarySystem"

// Where the skin comes from and goes to.
struct SkinPlace {
  HMODULE resourceModule = nullptr;  // whose resource 103 holds the archive
  std::wstring cacheFolder;          // per-run folder, trailing backslash
};

// The program's own module and RunTempFolder.
SkinPlace DefaultSkinPlace();

class CResourceManager final : public IResourceMgr {
 public:
  // Throws a constant text (const char*): "load resource error" when no way
  // of getting the pictures worked, "make dir failed" when the images folder
  // can't be made. LOGGER null: the program's logger service.
  explicit CResourceManager(const SkinPlace& place = DefaultSkinPlace(), ILoggerServer* logger = nullptr);
  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;

  Gdiplus::Image* GetImage(const std::wstring& name) override;
  void Release() override;

  // The indexed file names in search order; for diagnostics and tests.
  std::vector<std::wstring> Names() const;

 private:
  struct Entry;
  ~CResourceManager();

  bool ScanImages();
  bool UseExistingArchive();
  bool WriteArchiveFromResources();
  void Report(const char* event, const char* property = nullptr, const char* value = nullptr);

  ILoggerServer* logger_;
  HMODULE module_;
  std::wstring cacheFolder_;
  std::wstring imagesFolder_;
  std::wstring archivePath_;
  // Declared before the entries: the pictures go first, then GDI+. A
  // session of its own also shuts GDI+ down when the constructor throws.
  std::unique_ptr<GdiplusSession> gdiplus_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// A new manager, or null when construction failed (nothing is thrown).
IResourceMgr* CreateResourceManager(const SkinPlace& place = DefaultSkinPlace(), ILoggerServer* logger = nullptr);

}  // namespace ferncrest
