// The one service through which the program reports to the maker's platform
// library (Kvt.dll): analytics events with typed properties, launch, action
// and crash records, the machine id and opening an address. When the library
// can't be had, the service stays unloaded and every operation quietly does
// nothing: the installer works the same without it.
#pragma once
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kvt_entry_points.h"
#include "platform/kvt_library_loader.h"
#include "util/xmutex.h"

namespace ferncrest {

class ILoggerServer {
 public:
  virtual bool ReportAction(const std::string& window, const std::string& action, const std::string& extra) = 0;
  virtual bool ReportCrash(int number, const std::string& a, const std::string& b, const std::string& c,
                           const std::string& d, std::vector<std::string> files) = 0;
  virtual bool TrackEvent(const std::string& name) = 0;
  virtual void ClearProperties() = 0;
  virtual void SetIntProperty(const char* name, int value) = 0;
  virtual void SetBoolProperty(const char* name, bool value) = 0;
  virtual void SetStringProperty(const char* name, const char* value) = 0;
  virtual bool ReportLaunch(int number, const std::string& a, const std::string& b, const std::string& c) = 0;
  virtual std::string BuildRequestData(int mode, const std::string& data) = 0;
  virtual std::string DecryptResponse(const std::string& data) = 0;
  virtual std::string GetMid() = 0;
  virtual std::string GetMidEx(int version) = 0;
  virtual bool Reinitialize() = 0;
  virtual bool Shutdown() = 0;
  virtual bool OpenUrl(const char* address) = 0;
  virtual int CallExtension(const std::string& a, const std::string& b, int x, int y, int z) = 0;

 protected:
  ~ILoggerServer() = default;  // the one instance lives until the process ends
};

// How the library is initialised. The program uses the build settings.
struct LoggerIdentity {
  std::string appId = "56426726";
  std::string appKey;
  std::string appName = "win_installer";
  std::string host;
  int port = 80;
  std::string sensorPath = "/sa?project=production";
  int midVersion = 2;
  std::string publicKey;
  std::string privateKey;

  static LoggerIdentity FromSettings();
};

class CLoggerServer : public ILoggerServer {
 public:
  // The single instance, created and loaded on the first call (made on the
  // main thread at start-up); it lives until the process ends.
  static CLoggerServer* GetInstance();
  // That instance once it is made and until it is destroyed at the process's
  // end, else null; never makes it. For the crash report, which must not
  // wait for (or start) the instance's construction.
  static CLoggerServer* MadeInstance();

  // The crash report waits at most this long in all for the logger's locks.
  static constexpr DWORD kCrashLockWaitMs = 5000;

  // Loads from PLACE and initialises with IDENTITY. Never throws: a failed
  // step leaves the service unloaded (and frees the library handle it made).
  // GetInstance uses the program's defaults; tests make their own instances.
  CLoggerServer(const KvtLibraryPlace& place, const LoggerIdentity& identity);
  // Frees the library handle (flushing) once a record in progress on another
  // thread is done; calls that come later do nothing.
  ~CLoggerServer();
  CLoggerServer(const CLoggerServer&) = delete;
  CLoggerServer& operator=(const CLoggerServer&) = delete;

  bool ReportAction(const std::string& window, const std::string& action, const std::string& extra) override;
  bool ReportCrash(int number, const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, std::vector<std::string> files) override;
  bool TrackEvent(const std::string& name) override;
  void ClearProperties() override;
  void SetIntProperty(const char* name, int value) override;
  void SetBoolProperty(const char* name, bool value) override;
  void SetStringProperty(const char* name, const char* value) override;
  bool ReportLaunch(int number, const std::string& a, const std::string& b, const std::string& c) override;
  std::string BuildRequestData(int mode, const std::string& data) override;
  std::string DecryptResponse(const std::string& data) override;
  std::string GetMid() override;
  std::string GetMidEx(int version) override;
  bool Reinitialize() override;
  bool Shutdown() override;
  bool OpenUrl(const char* address) override;
  int CallExtension(const std::string& a, const std::string& b, int x, int y, int z) override;

  // From now on every call waits at most LOCK_WAIT_MS from here in all for
  // the logger's locks (after that, only for a lock that is free at once) and
  // does nothing when it cannot have them: a crash is being reported, and
  // another thread may hold a lock for good (frozen, or waiting for the
  // crashed thread).
  void BeginCrashReport(DWORD lockWaitMs);

  // For diagnostics and tests.
  bool IsLoaded() const { return core_ != nullptr; }
  const std::wstring& LibraryPath() const { return libraryPath_; }

 private:
  // The properties of the event a thread is building. Each thread has its own
  // set, so events built at the same time on different threads never mix.
  struct EventProperties {
    std::map<std::string, int> ints;
    std::map<std::string, bool> bools;
    std::map<std::string, std::string> strings;
  };

  // Holds lock_ for a scope, if it could be had (see BeginCrashReport).
  class Held;
  friend class Held;
  friend struct LoggerServerTestAccess;  // tests hold the lock to show the crash report never waits for ever

  void Load(const KvtLibraryPlace& place);
  void Initialise(CoreEntryPoints& core);
  void InitialiseSteps(CoreEntryPoints& core);
  bool AcquireLock();
  // propertiesLock_, as AcquireLock; false when the logger is gone.
  bool EnterProperties();
  bool CanWrite() const;
  // Creates a record of KIND, lets FILL write its fields, commits and frees
  // it; under the lock. False when nothing could be sent.
  template <typename Fill>
  bool WriteRecord(int kind, Fill fill);
  void WriteText(KvtRecord record, int field, const std::string& text);
  EventProperties& CurrentProperties();  // with propertiesLock_ held
  std::string CopyData(unsigned char* buffer, int length);

  LoggerIdentity identity_;
  std::wstring libraryPath_;
  // Neither lock is ever closed or deleted: a thread still running when the
  // program's instance is destroyed at the process's end may call in after
  // that, and then finds gone_ set and does nothing.
  CXMutex& lock_;
  std::unique_ptr<CoreEntryPoints> core_;
  std::unique_ptr<RecordEntryPoints> records_;
  std::unique_ptr<DataEntryPoints> data_;
  std::atomic<bool> gone_{false};
  std::atomic<bool> crashing_{false};
  std::atomic<DWORD> crashLockDeadline_{0};  // GetTickCount

  CRITICAL_SECTION propertiesLock_;
  std::map<DWORD, EventProperties> properties_;  // by thread id
};

}  // namespace ferncrest
