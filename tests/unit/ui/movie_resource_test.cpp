// The animated image against a scripted HTTP peer on loopback: the display
// answer, the GIF download, frame timing from the GIF's delays, pausing, and
// every failure leaving the fallback picture.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/http_test_server.h"
#include "support/test_support.h"
#include "test_window.h"
#include "ui/movie_resource.h"
#include "ui/ui_messages.h"
#include "ui_test_support.h"

namespace ferncrest::testing {
namespace {

constexpr const char* kPeer = "127.0.7.1";
// The suite runs in two prefixes at once: each run takes the first free port
// of a few.
constexpr int kFirstPort = 8071;
constexpr int kPortCount = 20;
int g_port = kFirstPort;

std::string Origin() { return "http://127.0.7.1:" + std::to_string(g_port); }
constexpr const char* kDisplayPath = "/applicationService/app/installerConfig?appId=56426726";

HttpReply Ok(const std::string& body) {
  return HttpReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body};
}

std::string Display(const std::string& gifUrl) {
  return R"({"code":"server.success","message":"success","data":{"ProductsShow":{"gif_url":")" + gifUrl + R"("}}})";
}

std::string Fixture(const wchar_t* name) { return ReadWholeFile(FixturePath(std::wstring(L"animation\\") + name)); }

// An answer that never comes: the request is taken, nothing is sent.
HttpReply Quiet() {
  HttpReply reply;
  reply.silent = true;
  return reply;
}

// A GIF download that stops after its header and the first bytes of the
// body, without the end of the stream.
HttpReply StalledBody(const std::string& gif) {
  HttpReply reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(gif.size()) +
                  "\r\nConnection: close\r\n\r\n" + gif.substr(0, 64)};
  reply.keepOpen = true;
  return reply;
}

// The request line of a recorded request.
std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

class MovieResource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartServer());
    window_ = std::make_unique<TestWindow>(600, 400);
    fallback_ = SolidPicture(120, 60, 0xFFFF0000);
  }
  void TearDown() override {
    movie_.reset();
    server_->Stop();
  }

  bool StartServer() {
    for (int i = 0; i < kPortCount; ++i) {
      g_port = kFirstPort + i;
      server_ = std::make_unique<HttpTestServer>(kPeer, g_port);
      if (server_->Start()) return true;
    }
    return false;
  }

  // A fresh server on the same port, for the next case of a test.
  void RestartServer() {
    server_->Stop();
    server_ = std::make_unique<HttpTestServer>(kPeer, g_port);
    ASSERT_TRUE(server_->Start());
  }

  CMovieResource& Make(const std::string& host = kPeer, int fetchTimeoutMs = CMovieResource::kFetchTimeoutMs) {
    movie_ = std::make_unique<CMovieResource>(window_->hwnd, host, static_cast<uint16_t>(g_port), kDisplayPath,
                                              fallback_.get(), CMovieResource::kProgressId, nullptr, fetchTimeoutMs);
    movie_->aspect = 2.0;
    movie_->SetRect(0, 0, 300, 100);
    return *movie_;
  }

  // Paints once, which lets the thread fetch.
  void FirstPaint() {
    PixelSurface surface(300, 100);
    movie_->Draw(surface.dc());
  }

  bool ThreadEnds(DWORD ms) { return WaitForSingleObject(movie_->GetThreadHandle(), ms) == WAIT_OBJECT_0; }

  // Removes the repaint requests queued for the window; how many there were.
  int TakeFrameMessages() {
    MSG msg;
    int n = 0;
    for (int i = 0; i < 100000 && PeekMessageW(&msg, window_->hwnd, WM_MOVIE_FRAME, WM_MOVIE_FRAME, PM_REMOVE); ++i) ++n;
    return n;
  }

  std::unique_ptr<HttpTestServer> server_;
  std::unique_ptr<TestWindow> window_;
  std::unique_ptr<Gdiplus::Bitmap> fallback_;
  std::unique_ptr<CMovieResource> movie_;
};

TEST_F(MovieResource, FetchesNothingBeforeTheFirstPaintThenLoadsTheAnimation) {
  const std::string gif = Fixture(L"install_banner.gif");
  ASSERT_FALSE(gif.empty());
  server_->Script({Ok(Display(Origin() + "//static/a/install_banner.gif?v=1")), Ok(gif)});
  CMovieResource& movie = Make();
  EXPECT_EQ(movie.type, kElementMovie);
  EXPECT_TRUE(server_->Requests(1, 300).empty()) << "fetched before the page was painted";
  FirstPaint();
  ASSERT_TRUE(PumpUntil([&] { return movie.HasAnimation(); }, 5000));
  EXPECT_EQ(movie.FrameCount(), 3);
  EXPECT_EQ(movie.FrameDelays(), (std::vector<uint32_t>{10, 20, 0}));
  const std::vector<std::string> requests = server_->Requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[0]), std::string("GET ") + kDisplayPath + " HTTP/1.1");
  EXPECT_EQ(RequestLine(requests[1]), "GET /static/a/install_banner.gif?v=1 HTTP/1.1");
}

TEST_F(MovieResource, StepsThroughTheFramesWithTheGifsDelays) {
  server_->Script({Ok(Display(Origin() + "/static/install_banner.gif")), Ok(Fixture(L"install_banner.gif"))});
  CMovieResource& movie = Make();
  FirstPaint();
  ASSERT_TRUE(PumpUntil([&] { return movie.HasAnimation(); }, 5000));
  // How long each frame index stays, sampled every few milliseconds over
  // several cycles of 300 ms.
  std::map<int, std::vector<DWORD>> runs;
  std::vector<int> order;
  int current = movie.FrameIndex();
  DWORD since = GetTickCount();
  const DWORD start = since;
  while (GetTickCount() - start < 1600) {
    Sleep(2);
    const int now = movie.FrameIndex();
    if (now == current) continue;
    const DWORD t = GetTickCount();
    if (!order.empty()) runs[current].push_back(t - since);  // the first run started before sampling
    order.push_back(now);
    current = now;
    since = t;
  }
  ASSERT_GE(runs[0].size(), 3u);
  ASSERT_GE(runs[1].size(), 3u);
  for (DWORD ms : runs[0]) EXPECT_NEAR(static_cast<double>(ms), 100, 45) << "frame 0";
  for (DWORD ms : runs[1]) EXPECT_NEAR(static_cast<double>(ms), 200, 45) << "frame 1";
  for (DWORD ms : runs[2]) EXPECT_LT(ms, 40u) << "frame 2 has no pause";
  for (size_t i = 1; i < order.size(); ++i) {
    const int before = order[i - 1], after = order[i];
    EXPECT_TRUE((before == 0 && after == 1) || (before == 1 && (after == 2 || after == 0)) || (before == 2 && after == 0))
        << before << " -> " << after;
  }
  EXPECT_GE(TakeFrameMessages(), 10);  // three repaints per 300 ms cycle
}

TEST_F(MovieResource, WhilePausedFramesAdvanceWithoutRepaints) {
  server_->Script({Ok(Display(Origin() + "/static/install_banner.gif")), Ok(Fixture(L"install_banner.gif"))});
  CMovieResource& movie = Make();
  FirstPaint();
  ASSERT_TRUE(PumpUntil([&] { return movie.HasAnimation(); }, 5000));
  movie.SetPaused(true);
  Sleep(30);
  TakeFrameMessages();
  std::vector<int> seen;
  for (int i = 0; i < 70; ++i) {
    Sleep(10);
    seen.push_back(movie.FrameIndex());
  }
  EXPECT_EQ(TakeFrameMessages(), 0);
  EXPECT_NE(std::count(seen.begin(), seen.end(), 0), 0);
  EXPECT_NE(std::count(seen.begin(), seen.end(), 1), 0);
  movie.SetPaused(false);
  Sleep(400);
  EXPECT_GE(TakeFrameMessages(), 2);
}

// Whether this GDI+ reports a frame delay for the GIF BYTES (Wine's does so
// only for animations of several frames).
bool HasFrameDelay(const std::string& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) return false;
  Gdiplus::Image image(stream, FALSE);
  stream->Release();
  return image.GetPropertyItemSize(PropertyTagFrameDelay) > 0;
}

TEST_F(MovieResource, ASingleFrameAsksForExactlyOneRepaint) {
  if (!HasFrameDelay(Fixture(L"single_frame.gif"))) {
    GTEST_SKIP() << "this GDI+ gives a single-frame GIF no frame delay, so it is not used (as a PNG is not)";
  }
  server_->Script({Ok(Display(Origin() + "/static/single_frame.gif")), Ok(Fixture(L"single_frame.gif"))});
  CMovieResource& movie = Make();
  FirstPaint();
  ASSERT_TRUE(ThreadEnds(5000));
  EXPECT_TRUE(movie.HasAnimation());
  EXPECT_EQ(movie.FrameCount(), 1);
  EXPECT_EQ(movie.FrameIndex(), 0);
  EXPECT_EQ(TakeFrameMessages(), 1);
}

TEST_F(MovieResource, EveryFailureOfTheChainKeepsTheFallback) {
  const std::string png = Fixture(L"still.png");
  ASSERT_FALSE(png.empty());
  struct Case {
    const char* what;
    std::vector<HttpReply> replies;
    size_t connections;
  };
  const Case cases[] = {
      {"a PNG has no frame delays", {Ok(Display(Origin() + "/still.png")), Ok(png)}, 2},
      {"a GIF that is not one", {Ok(Display(Origin() + "/x.gif")), Ok("GIF89a but not really")}, 2},
      {"an empty GIF body", {Ok(Display(Origin() + "/x.gif")), Ok("")}, 2},
      {"the GIF is missing", {Ok(Display(Origin() + "/x.gif")), HttpReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}, 2},
      {"an address of scheme and host only", {Ok(Display(Origin() + "/"))}, 1},
      {"another answer code", {Ok(R"({"code":"server.error","data":{"ProductsShow":{"gif_url":"http://127.0.7.1/a.gif"}}})")}, 1},
      {"no ProductsShow", {Ok(R"({"code":"server.success","data":{}})")}, 1},
      {"no gif_url", {Ok(R"({"code":"server.success","data":{"ProductsShow":{}}})")}, 1},
      {"not JSON", {Ok("<html>")}, 1},
      {"an empty answer", {Ok("")}, 1},
      {"a failed request", {HttpReply{"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"}}, 1},
  };
  for (const Case& c : cases) {
    RestartServer();  // the port the cases name
    server_->Script(c.replies);
    CMovieResource& movie = Make();
    FirstPaint();
    EXPECT_TRUE(ThreadEnds(5000)) << c.what;
    EXPECT_FALSE(movie.HasAnimation()) << c.what;
    EXPECT_EQ(TakeFrameMessages(), 0) << c.what;
    EXPECT_EQ(server_->Requests(c.connections + 1, 200).size(), c.connections) << c.what;
    PixelSurface surface(300, 100);
    movie.Draw(surface.dc());
    EXPECT_EQ(surface.At(150, 50), 0xFFFF0000u) << c.what;
    movie_.reset();
  }
}

TEST_F(MovieResource, WithoutAConfigurationHostNothingIsFetched) {
  CMovieResource& movie = Make("");
  FirstPaint();
  EXPECT_TRUE(ThreadEnds(2000));
  EXPECT_FALSE(movie.HasAnimation());
  EXPECT_TRUE(server_->Requests(1, 200).empty());
}

TEST_F(MovieResource, DrawsTheFallbackThenTheCurrentFrameInsideItsAspectRectangle) {
  server_->Script({Ok(Display(Origin() + "/static/install_banner.gif")), Ok(Fixture(L"install_banner.gif"))});
  CMovieResource& movie = Make();
  EXPECT_EQ(movie.rect.left, 50);  // aspect 2.0 in 300 x 100
  EXPECT_EQ(movie.rect.right, 250);
  const RECT expected = {50, 0, 250, 100};
  RECT placed = movie.MovieRect();
  EXPECT_TRUE(EqualRect(&placed, &expected));
  PixelSurface before(300, 100);
  movie.Draw(before.dc());
  EXPECT_EQ(before.At(150, 50), 0xFFFF0000u);
  EXPECT_EQ(before.At(20, 50), 0u);

  ASSERT_TRUE(PumpUntil([&] { return movie.HasAnimation(); }, 5000));
  movie.SetPaused(true);
  // Frame 0 shows a blue bar at the left, frame 1 a red one in the middle.
  ASSERT_TRUE(PumpUntil([&] { return movie.FrameIndex() == 1; }, 2000));
  PixelSurface frame(300, 100);
  movie.Draw(frame.dc());
  EXPECT_EQ(frame.At(150, 50), 0xFFFF4D4Fu);
  EXPECT_EQ(frame.At(60, 50), 0xFFF9F9F9u);
  // The next frame drawn is that frame, not the one drawn before it.
  ASSERT_TRUE(PumpUntil([&] { return movie.FrameIndex() == 0; }, 2000));
  PixelSurface next(300, 100);
  movie.Draw(next.dc());
  EXPECT_EQ(next.At(60, 50), 0xFF4197FFu);
  EXPECT_EQ(next.At(150, 50), 0xFFF9F9F9u);
}

TEST_F(MovieResource, DestructionIsPromptWhileWaitingAndWhileAnimating) {
  Make();
  DWORD start = GetTickCount();
  movie_.reset();
  EXPECT_LT(GetTickCount() - start, 500u) << "waiting for the first paint";

  server_->Script({Ok(Display(Origin() + "/static/install_banner.gif")), Ok(Fixture(L"install_banner.gif"))});
  CMovieResource& movie = Make();
  FirstPaint();
  ASSERT_TRUE(PumpUntil([&] { return movie.HasAnimation(); }, 5000));
  start = GetTickCount();
  movie_.reset();
  EXPECT_LT(GetTickCount() - start, 500u) << "animating";
}

// A peer that takes the fetch's request and then says nothing more: destroying
// the banner is prompt and closes the fetch's connection.
TEST_F(MovieResource, DestructionEndsAFetchWhoseAnswerNeverComes) {
  server_->Script(Quiet());
  Make();
  FirstPaint();
  ASSERT_TRUE(server_->RequestsArrived(1));
  Sleep(100);  // the fetch now waits for the answer's header
  ASSERT_FALSE(ThreadEnds(0));
  const DWORD start = GetTickCount();
  movie_.reset();
  const DWORD took = GetTickCount() - start;
  RecordProperty("destroy_ms", static_cast<int>(took));
  EXPECT_LT(took, 2000u);
  // The fetch has closed its connection rather than leaving it to a time-out.
  EXPECT_EQ(server_->Requests(1, 1000).size(), 1u);
}

TEST_F(MovieResource, DestructionEndsAGifDownloadWhoseBodyStalls) {
  const std::string gif = Fixture(L"install_banner.gif");
  ASSERT_GT(gif.size(), 64u);
  server_->Script({Ok(Display(Origin() + "/static/install_banner.gif")), StalledBody(gif)});
  Make();
  FirstPaint();
  ASSERT_TRUE(server_->RequestsArrived(2));
  Sleep(100);  // the download now waits for the rest of the body
  ASSERT_FALSE(ThreadEnds(0));
  const DWORD start = GetTickCount();
  movie_.reset();
  const DWORD took = GetTickCount() - start;
  RecordProperty("destroy_ms", static_cast<int>(took));
  EXPECT_LT(took, 2000u);
  EXPECT_EQ(server_->Requests(2, 1000).size(), 2u);
}

TEST_F(MovieResource, AFetchWithoutAnAnswerEndsOnItsTimeOut) {
  const std::string gif = Fixture(L"install_banner.gif");
  ASSERT_GT(gif.size(), 64u);
  struct Case {
    const char* what;
    std::vector<HttpReply> replies;
    size_t connections;
  };
  const Case cases[] = {
      {"the display answer never comes", {Quiet()}, 1},
      {"the GIF's body stalls", {Ok(Display(Origin() + "/static/install_banner.gif")), StalledBody(gif)}, 2},
  };
  for (const Case& c : cases) {
    RestartServer();
    server_->Script(c.replies);
    // The peer itself would give up after 5 s.
    CMovieResource& movie = Make(kPeer, 300);
    FirstPaint();
    ASSERT_TRUE(server_->RequestsArrived(c.connections)) << c.what;
    const DWORD start = GetTickCount();
    EXPECT_TRUE(ThreadEnds(3000)) << c.what;
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 150u) << c.what << ": ended before its time-out";
    EXPECT_FALSE(movie.HasAnimation()) << c.what;
    EXPECT_EQ(server_->Requests(c.connections, 1000).size(), c.connections) << c.what;
    movie_.reset();
  }
}

}  // namespace
}  // namespace ferncrest::testing
