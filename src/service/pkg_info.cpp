#include "service/pkg_info.h"

#include <memory>
#include <utility>

#include "service/app_info.h"
#include "util/core/utf8.h"
#include "util/windows_version.h"

namespace ferncrest {

namespace {

constexpr char kApplicationId[] = "56426726";
constexpr char kFallbackVersion[] = "0.9.0.1";

const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

struct CPkgInfo::State : GatewayFetchState {
  PackageRecord record;
};

std::string PackageRequestPath(const std::string& version, bool is64BitSystem) {
  return std::string("/applicationService/installer/getAppVersion?appId=") + kApplicationId +
         "&versionCode=" + (version.empty() ? kFallbackVersion : version) +
         "&packageSystemSupport=" + (is64BitSystem ? "2" : "1");
}

namespace {

class CReadPkgInfoThread final : public CGatewayFetchThread {
 public:
  explicit CReadPkgInfoThread(GatewayFetchState* state) : CGatewayFetchThread(state) { Start(); }
  ~CReadPkgInfoThread() override { Join(); }

  int Run() override {
    auto& state = static_cast<CPkgInfo::State&>(*state_);
    try {
      std::string version;
      if (IAppInfo* app = CAppInfo::GetInstance()) version = WideToUtf8(app->GetProductVersion(std::wstring()));
      std::string body;
      if (!FetchByPackageRule(state, PackageRequestPath(version, Is64BitWindows()), body)) throw "user cancel";
      PackageRecord fresh = ParsePackageAnswer(body);
      {
        CXMutexGuard guard(state.lock);
        state.record = std::move(fresh);
        SortByWeight(state.record.urls);
      }
      state.SetStatus(kFetchReady);
      return 0;
    } catch (...) {
      state.SetStatus(kFetchFailed);
      return 1;
    }
  }
};

}  // namespace

IPkgInfo* CPkgInfo::GetInstance() { return ProcessWideFetchService<CPkgInfo>(); }

CPkgInfo::CPkgInfo() : state_(new State()) { thread_ = StartFetchThread<CReadPkgInfoThread>(state_); }

CPkgInfo::~CPkgInfo() {
  CGatewayFetchThread::Dispose(thread_);
  state_->Release();
}

FetchStatus CPkgInfo::GetStatus() { return state_->Status(); }
int64_t CPkgInfo::GetPackageSize() { return state_->record.size; }
int64_t CPkgInfo::GetInstallationSize() { return state_->record.installationSize; }

const char* CPkgInfo::GetVersionCode() {
  CXMutexGuard guard(state_->lock);
  return TextOrNull(state_->record.versionCode);
}

unsigned CPkgInfo::GetUrlCount() {
  CXMutexGuard guard(state_->lock);
  return static_cast<unsigned>(state_->record.urls.size());
}

const char* CPkgInfo::GetUrl(unsigned index) {
  CXMutexGuard guard(state_->lock);
  if (index >= state_->record.urls.size()) return nullptr;
  return state_->record.urls[index].address.c_str();
}

const char* CPkgInfo::GetMd5() {
  CXMutexGuard guard(state_->lock);
  return TextOrNull(state_->record.md5);
}

void CPkgInfo::Clear() {
  // Under the lock, unlike the sizes' readers: the fetch thread may be
  // replacing the same texts and list at this moment.
  CXMutexGuard guard(state_->lock);
  PackageRecord& record = state_->record;
  record.softwareCode.clear();
  record.versionCode.clear();
  record.md5.clear();
  record.size = 0;
  record.installationSize = 0;
  record.urls.clear();
}

HANDLE CPkgInfo::SettledEvent() { return state_->SettledEvent(); }

HANDLE CPkgInfo::FetchThreadHandle() const { return thread_->GetThreadHandle(); }

}  // namespace ferncrest
