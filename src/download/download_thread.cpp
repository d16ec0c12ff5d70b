#include "download/download_thread.h"

#include <algorithm>
#include <cstring>

#include "download/core/head_answer.h"
#include "download/core/range_request.h"
#include "download/core/range_response.h"
#include "download/download_events.h"
#include "platform/event_catalogue.h"

namespace ferncrest {
namespace {

namespace err = events::download_error;

const char kCancelledText[] = "User cancel thread";

}  // namespace

CDownloadThread::CDownloadThread(const std::string& url, int timeoutMs, int maxAttempts, int64_t start,
                                 int64_t end, IRangeWriter* writer, int rangeIndex, ILoggerServer& logger,
                                 HANDLE abort)
    : maxAttempts_(maxAttempts),
      position_(start),
      end_(end),
      start_(start),
      writer_(writer),
      rangeIndex_(rangeIndex),
      logger_(logger) {
  const UrlParts parts = ParseDownloadUrl(url, logger_);
  urlHost_ = parts.host;
  path_ = parts.path;
  SetCancelEvent(abort);
  ResolveWithFallback(parts.host, static_cast<uint16_t>(parts.port));
  SetRecvTimeout(timeoutMs);
  SetSendTimeout(timeoutMs);
  buffer_.reset(new char[kWorkerBufferBytes]);
  cancelEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!cancelEvent_ || !GetThreadHandle()) {
    if (cancelEvent_) CloseHandle(cancelEvent_);
    throw "create thread failed";
  }
  // From here on the worker's own cancellation ends its waits.
  SetCancelEvent(cancelEvent_);
  Start();
}

CDownloadThread::~CDownloadThread() {
  RequestStop();
  Join();
  CloseSocket();
  CloseHandle(cancelEvent_);
}

void CDownloadThread::RequestStop() {
  state_ = kCancelled;
  SetEvent(cancelEvent_);
}

void CDownloadThread::ThrowIfCancelled() const {
  // The text, not the state of the same name.
  if (state_ == kCancelled) throw kCancelledText;
}

void CDownloadThread::Pause(DWORD ms) const { WaitForSingleObject(cancelEvent_, ms); }

int CDownloadThread::Run() {
  try {
    Pause(10);
    int connectFailures = 0;
    for (int attempt = 0; attempt < maxAttempts_;) {
      ThrowIfCancelled();
      try {
        Connect();
        connectFailures = 0;
      } catch (...) {
        if (++connectFailures <= kMaxConnectFailures) {
          Pause(10);
          ++attempt;
          continue;
        }
        ThrowIfCancelled();
        ReportDownloadError(logger_, err::kWorkerThread, err::kConnection);
        throw;
      }
      if (SendRangeRequest() && ReceiveRange()) state_ = kComplete;
      CloseSocket();
      if (state_ == kComplete) break;
      Pause(kAttemptPauseMs);
      ++attempt;
    }
    if (state_ == kComplete) return 0;
    // A cancel in the last pause ends the loop as well: it is no failure.
    ThrowIfCancelled();
    ReportDownloadError(logger_, err::kWorkerThread, err::kTooManyRetries);
  } catch (...) {
  }
  CloseSocket();
  LONG running = kRunning;
  state_.compare_exchange_strong(running, kFailed);
  return -1;
}

bool CDownloadThread::SendRangeRequest() {
  const std::string request = BuildRangeRequest(urlHost_, path_, position_, end_);
  size_t sent = 0;
  while (sent < request.size()) {
    ThrowIfCancelled();
    const int piece = static_cast<int>(std::min<size_t>(kRequestPieceBytes, request.size() - sent));
    const int result = send(Socket(), request.data() + sent, piece, 0);
    if (result <= 0) return false;
    sent += static_cast<size_t>(result);
  }
  return true;
}

bool CDownloadThread::ReceiveRange() {
  buffered_ = 0;
  RangeResponseHead head;
  bool headerPending = true;
  for (;;) {
    ThrowIfCancelled();
    char* into = buffer_.get() + buffered_;
    const int room = std::min(kWorkerReceiveBytes, kWorkerBufferBytes - buffered_);
    const int result = recv(Socket(), into, room, 0);
    if (result <= 0) {
      if (!headerPending) FlushBuffer();
      return false;
    }

    int body = result;
    if (headerPending) {
      // Header bytes never stay in the buffer, so BUFFERED is 0 here.
      switch (head.Feed(into, static_cast<size_t>(result))) {
        case RangeResponseHead::Step::kPending:
          continue;
        case RangeResponseHead::Step::kRedirect:
          FollowRedirect(head.Locations());
          return false;
        case RangeResponseHead::Step::kTooLong:
          return false;
        case RangeResponseHead::Step::kBody:
          break;
      }
      headerPending = false;
      const int offset = static_cast<int>(head.BodyOffset());
      body = result - offset;
      memmove(into, into + offset, static_cast<size_t>(body));
    }

    // Bytes past the range belong to the next range's worker: they are
    // never written.
    const int64_t left = end_ + 1 - position_;
    if (body > left) body = static_cast<int>(left);
    buffered_ += body;
    position_ += body;

    if (buffered_ >= kWorkerBufferBytes || position_ > end_) FlushBuffer();
    if (position_ > end_) return true;
  }
}

void CDownloadThread::FollowRedirect(const std::vector<std::string>& locations) {
  for (const std::string& value : locations) {
    const UrlParts parts = ParseDownloadUrl(AbsoluteLocation(value, urlHost_, port_), logger_);
    urlHost_ = parts.host;
    path_ = parts.path;
    Resolve(parts.host, static_cast<uint16_t>(parts.port));
  }
}

void CDownloadThread::FlushBuffer() {
  if (buffered_ < 1) return;
  if (!writer_ || !writer_->WriteAt(buffered_, rangeIndex_, buffer_.get(), start_ + written_)) {
    ReportDownloadError(logger_, err::kWorkerThread, err::kFileWrite);
    throw " write file failed";
  }
  written_ += buffered_;
  buffered_ = 0;
}

}  // namespace ferncrest
