#include "download/downloader.h"

#include "download/core/byte_ranges.h"
#include "download/core/package_file_name.h"
#include "download/core/version_compare.h"
#include "download/download_events.h"
#include "download/install_settings.h"
#include "download/package_cache.h"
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
#include "util/scoped_handle.h"
#include "util/velmor_thread.h"

namespace ferncrest {
namespace {

namespace err = events::download_error;

// The poll reads the counters without the lock: they must never tear.
static_assert(std::atomic<int64_t>::is_always_lock_free, "64-bit counters must be atomic");

// The MD5 pass over the finished download, on its own thread beside the
// signature check: the two read the same held file, each through its own
// handle, and a package is tens of MiB.
class Md5Pass final : public CVelmorBasedThread {
 public:
  using Reader = std::string (*)(HANDLE, Md5Stream*, int64_t);
  // RUNNING (may be null) holds the file's first FROM bytes already.
  Md5Pass(Reader md5, HANDLE file, Md5Stream* running, int64_t from)
      : md5_(md5), file_(file), running_(running), from_(from) {
    if (GetThreadHandle()) Start();
  }
  ~Md5Pass() override { Join(); }

  int Run() override {
    try {
      digest_ = md5_(file_, running_, from_);
    } catch (...) {
      digest_.clear();
    }
    return 0;
  }

  // The digest, once the pass has ended; read here when no thread was made.
  std::string Finish() {
    if (!GetThreadHandle()) return md5_(file_, running_, from_);
    Join();
    return digest_;
  }

 private:
  Reader md5_;
  HANDLE file_;
  Md5Stream* running_;
  int64_t from_;
  std::string digest_;
};

// Sets the signature checks up on its own thread, so that the check of the
// finished download does not pay for it (about 0.2 s under Wine).
class CheckPreparation final : public CVelmorBasedThread {
 public:
  explicit CheckPreparation(void (*prepare)()) : prepare_(prepare) {
    if (GetThreadHandle()) Start();
  }
  ~CheckPreparation() override { Join(); }

  int Run() override {
    try {
      prepare_();
    } catch (...) {
    }
    return 0;
  }

 private:
  void (*prepare_)();
};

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
  checkPreparation_.reset();
  ReleaseFile();
  ReleaseVerified();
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
  // The check preparation cannot be stopped, only waited for.
  if (checkPreparation_ && checkPreparation_->GetThreadHandle()) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms || WaitForSingleObject(checkPreparation_->GetThreadHandle(), ms - elapsed) != WAIT_OBJECT_0) {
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
    if (!checkPreparation_ && context_.reader.prepareChecks) {
      checkPreparation_.reset(new CheckPreparation(context_.reader.prepareChecks));
    }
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
  if (!file_ || sealed_ || rangeIndex < 0 || static_cast<size_t>(rangeIndex) >= ranges_.size()) return false;
  if (file_->Seek(offset, 0) != offset) return false;
  const int written = file_->Write(data, count);
  HashWritten(data, count, written, offset);
  if (written < 1) return false;
  downloaded_ += count;
  ranges_[static_cast<size_t>(rangeIndex)]->next += count;
  return true;
}

void CDownloader::HashWritten(const char* data, int count, int written, int64_t offset) {
  if (!written_) return;
  if (offset < hashedEnd_) {
    // Bytes already hashed are written again: the whole file is read at the end.
    written_.reset();
  } else if (offset == hashedEnd_ && written == count && count > 0) {
    if (written_->Add(data, static_cast<uint32_t>(count))) {
      hashedEnd_ += count;
    } else {
      written_.reset();
    }
  }
  // Bytes further on are read from the file at the end.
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
    sealed_ = true;  // every byte is there: nothing is written any more
  }
  // A package that passed its checks takes its name; one that cannot (the
  // name is refused, or what then bears it is not this file) counts like one
  // that failed them. The download file stays open, writing denied to
  // everybody else, from its first byte through the checks, while it takes
  // its name (its handles share deleting for that) and until its record is
  // made, so the record may take the digest already read.
  if (VerifyPackage() && ReplacePackageFile(downloadPath_, filePath_, context_.attributes) &&
      IsSameFile(fileHandle_, filePath_)) {
    downloadPath_.clear();
    StopWorkers();
    ReportDownloadResult(*context_.logger, events::value::kDownloaded, DownloadSeconds());
    SaveCachedPackage();
    ReleaseVerified();
    {
      CXMutexGuard guard(lock_);
      ReleaseFile();
    }
    state_ = kDownloadReady;
  } else {
    verifiedMd5_.clear();
    ReleaseVerified();
    RestartDownload();
  }
  return state_;
}

bool CDownloader::AcceptCachedPackage(const std::wstring& path) {
  // A package is run later: one whose signature fails is never taken.
  if (!VerifyPackageSignature(path, context_.publishers, context_.reader).ok()) return false;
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

bool CDownloader::VerifyPackage() {
  if (filePath_.empty() || downloadPath_.empty() || fileHandle_ == INVALID_HANDLE_VALUE) return false;
  // The download's own handle (fileHandle_) denies writing to everybody else
  // from the file's creation on; these two read handles must share writing
  // with it. Two, so that the MD5 pass and the signature check run side by
  // side.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  ScopedHandle forDigest(CreateFileW(downloadPath_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!forDigest.valid()) return false;
  const HANDLE file = CreateFileW(downloadPath_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Read even without an announced MD5: the cache record needs the digest.
  std::string actual;
  VerifiedFile verified;
  {
    // The bytes hashed as they were written are not read again.
    Md5Pass pass(context_.reader.md5OfHeld, forDigest.get(), written_.get(), written_ ? hashedEnd_ : 0);
    verified = context_.reader.verifyHeld(file, downloadPath_, context_.publishers);
    actual = pass.Finish();
  }
  written_.reset();
  const std::string expected = PackageMd5();
  if (!expected.empty() && actual != expected) return false;
  if (!verified.ok()) return false;
  verified_ = std::move(verified);
  verifiedMd5_ = actual;
  return true;
}

void CDownloader::ReleaseVerified() { verified_.Close(); }

bool CDownloader::CreateDownloadFile() {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::unique_ptr<IVelmorStream> file(CreatePackageDownload(filePath_, context_.attributes, &downloadPath_, &handle));
  if (!file || !file->SetLength(totalLength_)) return false;
  file_ = file.release();
  downloadClockRunning_ = false;
  fileHandle_ = handle;
  sealed_ = false;
  hashedEnd_ = 0;
  written_.reset(new Md5Stream);
  if (!written_->ok()) written_.reset();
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
  if (md5.empty()) md5 = verifiedMd5_;
  if (md5.empty()) return;
  context_.settings->RecordHeldPackage(md5, filePath_, fileHandle_, verifiedMd5_, true);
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
  fileHandle_ = INVALID_HANDLE_VALUE;
  written_.reset();
}

}  // namespace ferncrest
