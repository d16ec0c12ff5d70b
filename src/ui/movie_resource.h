// CMovieResource: the animated picture of the progress page. Its thread asks
// the gateway for the display configuration, downloads the GIF named there
// and steps through its frames with the GIF's own delays, asking the host
// window to repaint (WM_MOVIE_FRAME) after each step. Until then, or when the
// animation cannot be had, the skin's fallback picture shows.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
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

  // CONFIG_HOST empty: no fetch, the fallback stays. The thread starts at
  // once but fetches nothing before the first Draw.
  CMovieResource(HWND host, const std::string& configHost, uint16_t configPort, const std::string& configPath,
                 Gdiplus::Image* fallback, int32_t id, const StyleSet* styles);
  ~CMovieResource() override;

  bool Draw(HDC dc) override;
  bool SetRect(int left, int top, int right, int bottom) override;

  // While paused the frames still advance but no repaint is asked for.
  void SetPaused(bool pause) { paused_ = pause; }

  // What the thread has loaded, read under the frame lock.
  bool HasAnimation();
  int32_t FrameIndex();
  int32_t FrameCount();
  std::vector<uint32_t> FrameDelays();
  RECT MovieRect();

 protected:
  int Run() override;

 private:
  std::string Fetch(const std::string& host, uint16_t port, const std::string& path);
  // The animation address of a display-configuration answer; empty when the
  // answer does not name one.
  static std::string AnimationAddress(const std::string& body);
  void LoadAnimation(const std::string& bytes);
  void Animate();
  void UpdateMovieRect();

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> paused_{false};
  HANDLE stopEvent_;  // lets a long frame delay end at once on destruction
  CXMutex frameLock_;
  HWND hostWindow_;
  std::string configHost_;
  uint16_t configPort_;
  std::string configPath_;
  GUID frameDimension_ = {};
  std::vector<uint32_t> frameDelays_;  // hundredths of a second
  int32_t frameCount_ = 0;
  int32_t frameIndex_ = 0;
  RECT movieRect_ = {0, 0, 0, 0};
  Gdiplus::Image* fallbackImage_;
  Gdiplus::Image* movieImage_ = nullptr;  // owned
};

}  // namespace ferncrest
