// The package download as the rest of the program sees it: started once,
// polled on a timer, and in the end either a verified package file or a
// failure to retry. Behind it run the header query, the cache reuse rules,
// the two range workers and the final checks: the package's MD5 and its
// publisher's signature.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_context.h"
#include "download/download_thread.h"
#include "download/url_info_query.h"
#include "util/xmutex.h"

namespace ferncrest {

class IVelmorStream;
class Md5Stream;

using DownloadState = int;
constexpr DownloadState kDownloadIdle = 0;
constexpr DownloadState kDownloadRunning = 1;
constexpr DownloadState kDownloadDestroyed = 3;
constexpr DownloadState kDownloadReady = 4;
constexpr DownloadState kDownloadFailed = 5;

class IDownloader {
 public:
  // True when the download runs or its package is ready.
  virtual bool StartDownload() = 0;
  virtual bool Reserved1() = 0;
  virtual bool Reserved2() = 0;
  virtual bool Reserved3() = 0;
  // Percent of the package written; 0 while its length is unknown.
  virtual int GetProgress() = 0;
  // Advances the download and tells where it stands.
  virtual DownloadState PollState() = 0;
  // Destroys the downloader (there is no public destructor).
  virtual void Release() = 0;
  // The package file's full path; empty until known. Once the state is 4,
  // the file to install.
  virtual const wchar_t* GetFilePath() = 0;
  // An address for downloading the package by hand.
  virtual const char* GetDownloadUrl() = 0;

 protected:
  ~IDownloader() = default;
};

constexpr int kRangeCount = 2;
constexpr int kWorkerTimeoutMs = 2000;
// The file is extended to the package's full length at once, and the length
// is the download server's word: it may not exceed the size the package
// information gives, or this ceiling when that was not used (the fixed
// Windows XP and default addresses).
constexpr int64_t kPackageLengthCeiling = int64_t{512} << 20;
// How long Release waits for the query and the workers to end once told to
// stop: each ends within a receive time-out (kWorkerTimeoutMs) by then.
constexpr DWORD kStopWaitMs = 5000;

class CDownloader final : public IDownloader, private IUrlInfoSink, private IRangeWriter {
 public:
  explicit CDownloader(const DownloadContext& context);
  CDownloader(const CDownloader&) = delete;
  CDownloader& operator=(const CDownloader&) = delete;

  bool StartDownload() override;
  bool Reserved1() override { return false; }
  bool Reserved2() override { return false; }
  bool Reserved3() override { return false; }
  int GetProgress() override;
  DownloadState PollState() override;
  // Stops the query and the workers and waits for them and for the check
  // preparation (at most kStopWaitMs in all), then destroys the downloader.
  // Should a thread still run then, it keeps the downloader (and its file)
  // until the process ends.
  void Release() override;
  // A copy made for the caller, valid until its next call: the query may set
  // the path on its own thread meanwhile.
  const wchar_t* GetFilePath() override;
  const char* GetDownloadUrl() override;

  // For tests and tools: the ranges as planned (valid after the query ended)
  // and the total length.
  const std::vector<std::unique_ptr<DownloadRange>>& Ranges() const { return ranges_; }
  int64_t TotalLength() const { return totalLength_; }
  // The MD5 of the package this downloader downloaded and verified, read
  // while the file was held with writing denied; empty for a cached package
  // and before the download is ready.
  const std::string& VerifiedMd5() const { return verifiedMd5_; }

 private:
  ~CDownloader();

  void OnUrlInfo(const UrlInfo& info) override;
  bool WriteAt(int count, int rangeIndex, const char* data, int64_t offset) override;

  void TakeUrlInfo(const UrlInfo& info);
  bool StopThreads(DWORD ms);
  void PrepareDownload(const UrlInfo& info);
  std::wstring ChooseFilePath(const UrlInfo& info) const;
  bool StartWorkers();
  void StopWorkers();
  bool UseCachedPackage();
  bool UseCachedOnFailure();
  bool AcceptCachedPackage(const std::wstring& path);
  // The MD5 and signature checks of the finished download, side by side,
  // each through its own handle while file_ denies writing to others; the
  // MD5 pass reads only what was not hashed as it was written. A package
  // that passes stays held until its cache record is made.
  bool VerifyPackage();
  // Adds the bytes a worker wrote to the running MD5 when they continue the
  // hashed start of the file; drops the running MD5 when they overwrite it.
  void HashWritten(const char* data, int count, int written, int64_t offset);
  // A new temporary file for the download (package_file.h) as file_; under lock_.
  bool CreateDownloadFile();
  // Replaces the download file with a new one and sets every range back to
  // its start; false when no new file could be made (file_ stays null).
  bool RenewDownloadFile();
  void RestartDownload();
  void SaveCachedPackage();
  void ReleaseVerified();
  // The seconds since the workers first started on the current download file.
  int DownloadSeconds() const;
  void SetFilePath(const std::wstring& path);
  void ReleaseFile();
  std::string PackageMd5() const;

  DownloadContext context_;
  std::atomic<DownloadState> state_{kDownloadIdle};
  CXMutex lock_;
  // The package's name in the cache: set on the query's thread (under
  // pathLock_), read by the window thread through GetFilePath at any time,
  // and read directly only once the query has ended.
  std::wstring filePath_;
  CXMutex pathLock_;
  std::wstring shownPath_;     // GetFilePath's copy
  std::wstring downloadPath_;  // the temporary file being written, until it takes that name
  std::atomic<int64_t> totalLength_{0};  // GetProgress reads it while the query sets it
  // When the workers first started on the current download file (GetTickCount).
  DWORD downloadStartTick_ = 0;
  bool downloadClockRunning_ = false;
  std::atomic<int64_t> downloaded_{0};
  IVelmorStream* file_ = nullptr;
  HANDLE fileHandle_ = INVALID_HANDLE_VALUE;  // file_'s own handle (owned by file_)
  bool sealed_ = false;                       // the checks have begun: no more writes
  std::unique_ptr<Md5Stream> written_;        // MD5 of the file's first hashedEnd_ bytes, as written
  int64_t hashedEnd_ = 0;
  std::unique_ptr<QueryUrlInfoThread> query_;
  // Sets up the signature checks while the download runs (reader.prepareChecks).
  std::unique_ptr<CVelmorBasedThread> checkPreparation_;
  PackageFacts package_;         // of the planned download, from its query
  HANDLE stopEvent_ = nullptr;   // set when the downloader goes: ends look-ups of workers being made
  std::vector<std::unique_ptr<DownloadRange>> ranges_;
  std::string downloadUrl_;
  VerifiedFile verified_;    // the verified download, held until its record is made
  std::string verifiedMd5_;  // its MD5, read through that handle
  bool socketsStarted_ = false;
};

// A downloader for the program's own package, or null when it can't be made.
IDownloader* CreateDownloader();
// The same with another context (tests, tools).
IDownloader* CreateDownloader(const DownloadContext& context);

}  // namespace ferncrest
