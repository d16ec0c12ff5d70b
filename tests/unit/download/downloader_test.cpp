#include "download/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "download/install_settings.h"
#include "net/network_settings.h"
#include "support/counting_package_reader.h"
#include "support/recording_logger.h"
#include "support/pretended_reparse_points.h"
#include "service/app_info.h"
#include "service/pkg_info.h"
#include "support/full_backlog_listener.h"
#include "support/loopback_tcp_server.h"
#include "support/http_test_server.h"
#include "support/test_support.h"
#include "util/md5.h"
#include "util/text.h"

namespace ferncrest {
namespace {

using testing::HttpReply;
using testing::HttpTestServer;
using testing::RecordingLogger;
using testing::FilesIn;
using testing::ScratchDir;

class FakePackage : public IPkgInfo {
 public:
  FetchStatus GetStatus() override { return kFetchReady; }
  int64_t GetPackageSize() override { return size; }
  int64_t GetInstallationSize() override { return 0; }
  const char* GetVersionCode() override { return version.empty() ? nullptr : version.c_str(); }
  unsigned GetUrlCount() override { return static_cast<unsigned>(urls.size()); }
  const char* GetUrl(unsigned index) override { return index < urls.size() ? urls[index].c_str() : nullptr; }
  const char* GetMd5() override { return md5.c_str(); }
  void Clear() override {}
  std::string version = "2.1.0.8";
  std::vector<std::string> urls{"http://127.0.0.64/pkg.exe"};
  std::string md5;
  int64_t size = kDefaultPackageSize;
};

class FakeAppInfo : public IAppInfo {
 public:
  bool Refresh() override { return true; }
  const std::wstring& GetInstalledExePath() override { return installedPath; }
  const std::wstring& GetInstalledVersion() override { return installedVersion; }
  std::wstring GetProductVersion(const std::wstring& path) override {
    if (!path.empty() && failOnPackage) throw std::bad_alloc();
    return path.empty() ? ownVersion : packageVersion;
  }
  bool failOnPackage = false;
  std::wstring installedPath, installedVersion;
  std::wstring ownVersion = L"1.0.0.0";
  std::wstring packageVersion = L"2.1.0.8";  // of any other file
};

std::string HeadAnswer(int64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
         "\r\nContent-Disposition: attachment; filename=\"pkg.exe\"\r\n\r\n";
}

// A range answer that breaks off at once: the workers keep retrying.
const HttpReply kBrokenRange{"HTTP/1.1 206 Partial Content\r\n\r\n"};

// Serves one file as a download server does: HEAD with its length, GET with
// the bytes its Range names. A GET can be answered late, and its body cut
// short (the connection then closes).
class RangeFileServer {
 public:
  RangeFileServer() { InitializeCriticalSection(&lock_); }
  ~RangeFileServer() {
    server_.Stop();
    DeleteCriticalSection(&lock_);
  }
  bool Start(const char* address, const std::string& bytes) {
    bytes_ = bytes;
    return server_.Start(address, 0, [this](SOCKET client, HANDLE stop) { Serve(client, stop); });
  }
  std::string Url(const std::string& path) const {
    return "http://" + server_.address() + ":" + std::to_string(server_.port()) + path;
  }
  void AnswerAfter(DWORD ms) { delayMs_ = ms; }
  void CutBodiesAt(size_t bytes) { cutAt_ = bytes; }  // 0: whole bodies
  // The "Range:" line of every GET so far, in order of arrival.
  std::vector<std::string> RangesAsked() {
    EnterCriticalSection(&lock_);
    std::vector<std::string> asked = asked_;
    LeaveCriticalSection(&lock_);
    return asked;
  }
  // Waits (at most 10 s) until COUNT GETs have arrived.
  bool WaitForGets(size_t count) {
    for (int i = 0; i < 400 && RangesAsked().size() < count; ++i) Sleep(25);
    return RangesAsked().size() >= count;
  }

 private:
  void Serve(SOCKET client, HANDLE stop) {
    const std::string head = testing::ReadRequestHead(client);
    if (head.empty()) return;
    if (head.compare(0, 5, "HEAD ") == 0) {
      testing::SendAllBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes_.size()) +
                                        "\r\nContent-Disposition: attachment; filename=\"pkg.exe\"\r\n\r\n");
      return;
    }
    {
      const size_t at = head.find("Range:");
      EnterCriticalSection(&lock_);
      asked_.push_back(at == std::string::npos ? std::string() : head.substr(at, head.find("\r\n", at) - at));
      LeaveCriticalSection(&lock_);
    }
    if (delayMs_ > 0) WaitForSingleObject(stop, delayMs_);
    long long first = 0, last = 0;
    const size_t range = head.find("Range:bytes=");
    if (range == std::string::npos ||
        std::sscanf(head.c_str() + range, "Range:bytes=%lld-%lld", &first, &last) != 2 || first < 0 ||
        last < first || last >= static_cast<long long>(bytes_.size())) {
      testing::SendAllBytes(client, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const std::string body = bytes_.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
    const size_t cut = cutAt_;
    testing::SendAllBytes(client, "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + (cut > 0 ? body.substr(0, cut) : body));
  }

  std::string bytes_;
  std::atomic<DWORD> delayMs_{0};
  std::atomic<size_t> cutAt_{0};
  CRITICAL_SECTION lock_;
  std::vector<std::string> asked_;
  testing::LoopbackTcpServer server_;  // last: stopped before the rest goes
};

// Polls until the download is no longer running (at most 30 s).
DownloadState PollToTheEnd(IDownloader& downloader) {
  DownloadState state = kDownloadRunning;
  for (int i = 0; i < 1200 && (state = downloader.PollState()) == kDownloadRunning; ++i) Sleep(25);
  return state;
}

class DownloaderTest : public ::testing::Test {
 protected:
  DownloaderTest() : settings(scratch / L"config.ini") {
    context.package = &package;
    context.appInfo = &appInfo;
    context.settings = &settings;
    context.logger = &logger;
    context.packageFolder = scratch.path() + L"\\FERNCREST\\";
    context.programPath = L"C:\\Downloads\\ferncrest_web.exe";
    context.defaultUrl = "http://127.0.0.64/default.exe";
    context.publishers = PublisherPolicy::FromSettings();
  }

  // Starts a download and polls until the query has ended.
  CDownloader* StartAndWaitForTheQuery() {
    auto* downloader = static_cast<CDownloader*>(CreateDownloader(context));
    EXPECT_TRUE(downloader->StartDownload());
    // The query makes the ranges first and their workers next: both are
    // waited for, without a poll in between that could end a worker early.
    for (int i = 0; i < 400; ++i) {
      if (!downloader->Ranges().empty()) {
        bool made = true;
        for (const auto& range : downloader->Ranges()) made = made && (!range->HasBytesLeft() || range->worker);
        if (made) break;
      } else if (downloader->PollState() != kDownloadRunning) {
        break;
      }
      Sleep(25);
    }
    return downloader;
  }

  RecordingLogger logger;
  NetworkSettingsScope network{&logger};
  ScratchDir scratch;
  FakePackage package;
  FakeAppInfo appInfo;
  InstallSettings settings;
  DownloadContext context;
};

TEST_F(DownloaderTest, PackageIsSplitInTwoRanges) {
  struct Case {
    int64_t length;
    int64_t firstNext, firstLast, secondNext, secondLast;
    std::vector<std::string> rangesAsked;
  } cases[] = {
      {1000001, 0, 499999, 500000, 1000000, {"Range:bytes=0-499999\r\n", "Range:bytes=500000-1000000\r\n"}},
      {1, 0, -1, 0, 0, {"Range:bytes=0-0\r\n"}},  // the empty first range gets no worker
  };
  for (const Case& c : cases) {
    HttpTestServer server("127.0.0.64");
    ASSERT_TRUE(server.Start());
    server.Script({HttpReply{HeadAnswer(c.length)}, kBrokenRange});
    CDownloader* downloader = StartAndWaitForTheQuery();
    ASSERT_EQ(downloader->Ranges().size(), 2u);
    EXPECT_EQ(downloader->TotalLength(), c.length);
    EXPECT_EQ(downloader->Ranges()[0]->last, c.firstLast);
    EXPECT_EQ(downloader->Ranges()[1]->last, c.secondLast);
    EXPECT_EQ(downloader->Ranges()[0]->worker != nullptr, c.firstLast >= 0);
    const std::vector<std::string> requests = server.Requests(1 + c.rangesAsked.size());
    ASSERT_EQ(requests.size(), 1 + c.rangesAsked.size());
    EXPECT_EQ(requests[0].substr(0, 14), "HEAD /pkg.exe ");
    std::vector<std::string> asked;
    for (size_t i = 1; i < requests.size(); ++i) {
      const size_t at = requests[i].find("Range:");
      asked.push_back(requests[i].substr(at, requests[i].find("\r\n", at) + 2 - at));
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, c.rangesAsked) << c.length;
    EXPECT_EQ(downloader->Ranges()[0]->next, c.firstNext);
    EXPECT_EQ(downloader->Ranges()[1]->next, c.secondNext);
    EXPECT_EQ(std::wstring(downloader->GetFilePath()), scratch.path() + L"\\FERNCREST\\pkg.exe");
    downloader->Release();
  }
}

// The user's own programs can change the cache folder. The download goes into
// a new temporary file beside the package's name, which only a package that
// passed its checks takes; whatever holds the temporary file's name is passed
// over. A name or folder that may not be written (a folder of that name, a
// reparse point: pretended, Wine makes none) stops the download before a byte
// is written.
TEST_F(DownloaderTest, TheDownloadGoesIntoANewFileBesideThePackagesName) {
  enum class Plant { kNothing, kReadOnlyTemporary, kFolderAtTheName, kNameALink, kFolderALink };
  struct Case {
    const char* name;
    Plant plant;
    std::vector<std::wstring> files;  // in FERNCREST afterwards
    bool started;
  };
  const std::vector<Case> cases = {
      {"nothing planted", Plant::kNothing, {L"pkg.exe.tmp"}, true},
      {"read-only file at the temporary name", Plant::kReadOnlyTemporary, {L"pkg.exe.1.tmp", L"pkg.exe.tmp"}, true},
      {"a folder at the package's name", Plant::kFolderAtTheName, {L"pkg.exe"}, false},
      {"the package's name a reparse point", Plant::kNameALink, {L"pkg.exe"}, false},
      {"the package folder a reparse point", Plant::kFolderALink, {}, false},
  };
  for (const Case& c : cases) {
    ScratchDir folder;
    context.packageFolder = folder.path() + L"FERNCREST\\";
    ASSERT_TRUE(CreateDirectoryW(context.packageFolder.c_str(), nullptr));
    const std::wstring target = context.packageFolder + L"pkg.exe";
    std::vector<std::wstring> pretended;
    if (c.plant == Plant::kReadOnlyTemporary) {
      ASSERT_TRUE(testing::WriteWholeFile(target + L".tmp", "planted"));
      ASSERT_TRUE(SetFileAttributesW((target + L".tmp").c_str(), FILE_ATTRIBUTE_READONLY));
    } else if (c.plant == Plant::kFolderAtTheName) {
      ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    } else if (c.plant == Plant::kNameALink) {
      ASSERT_TRUE(testing::WriteWholeFile(target, "linked"));
      pretended = {target};
    } else if (c.plant == Plant::kFolderALink) {
      pretended = {context.packageFolder};
    }
    testing::PretendedReparsePoints links(pretended);
    context.attributes = testing::PretendedReparsePoints::Attributes;
    HttpTestServer server("127.0.0.64");
    ASSERT_TRUE(server.Start());
    server.Script({HttpReply{HeadAnswer(10)}, kBrokenRange});
    CDownloader* downloader = StartAndWaitForTheQuery();
    EXPECT_EQ(!downloader->Ranges().empty(), c.started) << c.name;
    if (!c.started) {
      EXPECT_EQ(downloader->PollState(), kDownloadFailed) << c.name;
    }
    EXPECT_EQ(std::wstring(downloader->GetFilePath()), target) << c.name;
    downloader->Release();
    EXPECT_EQ(FilesIn(context.packageFolder), c.files) << c.name;
    if (c.started) {
      const std::wstring download = context.packageFolder + c.files.front();
      EXPECT_EQ(testing::ReadWholeFile(download).size(), 10u) << c.name;  // made at its full length
    }
    if (c.plant == Plant::kReadOnlyTemporary) {
      EXPECT_EQ(testing::ReadWholeFile(target + L".tmp"), "planted");
    }
    if (c.plant == Plant::kNameALink) {
      EXPECT_EQ(testing::ReadWholeFile(target), "linked");
    }
  }
}

TEST_F(DownloaderTest, ProgressIsZeroUntilTheLengthIsKnown) {
  HttpTestServer server("127.0.0.64");
  ASSERT_TRUE(server.Start());
  HttpReply silent;
  silent.silent = true;
  server.Script(silent);
  IDownloader* downloader = CreateDownloader(context);
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(downloader->GetProgress(), 0);
  EXPECT_EQ(downloader->PollState(), kDownloadRunning);
  EXPECT_STREQ(downloader->GetFilePath(), L"");
  EXPECT_STREQ(downloader->GetDownloadUrl(), "http://127.0.0.64/default.exe");
  server.Stop();
  downloader->Release();
}

TEST_F(DownloaderTest, ChannelBuildsUseTheirFixedFileName) {
  struct Case {
    const wchar_t* ownVersion;
    const wchar_t* name;
  } cases[] = {{L"3.97.0.1", L"install_qihu3600.exe"}, {L"3.7.0.1", L"pkg.exe"}};
  for (const Case& c : cases) {
    HttpTestServer server("127.0.0.64");
    ASSERT_TRUE(server.Start());
    server.Script({HttpReply{HeadAnswer(10)}, kBrokenRange});
    appInfo.ownVersion = c.ownVersion;
    CDownloader* downloader = StartAndWaitForTheQuery();
    EXPECT_EQ(std::wstring(downloader->GetFilePath()), scratch.path() + L"\\FERNCREST\\" + c.name);
    downloader->Release();
  }
}

TEST_F(DownloaderTest, CachedPackageOfTheAnnouncedVersionIsTakenWithoutDownloading) {
  struct Case {
    const wchar_t* fixture;
    const wchar_t* version;
    bool taken;
  } cases[] = {
      {L"signed_ok.exe", L"2.1.0.8", true},
      {L"signed_ok.exe", L"2.1.0.9", true},
      {L"signed_ok.exe", L"2.1.0.7", false},        // older than announced
      {L"signed_unsigned.exe", L"2.1.0.8", false},  // its signature fails
      {L"signed_other.exe", L"2.1.0.8", false},
  };
  for (const Case& c : cases) {
    const std::wstring cached = scratch / (std::wstring(L"cached_") + c.fixture);
    ASSERT_TRUE(CopyFileW(testing::FixturePath(c.fixture).c_str(), cached.c_str(), FALSE));
    ASSERT_TRUE(settings.RecordCachedPackage(Md5OfFile(cached), cached, true));
    appInfo.packageVersion = c.version;
    HttpTestServer server("127.0.0.64");
    ASSERT_TRUE(server.Start());
    server.Script({HttpReply{HeadAnswer(10)}, kBrokenRange});
    CDownloader* downloader = StartAndWaitForTheQuery();
    if (c.taken) {
      EXPECT_EQ(downloader->PollState(), kDownloadReady) << c.fixture << " " << c.version;
      EXPECT_EQ(std::wstring(downloader->GetFilePath()), cached);
      EXPECT_TRUE(downloader->Ranges().empty());
      EXPECT_EQ(server.Requests(2, 1000).size(), 1u);  // the HEAD only
      const testing::RecordedEvent last = logger.Events().back();
      EXPECT_EQ(last.name, "pSoftDownloadResult");
      EXPECT_EQ(last.strings.at("soft_download_status"), "存在本地文件");
      EXPECT_EQ(last.ints.at("download_time"), -1);
    } else {
      EXPECT_FALSE(downloader->Ranges().empty()) << c.fixture << " " << c.version;
      EXPECT_NE(std::wstring(downloader->GetFilePath()), cached);
    }
    downloader->Release();
  }
}

TEST_F(DownloaderTest, UnansweredQueryFallsBackToTheCacheOrFails) {
  const std::wstring cached = scratch / L"cached.exe";
  ASSERT_TRUE(CopyFileW(testing::FixturePath(L"signed_ok.exe").c_str(), cached.c_str(), FALSE));
  HttpTestServer server("127.0.0.64");
  ASSERT_TRUE(server.Start());
  server.Script(HttpReply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});

  CDownloader* downloader = StartAndWaitForTheQuery();  // no cached package
  EXPECT_EQ(downloader->PollState(), kDownloadFailed);
  using Error = std::pair<std::string, std::string>;
  EXPECT_EQ(logger.DownloadErrors().back(), (Error{"下载线程出错", "参数错误"}));
  downloader->Release();

  ASSERT_TRUE(settings.RecordCachedPackage(Md5OfFile(cached), cached, true));
  appInfo.installedPath = L"C:\\Program Files\\Ferncrest\\Ferncrest.exe";
  appInfo.installedVersion = L"2.2.0.0";  // newer than the cached package
  downloader = StartAndWaitForTheQuery();
  EXPECT_EQ(downloader->PollState(), kDownloadFailed);
  downloader->Release();

  appInfo.installedVersion = L"2.0.0.0";
  downloader = StartAndWaitForTheQuery();
  EXPECT_EQ(downloader->PollState(), kDownloadReady);
  EXPECT_EQ(std::wstring(downloader->GetFilePath()), cached);
  downloader->Release();
}

// The query takes the package record's facts with its addresses. On Windows
// XP it takes its own address and no facts: a gateway answer that lands in
// the record later (here: the record's MD5, which this package does not have)
// is not checked against the XP package.
TEST_F(DownloaderTest, AWindowsXpPackageIsNotJudgedByALateGatewayAnswer) {
  const std::string bytes = testing::ReadWholeFile(testing::FixturePath(L"signed_ok.exe"));
  ASSERT_FALSE(bytes.empty());
  RangeFileServer server;
  ASSERT_TRUE(server.Start("127.0.0.64", bytes));
  context.windowsXp = true;
  context.xpUrl = server.Url("/xp/install.exe");
  package.md5 = std::string(32, '0');
  IDownloader* downloader = CreateDownloader(context);
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadReady);
  EXPECT_EQ(Md5OfFile(downloader->GetFilePath()), Md5OfBuffer(bytes));
  downloader->Release();
}

// The finished download is read once for its signature and once for the MD5
// of what was not hashed as it was written (side by side), held with writing
// denied from its creation until it has taken its name and its cache record
// is made; the record reads it no more. A package
// that fails a check is not recorded, and the next attempt reads its own.
TEST_F(DownloaderTest, TheFinishedPackageIsReadOnceForEachCheck) {
  const std::string good = testing::ReadWholeFile(testing::FixturePath(L"signed_ok.exe"));
  const std::string unsigned_ = testing::ReadWholeFile(testing::FixturePath(L"signed_unsigned.exe"));
  ASSERT_FALSE(good.empty());
  ASSERT_FALSE(unsigned_.empty());
  struct Case {
    const char* name;
    const std::string* bytes;
    std::string announcedMd5;
    DownloadState state;
    int md5Passes, signatureChecks;
  } cases[] = {
      {"announced MD5", &good, Md5OfBuffer(good), kDownloadReady, 1, 1},
      {"no MD5 announced", &good, "", kDownloadReady, 1, 1},
      {"MD5 differs", &good, std::string(32, '0'), kDownloadFailed, 1, 1},
      {"not signed", &unsigned_, Md5OfBuffer(unsigned_), kDownloadFailed, 1, 1},
  };
  for (const Case& c : cases) {
    ScratchDir folder;
    context.packageFolder = folder.path() + L"FERNCREST\\";
    testing::CountingPackageReader counting;
    context.reader = counting.reader();
    InstallSettings record(folder / L"config.ini", counting.reader());
    context.settings = &record;
    counting.Reset();
    RangeFileServer server;
    ASSERT_TRUE(server.Start("127.0.0.64", *c.bytes));
    package.urls = {server.Url("/pkg.exe")};
    package.md5 = c.announcedMd5;
    package.size = static_cast<int64_t>(c.bytes->size());
    CDownloader* downloader = static_cast<CDownloader*>(CreateDownloader(context));
    ASSERT_TRUE(downloader->StartDownload());
    EXPECT_EQ(PollToTheEnd(*downloader), c.state) << c.name;
    EXPECT_EQ(counting.md5Passes(), c.md5Passes) << c.name;
    EXPECT_EQ(counting.md5OfPath(), 0) << c.name;
    EXPECT_EQ(counting.signatureChecks(), c.signatureChecks) << c.name;
    // The first range was hashed as it was written: that pass read the rest.
    EXPECT_GE(counting.lastHeldFrom(), static_cast<int64_t>(c.bytes->size() / 2)) << c.name;
    const std::wstring path = downloader->GetFilePath();
    if (c.state == kDownloadReady) {
      EXPECT_EQ(downloader->VerifiedMd5(), Md5OfBuffer(*c.bytes)) << c.name;
      EXPECT_EQ(record.CachedPackagePath(), path) << c.name;
      EXPECT_EQ(record.CachedPackageMd5(), Utf8ToWide(Md5OfBuffer(*c.bytes))) << c.name;
      EXPECT_EQ(testing::ReadWholeFile(path), *c.bytes) << c.name;
      // No longer held once ready: the file is the user's cache again.
      const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(writer, INVALID_HANDLE_VALUE) << c.name;
      if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    } else {
      EXPECT_EQ(downloader->VerifiedMd5(), "") << c.name;
      EXPECT_EQ(record.CachedPackagePath(), L"") << c.name;
      EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << c.name << ": never took its name";
      // The next start downloads and reads its own file again.
      counting.Reset();
      ASSERT_TRUE(downloader->StartDownload());
      EXPECT_EQ(PollToTheEnd(*downloader), c.state) << c.name;
      EXPECT_EQ(counting.md5Passes(), c.md5Passes) << c.name << ": second attempt";
    }
    downloader->Release();
    // Once per downloader, on its first start, and ended before it is gone.
    EXPECT_EQ(counting.preparations(), 1) << c.name;
    context.settings = &settings;
  }
}

TEST_F(DownloaderTest, ALengthBeyondTheAnnouncedSizeIsNoAnswer) {
  struct Case {
    const char* name;
    bool windowsXp;
    int64_t announced;
    int64_t length;
    bool planned;
  } cases[] = {
      {"as announced", false, 1000, 1000, true},
      {"shorter", false, 1000, 999, true},  // its MD5 then decides
      {"longer", false, 1000, 1001, false},
      {"Windows XP: not the record's size", true, 1000, 2000, true},
      {"beyond the ceiling", true, 1000, kPackageLengthCeiling + 1, false},
      // A gateway that names no size leaves the record's default, which is no limit.
      {"no size announced", false, kDefaultPackageSize, kDefaultPackageSize + 1, true},
  };
  for (const Case& c : cases) {
    HttpTestServer server("127.0.0.64");
    ASSERT_TRUE(server.Start());
    server.Script({HttpReply{HeadAnswer(c.length)}, kBrokenRange});
    context.windowsXp = c.windowsXp;
    context.xpUrl = "http://127.0.0.64/xp.exe";
    package.size = c.announced;
    RecordingLogger quiet;
    context.logger = &quiet;
    CDownloader* downloader = StartAndWaitForTheQuery();
    EXPECT_EQ(!downloader->Ranges().empty(), c.planned) << c.name;
    if (c.planned) {
      EXPECT_EQ(downloader->TotalLength(), c.length) << c.name;
    } else {
      EXPECT_EQ(downloader->PollState(), kDownloadFailed) << c.name;
      EXPECT_EQ(quiet.DownloadErrors().back(), (std::pair<std::string, std::string>{"下载线程出错", "参数错误"}))
          << c.name;
      EXPECT_EQ(GetFileAttributesW((context.packageFolder + L"pkg.exe").c_str()), INVALID_FILE_ATTRIBUTES)
          << c.name << ": nothing reserved";
    }
    downloader->Release();
    DeleteFileW((context.packageFolder + L"pkg.exe").c_str());
  }
}

TEST_F(DownloaderTest, AnExceptionInTheCacheStepsEndsOnlyThatAttempt) {
  const std::wstring cached = scratch / L"cached.exe";
  ASSERT_TRUE(CopyFileW(testing::FixturePath(L"signed_ok.exe").c_str(), cached.c_str(), FALSE));
  ASSERT_TRUE(settings.RecordCachedPackage(Md5OfFile(cached), cached, true));
  appInfo.failOnPackage = true;  // reading the cached package's version fails
  HttpTestServer server("127.0.0.64");
  ASSERT_TRUE(server.Start());
  server.Script({HttpReply{HeadAnswer(10)}, kBrokenRange});
  IDownloader* downloader = CreateDownloader(context);
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadFailed);
  downloader->Release();
}

TEST_F(DownloaderTest, ReleaseEndsAQueryThatWaitsForItsConnection) {
  testing::FullBacklogListener full;
  ASSERT_TRUE(full.Start("127.0.0.64")) << "the listen backlog could not be filled";
  package.urls = {"http://127.0.0.64:" + std::to_string(full.port()) + "/pkg.exe"};
  IDownloader* downloader = CreateDownloader(context);
  ASSERT_TRUE(downloader->StartDownload());
  Sleep(500);
  EXPECT_EQ(downloader->PollState(), kDownloadRunning);
  const DWORD start = GetTickCount();
  downloader->Release();
  EXPECT_LT(GetTickCount() - start, 500u);
}

// Offline, the query takes the cached package at once, often before its
// constructor has returned; the start must not turn that back into running.
TEST_F(DownloaderTest, ACachedPackageTakenWhileTheQueryStartsStaysTaken) {
  const std::wstring cached = scratch / L"cached.exe";
  ASSERT_TRUE(CopyFileW(testing::FixturePath(L"signed_ok.exe").c_str(), cached.c_str(), FALSE));
  ASSERT_TRUE(settings.RecordCachedPackage(Md5OfFile(cached), cached, true));
  context.package = nullptr;
  context.defaultUrl.clear();
  for (int i = 0; i < 20; ++i) {
    IDownloader* downloader = CreateDownloader(context);
    ASSERT_TRUE(downloader->StartDownload());
    EXPECT_EQ(PollToTheEnd(*downloader), kDownloadReady) << i;
    downloader->Release();
  }
}

// A restart after a failed check makes a new download file. When another
// program holds the package's name just then (here: a read-only file left
// there), none is made; the next start makes it, once the name is free again,
// and downloads everything into it.
TEST_F(DownloaderTest, AStartAfterARestartWithoutAFileMakesTheFile) {
  const std::string bytes = testing::ReadWholeFile(testing::FixturePath(L"signed_ok.exe"));
  ASSERT_GT(bytes.size(), 100u);
  RangeFileServer server;
  ASSERT_TRUE(server.Start("127.0.0.64", bytes));
  server.AnswerAfter(500);
  package.urls = {server.Url("/pkg.exe")};
  IDownloader* downloader = CreateDownloader(context);
  ASSERT_TRUE(downloader->StartDownload());
  ASSERT_TRUE(server.WaitForGets(2));
  // The download file is made and asked for: now the name is taken.
  const std::wstring target = context.packageFolder + L"pkg.exe";
  ASSERT_EQ(std::wstring(downloader->GetFilePath()), target);
  ASSERT_TRUE(testing::WriteWholeFile(target, "held"));
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadFailed);  // the package could not take its name
  EXPECT_EQ(FilesIn(context.packageFolder), std::vector<std::wstring>{L"pkg.exe"}) << "no new download file";

  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL));
  server.AnswerAfter(0);
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadReady);
  EXPECT_EQ(Md5OfFile(target), Md5OfBuffer(bytes));
  const std::vector<std::string> asked = server.RangesAsked();
  ASSERT_EQ(asked.size(), 4u);
  std::vector<std::string> again(asked.begin() + 2, asked.end());
  std::sort(again.begin(), again.end());
  const int64_t half = static_cast<int64_t>(bytes.size()) / 2;
  EXPECT_EQ(again, (std::vector<std::string>{"Range:bytes=0-" + std::to_string(half - 1),
                                             "Range:bytes=" + std::to_string(half) + "-" +
                                                 std::to_string(bytes.size() - 1)}));
  EXPECT_TRUE(logger.DownloadErrors().empty());
  downloader->Release();
}

// Workers that run out of attempts fail the download at the next poll; the
// next start goes on from the bytes already written, in both ranges.
TEST_F(DownloaderTest, AStartAfterTheWorkersGaveUpResumesBothRanges) {
  const std::string bytes = testing::ReadWholeFile(testing::FixturePath(L"signed_ok.exe"));
  ASSERT_GT(bytes.size(), 100u);
  RangeFileServer server;
  ASSERT_TRUE(server.Start("127.0.0.64", bytes));
  server.CutBodiesAt(10);
  package.urls = {server.Url("/pkg.exe")};
  context.workerAttempts = 2;
  auto* downloader = static_cast<CDownloader*>(CreateDownloader(context));
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadFailed);
  // The first worker to give up ends the other, which may not have reported yet.
  using Error = std::pair<std::string, std::string>;
  const std::vector<Error> errors = logger.DownloadErrors();
  ASSERT_FALSE(errors.empty());
  for (const Error& error : errors) EXPECT_EQ(error, (Error{"下载线程出错", "重试超过最大次数"}));
  const int64_t half = static_cast<int64_t>(bytes.size()) / 2;
  ASSERT_EQ(downloader->Ranges().size(), 2u);
  const int64_t next[] = {downloader->Ranges()[0]->next, downloader->Ranges()[1]->next};
  EXPECT_GE(next[0], 10);
  EXPECT_LE(next[0], 20);  // at most two attempts of 10 bytes each
  EXPECT_GE(next[1], half + 10);
  EXPECT_LE(next[1], half + 20);
  EXPECT_EQ(downloader->GetProgress(), static_cast<int>((next[0] + next[1] - half) * 100 / bytes.size()));

  const size_t askedBefore = server.RangesAsked().size();
  server.CutBodiesAt(0);
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadReady);
  EXPECT_EQ(Md5OfFile(downloader->GetFilePath()), Md5OfBuffer(bytes));
  const std::vector<std::string> asked = server.RangesAsked();
  ASSERT_EQ(asked.size(), askedBefore + 2);
  std::vector<std::string> resumed(asked.begin() + static_cast<ptrdiff_t>(askedBefore), asked.end());
  std::sort(resumed.begin(), resumed.end());
  std::vector<std::string> expected = {"Range:bytes=" + std::to_string(next[0]) + "-" + std::to_string(half - 1),
                                       "Range:bytes=" + std::to_string(next[1]) + "-" +
                                           std::to_string(bytes.size() - 1)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(resumed, expected);
  downloader->Release();
}

// "download_time" is the download's own duration, however old a file that
// held the package's name before.
TEST_F(DownloaderTest, TheDownloadTimeIsTheDownloadsOwnDuration) {
  const std::string bytes = testing::ReadWholeFile(testing::FixturePath(L"signed_ok.exe"));
  ASSERT_GT(bytes.size(), 100u);
  ASSERT_TRUE(CreateDirectoryW(context.packageFolder.c_str(), nullptr));
  const std::wstring target = context.packageFolder + L"pkg.exe";
  {
    ASSERT_TRUE(testing::WriteWholeFile(target, "an earlier download"));
    const HANDLE old = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    SYSTEMTIME longAgo = {2001, 1, 0, 1, 0, 0, 0, 0};
    FILETIME time;
    ASSERT_TRUE(SystemTimeToFileTime(&longAgo, &time));
    EXPECT_TRUE(SetFileTime(old, &time, &time, &time));
    CloseHandle(old);
  }
  RangeFileServer server;
  ASSERT_TRUE(server.Start("127.0.0.64", bytes));
  server.AnswerAfter(1500);  // both ranges, at once: the download takes 1.5 s
  package.urls = {server.Url("/pkg.exe")};
  IDownloader* downloader = CreateDownloader(context);
  const DWORD start = GetTickCount();
  ASSERT_TRUE(downloader->StartDownload());
  EXPECT_EQ(PollToTheEnd(*downloader), kDownloadReady);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(Md5OfFile(target), Md5OfBuffer(bytes));
  const testing::RecordedEvent last = logger.Events().back();
  EXPECT_EQ(last.name, "pSoftDownloadResult");
  EXPECT_EQ(last.strings.at("soft_download_status"), "下载成功");
  EXPECT_GE(last.ints.at("download_time"), 1);
  EXPECT_LE(last.ints.at("download_time"), static_cast<int>(elapsed / 1000));
  downloader->Release();
}

}  // namespace
}  // namespace ferncrest
