#include "ui/movie_resource.h"

#include <objidl.h>
#include <gdiplus.h>
#include <json/json.h>

#include <process.h>

#include <memory>

#include "net/core/http_message.h"
#include "net/core/url_parts.h"
#include "net/tcp_http.h"
#include "ui/drawing_routines.h"
#include "ui/ui_messages.h"

namespace ferncrest {

namespace {

// A GIF whose frames all say 0 would otherwise be stepped as fast as the CPU
// allows; browsers show such frames for 100 ms, and so do we.
constexpr uint32_t kZeroCycleDelay = 10;

// How long the destructor waits for a fetch whose connection it has shut
// down: a receive or send woken that way ends within milliseconds.
constexpr DWORD kFetchStopWaitMs = 500;

}  // namespace

// Everything the two fetches need, owned by whoever finishes last: the banner
// or its fetch thread.
struct CMovieResource::Fetching {
  Fetching(const std::string& configHost, uint16_t configPort, const std::string& configPath, int timeout)
      : host(configHost),
        port(configPort),
        path(configPath),
        timeoutMs(timeout),
        done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Fetching() {
    if (done) CloseHandle(done);
  }
  Fetching(const Fetching&) = delete;
  Fetching& operator=(const Fetching&) = delete;

  // Tells the fetch to stop and shuts down the connection of its request in
  // progress, which wakes a receive or send waiting on it. The fetch thread
  // closes the socket itself. Whether there was such a connection.
  bool Cancel() {
    cancelled = true;
    CXMutexGuard guard(lock);
    if (active == INVALID_SOCKET) return false;
    shutdown(active, SD_BOTH);
    return true;
  }

  const std::string host;
  const uint16_t port;
  const std::string path;
  const int timeoutMs;
  std::atomic<bool> cancelled{false};
  HANDLE done;      // manual reset; set when the fetch thread is done with the network
  std::string gif;  // the GIF's bytes, empty for none; written before done is set
  CXMutex lock;     // guards active
  SOCKET active = INVALID_SOCKET;
};

namespace {

// Makes SOCKET the one a cancellation shuts down, for the scope. A fetch
// cancelled before it got here stops here.
class ActiveConnection {
 public:
  ActiveConnection(CMovieResource::Fetching& fetching, SOCKET socket) : fetching_(fetching) {
    CXMutexGuard guard(fetching_.lock);
    if (fetching_.cancelled) throw "cancelled";
    fetching_.active = socket;
  }
  ~ActiveConnection() {
    CXMutexGuard guard(fetching_.lock);
    fetching_.active = INVALID_SOCKET;
  }
  ActiveConnection(const ActiveConnection&) = delete;
  ActiveConnection& operator=(const ActiveConnection&) = delete;

 private:
  CMovieResource::Fetching& fetching_;
};

// CTCPHttp::GetBody's exchange in its steps, with the connection handed to
// the cancellation between the connect and the request: the socket is known
// then and stays open until the client is gone.
std::string FetchBody(CMovieResource::Fetching& fetching, const std::string& host, uint16_t port,
                      const std::string& path) {
  if (fetching.cancelled) throw "cancelled";
  CTCPHttp http(host, port);
  if (fetching.cancelled) throw "cancelled";  // no connect after a stop during the look-up
  http.SetRecvTimeout(fetching.timeoutMs);
  http.SetSendTimeout(fetching.timeoutMs);
  http.Connect();
  ActiveConnection active(fetching, http.Socket());
  http.SendAll(BuildGetRequest(host, path));
  const HttpResponseHeader header = http.ReadHeader();
  if (header.status != "200") return std::string();
  return http.ReadBody(header, kAnimationBodyLimit);
}

// The animation address of a display-configuration answer; empty when the
// answer does not name one.
std::string AnimationAddress(const std::string& body) {
  if (body.empty()) return std::string();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors)) return std::string();
  if (!root.isObject()) return std::string();
  const Json::Value& code = root["code"];
  if (!code.isString() || code.asString() != "server.success") return std::string();
  const Json::Value& data = root["data"];
  if (!data.isObject() || !data.isMember("ProductsShow")) return std::string();
  const Json::Value& show = data["ProductsShow"];
  if (!show.isObject() || !show.isMember("gif_url") || !show["gif_url"].isString()) return std::string();
  return show["gif_url"].asString();
}

// The fetch thread: the display configuration, then the GIF it names.
unsigned __stdcall FetchEntry(void* argument) {
  std::unique_ptr<std::shared_ptr<CMovieResource::Fetching>> owner(
      static_cast<std::shared_ptr<CMovieResource::Fetching>*>(argument));
  CMovieResource::Fetching& fetching = **owner;
  try {
    const std::string address = AnimationAddress(FetchBody(fetching, fetching.host, fetching.port, fetching.path));
    if (!address.empty()) {
      const UrlParts parts = ParseUrl(address);
      fetching.gif = FetchBody(fetching, parts.host, static_cast<uint16_t>(parts.port), parts.path);
    }
  } catch (...) {
    // Every failure of the chain leaves the fallback picture; nothing is reported.
  }
  SetEvent(fetching.done);
  return 0;
}

}  // namespace

CMovieResource::CMovieResource(HWND host, const std::string& configHost, uint16_t configPort,
                               const std::string& configPath, Gdiplus::Image* fallback, int32_t id,
                               const StyleSet* styleSet, int fetchTimeoutMs)
    : CImageResource(id, styleSet, kElementMovie),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      hostWindow_(host),
      fetching_(std::make_shared<Fetching>(configHost, configPort, configPath, fetchTimeoutMs)),
      fallbackImage_(fallback) {
  UpdateMovieRect();
  Start();
}

CMovieResource::~CMovieResource() {
  stopRequested_ = true;
  if (stopEvent_) SetEvent(stopEvent_);
  const bool woken = fetching_->Cancel();
  // Run leaves its wait for the fetch and the frame loop at once.
  Join();
  // A woken fetch ends at once, before the process tears down what it uses;
  // one still resolving or connecting is left to end on its own.
  if (woken) WaitForSingleObject(fetching_->done, kFetchStopWaitMs);
  delete movieImage_;
  if (stopEvent_) CloseHandle(stopEvent_);
}

int CMovieResource::Run() {
  // Nothing is fetched before the page has been painted once.
  for (;;) {
    if (started_ || stopRequested_) break;
    if (stopEvent_) {
      WaitForSingleObject(stopEvent_, 10);
    } else {
      Sleep(10);
    }
  }
  if (stopRequested_) return 0;
  if (fetching_->host.empty() || !fetching_->done || !stopEvent_) return 0;

  auto* argument = new std::shared_ptr<Fetching>(fetching_);
  const uintptr_t helper = _beginthreadex(nullptr, 0, &FetchEntry, argument, 0, nullptr);
  if (!helper) {
    delete argument;
    return 0;
  }
  CloseHandle(reinterpret_cast<HANDLE>(helper));
  const HANDLE handles[2] = {fetching_->done, stopEvent_};
  // Stopped: the fetch finishes alone.
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 || stopRequested_) return 0;
  {
    // The picture keeps its own copy of the bytes: these go before the
    // animation runs.
    const std::string gif = std::move(fetching_->gif);
    if (gif.empty()) return 0;
    try {
      LoadAnimation(gif);
    } catch (...) {
      return 0;
    }
  }
  Animate();
  return 0;
}

void CMovieResource::LoadAnimation(const std::string& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return;
  }
  memcpy(target, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
    GlobalFree(memory);
    return;
  }
  // The picture keeps its own reference to the stream.
  auto picture = std::make_unique<Gdiplus::Image>(stream, FALSE);
  stream->Release();
  if (picture->GetLastStatus() != Gdiplus::Ok) return;

  const UINT dimensions = picture->GetFrameDimensionsCount();
  if (dimensions == 0) return;
  std::vector<GUID> ids(dimensions);
  if (picture->GetFrameDimensionsList(ids.data(), dimensions) != Gdiplus::Ok) return;
  const UINT frames = picture->GetFrameCount(&ids[0]);
  if (frames == 0 || frames > 0x7FFFFFFF) return;
  const UINT itemSize = picture->GetPropertyItemSize(PropertyTagFrameDelay);
  if (itemSize < sizeof(Gdiplus::PropertyItem)) return;
  std::vector<uint8_t> itemBytes(itemSize);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(itemBytes.data());
  if (picture->GetPropertyItem(PropertyTagFrameDelay, itemSize, item) != Gdiplus::Ok || !item->value) return;
  // A property shorter than one delay per frame counts as missing.
  if (item->length / sizeof(uint32_t) < frames) return;
  std::vector<uint32_t> delays(frames);
  memcpy(delays.data(), item->value, frames * sizeof(uint32_t));

  CXMutexGuard guard(frameLock_);
  frameDimension_ = ids[0];
  frameDelays_ = std::move(delays);
  frameCount_ = static_cast<int32_t>(frames);
  frameIndex_ = 0;
  shownScaled_.Clear();
  delete movieImage_;
  movieImage_ = picture.release();
  UpdateMovieRect();
}

void CMovieResource::Animate() {
  int32_t count;
  bool allZero = true;
  {
    CXMutexGuard guard(frameLock_);
    count = frameCount_;
    for (uint32_t delay : frameDelays_) allZero = allZero && delay == 0;
  }
  if (count == 1) {
    {
      CXMutexGuard guard(frameLock_);
      frameIndex_ = 0;
    }
    PostMessageW(hostWindow_, WM_MOVIE_FRAME, 0, 0);
    return;
  }
  if (count < 2) return;
  while (!stopRequested_) {
    uint32_t delay;
    {
      CXMutexGuard guard(frameLock_);
      delay = allZero ? kZeroCycleDelay : frameDelays_[frameIndex_];
    }
    const DWORD ms = delay > 0xFFFFFFFFu / 10 ? 0xFFFFFFFEu : delay * 10;
    if (stopEvent_) {
      if (WaitForSingleObject(stopEvent_, ms) == WAIT_OBJECT_0) break;
    } else {
      Sleep(ms);
    }
    CXMutexGuard guard(frameLock_);
    frameIndex_ = frameIndex_ + 1 < frameCount_ ? frameIndex_ + 1 : 0;
    if (!paused_) PostMessageW(hostWindow_, WM_MOVIE_FRAME, 0, 0);
  }
}

void CMovieResource::UpdateMovieRect() {
  Gdiplus::Image* shown = movieImage_ ? movieImage_ : fallbackImage_;
  if (shown) movieRect_ = FitPictureRect(rect, shown);
}

bool CMovieResource::SetRect(int left, int top, int right, int bottom) {
  CXMutexGuard guard(frameLock_);
  PlaceRect(left, top, right, bottom);
  UpdateMovieRect();
  return true;
}

void CMovieResource::DropDrawingCopies() {
  CXMutexGuard guard(frameLock_);
  CImageResource::DropDrawingCopies();
  shownScaled_.Clear();
}

bool CMovieResource::Draw(HDC dc) {
  if (!started_) started_ = true;
  CXMutexGuard guard(frameLock_);
  if (!visible) return true;
  auto g = ElementGraphics(dc);
  DrawImageElement(*g);
  if (movieImage_) {
    // Each frame is resampled once when it becomes the active one; the
    // paints in between (the progress page repaints often) copy it.
    movieImage_->SelectActiveFrame(&frameDimension_, static_cast<UINT>(frameIndex_));
    DrawPicture(*g, movieImage_, movieRect_, shownScaled_, frameIndex_);
  } else if (fallbackImage_) {
    DrawPicture(*g, fallbackImage_, movieRect_, shownScaled_);
  }
  return true;
}

bool CMovieResource::HasAnimation() {
  CXMutexGuard guard(frameLock_);
  return movieImage_ != nullptr;
}

int32_t CMovieResource::FrameIndex() {
  CXMutexGuard guard(frameLock_);
  return frameIndex_;
}

int32_t CMovieResource::FrameCount() {
  CXMutexGuard guard(frameLock_);
  return frameCount_;
}

std::vector<uint32_t> CMovieResource::FrameDelays() {
  CXMutexGuard guard(frameLock_);
  return frameDelays_;
}

RECT CMovieResource::MovieRect() {
  CXMutexGuard guard(frameLock_);
  return movieRect_;
}

}  // namespace ferncrest
