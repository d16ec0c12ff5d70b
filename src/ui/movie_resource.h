// CMovieResource: the animated picture of the progress page. Its thread asks
// the gateway for the display configuration, downloads the GIF named there
// and steps through its frames with the GIF's own delays, asking the host
// window to repaint (WM_MOVIE_FRAME) after each step. Until then, or when the
// animation cannot be had, the skin's fallback picture shows.
//
// The two fetches run on a thread of their own that owns everything it uses,
// so destroying the banner (when the page goes, at the latest at exit) never
// waits for a gateway that does not answer: the banner shuts the fetch's
// connection down and gives it a moment to end; a fetch still resolving or
// connecting is left to end on its own time-outs.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/image_resource.h"
#include "util/velmor_thread.h"
#include "util/xmutex.h"

namespace ferncrest {

class CMovieResource : public CImageResource, public CVelmorBasedThread {
 public:
  // The progress page's element id.
  static constexpr int32_t kProgressId = 3;
  // Receive and send time-out of each fetch, in milliseconds.
  static constexpr int kFetchTimeoutMs = 5000;

  // CONFIG_HOST empty: no fetch, the fallback stays. The thread starts at
  // once but fetches nothing before the first Draw.
  CMovieResource(HWND host, const std::string& configHost, uint16_t configPort, const std::string& configPath,
                 Gdiplus::Image* fallback, int32_t id, const StyleSet* styles, int fetchTimeoutMs = kFetchTimeoutMs);
  // Stops the frame loop at once and ends a fetch in progress; waits at most
  // half a second for a fetch whose connection it has shut down.
  ~CMovieResource() override;

  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;
  void DropDrawingCopies() override;

  // While paused the frames still advance but no repaint is asked for.
  void SetPaused(bool pause) { paused_ = pause; }

  // What the thread has loaded, read under the frame lock.
  bool HasAnimation();
  int32_t FrameIndex();
  int32_t FrameCount();
  std::vector<uint32_t> FrameDelays();
  RECT MovieRect();

  // Shared with the fetch thread, which may outlive the banner.
  struct Fetching;

 protected:
  int Run() override;

 private:
  void LoadAnimation(const std::string& bytes);
  void Animate();
  void UpdateMovieRect();

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> paused_{false};
  HANDLE stopEvent_;  // ends the wait for the fetch and a long frame delay at once on destruction
  CXMutex frameLock_;
  HWND hostWindow_;
  std::shared_ptr<Fetching> fetching_;  // what the fetch thread is given
  GUID frameDimension_ = {};
  std::vector<uint32_t> frameDelays_;  // hundredths of a second
  int32_t frameCount_ = 0;
  int32_t frameIndex_ = 0;
  RECT movieRect_ = {0, 0, 0, 0};
  Gdiplus::Image* fallbackImage_;
  ScaledPicture shownScaled_;  // the frame or the skin's picture at movieRect_'s size
  Gdiplus::Image* movieImage_ = nullptr;  // owned
};

}  // namespace ferncrest
