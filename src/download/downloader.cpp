#include "download/downloader.h"

#include "download/core/byte_ranges.h"
#include "download/core/package_file_name.h"
#include "download/core/version_compare.h"
#include "download/download_events.h"
#include "download/install_settings.h"
#include "download/package_file.h"
#include "platform/event_catalogue.h"
#include "platform/logger_server.h"
#include "service/app_info.h"
#include "util/authenticode.h"
#include "util/core/utf8.h"
#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/path.h"
#include "util/md5.h"

namespace ferncrest {
namespace {

namespace err = events::download_error;

// The poll reads the counters without the lock: they must never tear.
static_assert(std::atomic<int64_t>::is_always_lock_free, "64-bit counters must be atomic");

}  // namespace

CDownloader::CDownloader(const DownloadContext& context) : context_(context) {
  WSADATA data;
  socketsStarted_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CDownloader::~CDownloader() {
  state_ = kDownloadDestroyed;
  query_.reset();
  StopWorkers();
  ReleaseFile();
  if (stopEvent_) CloseHandle(stopEvent_);
  if (socketsStarted_) WSACleanup();
}

void CDownloader::Release() {
  if (StopThreads(kStopWaitMs)) delete this;
}

bool CDownloader::StopThreads(DWORD ms) {
  state_ = kDownloadDestroyed;
  if (stopEvent_) SetEvent(stopEvent_);
  const DWORD start = GetTickCount();
  // The query first: it may be making the workers.
  if (query_ && !query_->Stop(ms)) return false;
  // Then every worker is told before any is waited for, so they end together.
  for (const std::unique_ptr<DownloadRange>& range : ranges_) {
    if (range->worker) range->worker->RequestStop();
  }
  for (const std::unique_ptr<DownloadRange>& range : ranges_) {
    if (!range->worker) continue;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms || WaitForSingleObject(range->worker->GetThreadHandle(), ms - elapsed) != WAIT_OBJECT_0) {
      return false;
    }
  }
  return true;
}

IDownloader* CreateDownloader(const DownloadContext& context) {
  try {
    if (!context.logger) return nullptr;
    return new CDownloader(context);
  } catch (...) {
    return nullptr;
  }
}

IDownloader* CreateDownloader() {
  try {
    return CreateDownloader(DownloadContext::FromProgram());
  } catch (...) {
    return nullptr;
  }
}

bool CDownloader::StartDownload() {
  const DownloadState state = state_;
  if (state == kDownloadRunning || state == kDownloadReady) return true;
  context_.logger->ClearProperties();
  context_.logger->TrackEvent(events::kSoftDownloadStart);
  if (!ranges_.empty()) {
    // After a restart whose new file could not be made there is none: the
    // workers would have nowhere to write. It is made now, or the start fails.
    bool hasFile;
    {
      CXMutexGuard guard(lock_);
      hasFile = file_ != nullptr;
    }
    if (!hasFile && !RenewDownloadFile()) return false;
    const bool started = StartWorkers();
    if (started) state_ = kDownloadRunning;
    return started;
  }
  query_.reset();
  // Before the query runs: it may take a cached package (state 4) before its
  // constructor has returned.
  state_ = kDownloadRunning;
  try {
    query_.reset(new QueryUrlInfoThread(this, context_));
  } catch (...) {
    state_ = state;
    return false;
  }
  return true;
}

int CDownloader::GetProgress() {
  const int64_t total = totalLength_;
  if (total <= 0) return 0;
  return static_cast<int>(downloaded_ * 100 / total);
}

const wchar_t* CDownloader::GetFilePath() {
  CXMutexGuard guard(pathLock_);
  shownPath_ = filePath_;
  return shownPath_.c_str();
}

void CDownloader::SetFilePath(const std::wstring& path) {
  CXMutexGuard guard(pathLock_);
  filePath_ = path;
}

const char* CDownloader::GetDownloadUrl() {
  downloadUrl_ = query_ ? query_->ManualDownloadUrl() : context_.defaultUrl;
  return downloadUrl_.c_str();
}

void CDownloader::OnUrlInfo(const UrlInfo& info) {
  try {
    TakeUrlInfo(info);
  } catch (...) {
    // The attempt ends quietly: without ranges the next poll fails it.
  }
}

void CDownloader::TakeUrlInfo(const UrlInfo& info) {
  if (state_ == kDownloadDestroyed) return;
  package_ = info.package;
  const int64_t limit = package_.size > 0 ? package_.size : kPackageLengthCeiling;
  if (info.length <= 0 || info.urls.empty() || info.length > limit) {
    ReportDownloadError(*context_.logger, err::kWorkerThread, err::kBadArgument);
    UseCachedOnFailure();
    return;
  }
  if (UseCachedPackage()) return;
  PrepareDownload(info);
}

void CDownloader::PrepareDownload(const UrlInfo& info) {
  totalLength_ = info.length;
  if (filePath_.empty()) SetFilePath(ChooseFilePath(info));
  if (filePath_.empty()) return;
  {
    CXMutexGuard guard(lock_);
    ReleaseFile();
    if (!CreateDownloadFile()) return;
  }
  std::vector<std::unique_ptr<DownloadRange>> ranges;
  for (const ByteRange& planned : SplitIntoRanges(info.length, kRangeCount)) {
    std::unique_ptr<DownloadRange> range(new DownloadRange);
    range->url = info.urls.front();
    range->next = planned.first;
    range->last = planned.last;
    ranges.push_back(std::move(range));
  }
  ranges_ = std::move(ranges);
  StartWorkers();
}

std::wstring CDownloader::ChooseFilePath(const UrlInfo& info) const {
  if (context_.packageFolder.empty()) return std::wstring();
  std::wstring name = info.fileName;
  if (name.empty()) name = SafePackageFileName(context_.programPath);
  const std::wstring channelName =
      context_.appInfo ? ChannelPackageName(context_.appInfo->GetProductVersion(std::wstring())) : std::wstring();
  if (!channelName.empty()) name = channelName;
  if (name.empty()) return std::wstring();
  return context_.packageFolder + name;
}

bool CDownloader::StartWorkers() {
  if (!downloadClockRunning_) {
    downloadStartTick_ = GetTickCount();
    downloadClockRunning_ = true;
  }
  for (size_t i = 0; i < ranges_.size(); ++i) {
    DownloadRange& range = *ranges_[i];
    if (!range.HasBytesLeft() || range.worker) continue;
    try {
      range.worker.reset(new CDownloadThread(range.url, kWorkerTimeoutMs, context_.workerAttempts, range.next,
                                             range.last, this, static_cast<int>(i), *context_.logger, stopEvent_));
    } catch (...) {
      ReportDownloadError(*context_.logger, err::kWorkerThread, err::kThreadCreation);
      StopWorkers();
      return false;
    }
  }
  return true;
}

void CDownloader::StopWorkers() {
  // Every worker is told before any is waited for, so they end together.
  for (std::unique_ptr<DownloadRange>& range : ranges_) {
    if (range->worker) range->worker->RequestStop();
  }
  for (std::unique_ptr<DownloadRange>& range : ranges_) range->worker.reset();
}

bool CDownloader::WriteAt(int count, int rangeIndex, const char* data, int64_t offset) {
  CXMutexGuard guard(lock_);
  if (!file_ || rangeIndex < 0 || static_cast<size_t>(rangeIndex) >= ranges_.size()) return false;
  if (file_->Seek(offset, 0) != offset) return false;
  if (file_->Write(data, count) < 1) return false;
  downloaded_ += count;
  ranges_[static_cast<size_t>(rangeIndex)]->next += count;
  return true;
}

DownloadState CDownloader::PollState() {
  if (state_ != kDownloadRunning) return state_;
  if (!query_) {
    StopWorkers();
    return state_ = kDownloadFailed;
  }
  if (!query_->Finished()) return kDownloadRunning;
  if (state_ != kDownloadRunning) return state_;  // the query took a cached package
  if (ranges_.empty()) return state_ = kDownloadFailed;

  bool busy = false;
  for (const std::unique_ptr<DownloadRange>& range : ranges_) {
    if (!range->HasBytesLeft()) continue;
    if (!range->worker) {
      StopWorkers();
      return state_ = kDownloadFailed;
    }
    if (WaitForSingleObject(range->worker->GetThreadHandle(), 1) == WAIT_TIMEOUT) {
      busy = true;
    } else if (range->HasBytesLeft()) {
      StopWorkers();
      return state_ = kDownloadFailed;
    }
  }
  if (busy) return state_;

  {
    CXMutexGuard guard(lock_);
    ReleaseFile();
  }
  // A package that passed its checks takes its name; one that cannot (the
  // name is refused) counts like one that failed them.
  if (VerifyPackage() && ReplacePackageFile(downloadPath_, filePath_, context_.attributes)) {
    downloadPath_.clear();
    StopWorkers();
    ReportDownloadResult(*context_.logger, events::value::kDownloaded, DownloadSeconds());
    SaveCachedPackage();
    state_ = kDownloadReady;
  } else {
    RestartDownload();
  }
  return state_;
}

bool CDownloader::AcceptCachedPackage(const std::wstring& path) {
  // A package is run later: one whose signature fails is never taken.
  if (!VerifyPublisherSignature(path, context_.publishers).ok()) return false;
  SetFilePath(path);
  state_ = kDownloadReady;
  ReportDownloadResult(*context_.logger, events::value::kLocalFileExists, -1);
  return true;
}

bool CDownloader::UseCachedPackage() {
  const std::string& versionCode = package_.versionCode;
  if (versionCode.empty() || !context_.settings || !context_.appInfo) return false;
  const std::wstring cached = context_.settings->CachedPackagePath();
  if (cached.empty()) return false;
  const std::wstring cachedVersion = context_.appInfo->GetProductVersion(cached);
  if (!VersionNotOlder(WideToUtf8(cachedVersion), versionCode)) return false;
  return AcceptCachedPackage(cached);
}

bool CDownloader::UseCachedOnFailure() {
  if (!context_.settings) return false;
  const std::wstring cached = context_.settings->CachedPackagePath();
  if (cached.empty()) return false;
  if (context_.appInfo && !context_.appInfo->GetInstalledExePath().empty()) {
    const std::wstring cachedVersion = context_.appInfo->GetProductVersion(cached);
    if (!VersionNotOlder(WideToUtf8(cachedVersion), WideToUtf8(context_.appInfo->GetInstalledVersion()))) {
      return false;
    }
  }
  return AcceptCachedPackage(cached);
}

std::string CDownloader::PackageMd5() const { return package_.md5; }

bool CDownloader::VerifyPackage() const {
  if (filePath_.empty() || downloadPath_.empty()) return false;
  const std::string expected = PackageMd5();
  if (!expected.empty() && Md5OfFile(downloadPath_) != expected) return false;
  return VerifyPublisherSignature(downloadPath_, context_.publishers).ok();
}

bool CDownloader::CreateDownloadFile() {
  std::unique_ptr<IVelmorStream> file(CreatePackageDownload(filePath_, context_.attributes, &downloadPath_));
  if (!file || !file->SetLength(totalLength_)) return false;
  file_ = file.release();
  downloadClockRunning_ = false;
  return true;
}

bool CDownloader::RenewDownloadFile() {
  bool made;
  {
    CXMutexGuard guard(lock_);
    ReleaseFile();
    if (!downloadPath_.empty()) DeleteFileW(downloadPath_.c_str());
    downloadPath_.clear();
    made = CreateDownloadFile();
  }
  const int64_t part = totalLength_ / kRangeCount;
  for (size_t i = 0; i < ranges_.size(); ++i) ranges_[i]->next = static_cast<int64_t>(i) * part;
  downloaded_ = 0;
  return made;
}

void CDownloader::RestartDownload() {
  state_ = kDownloadFailed;
  StopWorkers();
  // Should no new file be made now (another program holds the name for a
  // moment), the next start tries again.
  RenewDownloadFile();
}

void CDownloader::SaveCachedPackage() {
  if (!context_.settings || filePath_.empty()) return;
  std::string md5 = PackageMd5();
  if (md5.empty()) md5 = Md5OfFile(filePath_);
  if (md5.empty()) return;
  context_.settings->RecordCachedPackage(md5, filePath_, true);
}

// By the clock, not by the file's times: a file written over an older one of
// the same name can keep that one's creation time.
int CDownloader::DownloadSeconds() const {
  if (!downloadClockRunning_) return 0;
  return static_cast<int>((GetTickCount() - downloadStartTick_) / 1000);
}

void CDownloader::ReleaseFile() {
  if (file_) file_->Release();
  file_ = nullptr;
}

}  // namespace ferncrest
