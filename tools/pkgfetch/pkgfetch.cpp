// pkgfetch: the installer's package download without its windows, for
// developers, the demo and the end-to-end tests. It runs what the progress
// page runs: the network record, the logger, the package information from the
// gateway, the downloader polled every 50 ms.
//   pkgfetch [--cache DIR] [--timeout SECONDS] [--starts N]
// DIR replaces the download cache folder (the package and config.ini go
// there). A failed download is started again up to N times in all, as the
// progress page's retry does (default 1: no retry). Prints "pid: N" (the
// analytics records carry it), "progress: N" whenever the percentage
// changes, "retry: K" before the K-th start, then
// "state: N", "file: PATH", "md5: HEX" and "signature: ok|failed" (for a
// ready package the downloader's own results: the MD5 it verified, read
// while the file was held, and its signature check). Exit code
// 0 only for a ready package whose signature passes; 1 otherwise; 2 on a
// usage error. Last, for benchmarks: "milliseconds: N" from the start of
// wmain until the package was ready, and "timeline: ..." (when the ranges
// were planned, how long the final poll took: the checks and the record).
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "download/download_context.h"
#include "download/downloader.h"
#include "download/install_settings.h"
#include "net/process_context.h"
#include "platform/logger_server.h"
#include "util/authenticode.h"
#include "util/core/path_syntax.h"
#include "util/core/text_ops.h"
#include "util/core/utf8.h"
#include "util/file_system.h"
#include "util/md5.h"
#include "util/system_dll_loading.h"

namespace ferncrest {
namespace {

constexpr DWORD kPollMs = 50;

// Milliseconds since the first call.
double MillisecondsSinceStart() {
  static LARGE_INTEGER frequency, start;
  static const bool initialised = QueryPerformanceFrequency(&frequency) && QueryPerformanceCounter(&start);
  LARGE_INTEGER now;
  if (!initialised || !QueryPerformanceCounter(&now)) return 0;
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Options {
  std::wstring cache;
  DWORD timeoutSeconds = 900;
  int starts = 1;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    if (i + 1 >= argc) return false;
    if (name == L"--cache") {
      options.cache = EnsureTrailingSeparator(argv[++i]);
    } else if (name == L"--starts") {
      options.starts = _wtoi(argv[++i]);
    } else if (name == L"--timeout") {
      options.timeoutSeconds = static_cast<DWORD>(_wtoi(argv[++i]));
    } else {
      return false;
    }
  }
  return options.timeoutSeconds > 0 && options.starts > 0;
}

void PrintLine(const char* key, const std::string& value) {
  std::printf("%s: %s\n", key, value.c_str());
  std::fflush(stdout);
}

int Fetch(const Options& options) {
  ProcessContext process;
  DownloadContext context = DownloadContext::FromProgram();
  std::unique_ptr<InstallSettings> ownSettings;
  if (!options.cache.empty()) {
    CreateDirectories(options.cache);
    context.packageFolder = options.cache;
    ownSettings.reset(new InstallSettings(options.cache + L"config.ini"));
    context.settings = ownSettings.get();
  }

  // CreateDownloader makes a CDownloader; its checks' results are read below.
  CDownloader* downloader = static_cast<CDownloader*>(CreateDownloader(context));
  if (!downloader) {
    PrintLine("error", "no downloader");
    return 1;
  }
  std::printf("pid: %lu\n", GetCurrentProcessId());
  DownloadState state = downloader->StartDownload() ? kDownloadRunning : kDownloadFailed;
  int shown = -1;
  int starts = 1;
  double planned = -1, lastPoll = 0;
  const DWORD started = GetTickCount();
  for (;;) {
    if (state == kDownloadFailed && starts < options.starts) {
      ++starts;
      PrintLine("retry", FormatInt64(starts));
      state = downloader->StartDownload() ? kDownloadRunning : kDownloadFailed;
    }
    if (state != kDownloadRunning) break;
    if (GetTickCount() - started > options.timeoutSeconds * 1000) {
      PrintLine("error", "timed out");
      break;
    }
    Sleep(kPollMs);
    const double before = MillisecondsSinceStart();
    state = downloader->PollState();
    lastPoll = MillisecondsSinceStart() - before;
    if (planned < 0 && !downloader->Ranges().empty()) planned = before;
    const int progress = downloader->GetProgress();
    if (progress != shown) {
      std::printf("progress: %d\n", progress);
      std::fflush(stdout);
      shown = progress;
    }
  }
  const std::wstring file = downloader->GetFilePath();
  std::printf("state: %d\n", state);
  PrintLine("file", WideToUtf8(file));
  // A ready package passed the downloader's own checks: its signature, and
  // for a download its MD5, read through the handle it held. They are not
  // repeated on the 64 MiB file; only a cached package's MD5 is read here.
  std::string md5 = downloader->VerifiedMd5();
  if (md5.empty() && !file.empty()) md5 = Md5OfFile(file);
  PrintLine("md5", md5);
  const bool signedByUs = state == kDownloadReady || (!file.empty() && VerifyPublisherSignature(file).ok());
  PrintLine("signature", signedByUs ? "ok" : "failed");
  if (state == kDownloadReady) {
    const double ready = MillisecondsSinceStart();
    std::printf("milliseconds: %.0f\n", ready);
    std::printf("timeline: ranges planned by %.0f ms, final poll (checks, record) %.0f ms, ready at %.0f ms\n",
                planned, lastPoll, ready);
    std::fflush(stdout);
  }
  downloader->Release();
  return state == kDownloadReady && signedByUs ? 0 : 1;
}

}  // namespace
}  // namespace ferncrest

int wmain(int argc, wchar_t** argv) {
  ferncrest::MillisecondsSinceStart();
  ferncrest::RestrictDllSearchToSystem();
  ferncrest::Options options;
  if (!ferncrest::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: pkgfetch [--cache DIR] [--timeout SECONDS]\n");
    return 2;
  }
  return ferncrest::Fetch(options);
}
