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
// "state: N", "file: PATH", "md5: HEX" and "signature: ok|failed". Exit code
// 0 only for a ready package whose signature passes; 1 otherwise; 2 on a
// usage error.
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

  IDownloader* downloader = CreateDownloader(context);
  if (!downloader) {
    PrintLine("error", "no downloader");
    return 1;
  }
  std::printf("pid: %lu\n", GetCurrentProcessId());
  DownloadState state = downloader->StartDownload() ? kDownloadRunning : kDownloadFailed;
  int shown = -1;
  int starts = 1;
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
    state = downloader->PollState();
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
  PrintLine("md5", file.empty() ? std::string() : Md5OfFile(file));
  const bool signedByUs = !file.empty() && VerifyPublisherSignature(file).ok();
  PrintLine("signature", signedByUs ? "ok" : "failed");
  downloader->Release();
  return state == kDownloadReady && signedByUs ? 0 : 1;
}

}  // namespace
}  // namespace ferncrest

int wmain(int argc, wchar_t** argv) {
  ferncrest::RestrictDllSearchToSystem();
  ferncrest::Options options;
  if (!ferncrest::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: pkgfetch [--cache DIR] [--timeout SECONDS]\n");
    return 2;
  }
  return ferncrest::Fetch(options);
}
