#include "system/setup_run.h"

#include <mmsystem.h>

#include "platform/event_catalogue.h"
#include "system/core/setup_command_line.h"
#include "system/setup_copy.h"
#include "util/folders.h"

namespace ferncrest {
namespace {

uint32_t SystemClock() { return timeGetTime(); }

DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

}  // namespace

SetupRun::SetupRun(ILoggerServer& logger)
    : SetupRun(logger, RunTempFolder(), PublisherPolicy::FromSettings(), nullptr) {}

SetupRun::SetupRun(ILoggerServer& logger, const std::wstring& runFolder, const PublisherPolicy& policy, Clock clock)
    : logger_(logger), runFolder_(runFolder), policy_(policy), clock_(clock ? clock : SystemClock) {}

SetupRun::~SetupRun() {
  // Never waits: a setup program still running goes on by itself.
  if (process_) process_->Detach();
}

SetupRun::State SetupRun::Start(const std::wstring& packagePath, const std::wstring& installPath, bool joinPlan) {
  if (state_.load() == State::kRunning) return State::kRunning;
  process_.reset();
  commandLine_.clear();
  error_.store(0);
  state_.store(State::kNotStarted);

  logger_.ClearProperties();
  logger_.TrackEvent(events::kSoftInstallStart);

  // An install path that cannot be quoted is refused before anything is copied.
  if (SetupCommandLine(L"x", installPath, joinPlan).empty()) return Fail(ERROR_BAD_PATHNAME);

  SetupCopy copy = MakeVerifiedSetupCopy(packagePath, runFolder_, policy_);
  if (!copy.ok()) return Fail(copy.error);
  const std::wstring line = SetupCommandLine(copy.path, installPath, joinPlan);
  if (line.empty()) return Fail(ERROR_BAD_PATHNAME);

  // The copy stays held, writes denied, until CreateProcess has returned.
  auto process = std::make_unique<CVelmorBasedProcess>(line, copy.path, runFolder_);
  commandLine_ = line;
  if (!process->Launch()) return Fail(LastErrorOr(ERROR_GEN_FAILURE));
  copy.verified.Close();
  process_ = std::move(process);
  startMs_.store(clock_());
  state_.store(State::kRunning);
  return State::kRunning;
}

SetupRun::State SetupRun::Poll() {
  if (state_.load() != State::kRunning || !process_) return state_.load();
  const DWORD wait = WaitForSingleObject(process_->GetProcessHandle(), 1);
  if (wait == WAIT_TIMEOUT) return State::kRunning;
  if (wait != WAIT_OBJECT_0) {
    // Cannot happen with a valid handle; counting it as running would hang
    // the page for ever.
    const DWORD error = LastErrorOr(ERROR_INVALID_HANDLE);
    process_->Detach();
    process_.reset();
    return Fail(error);
  }
  DWORD code = 0;
  const bool read = GetExitCodeProcess(process_->GetProcessHandle(), &code) != FALSE;
  const DWORD readError = read ? 0 : LastErrorOr(ERROR_GEN_FAILURE);
  process_.reset();  // ended: the destructor's wait returns at once
  if (!read) return Fail(readError);
  if (code != 0) return Fail(code);
  state_.store(State::kSucceeded);
  return State::kSucceeded;
}

int SetupRun::ProgressPercent() const {
  switch (state_.load()) {
    case State::kSucceeded: return 100;
    case State::kRunning: return SetupProgressPercent(startMs_.load(), clock_());
    default: return 0;
  }
}

SetupRun::State SetupRun::Fail(DWORD code) {
  error_.store(code);
  state_.store(State::kFailed);
  logger_.ClearProperties();
  logger_.SetStringProperty(events::prop::kErrorStatus, UnsignedDecimal(code).c_str());
  logger_.TrackEvent(events::kSoftInstallError);
  return State::kFailed;
}

}  // namespace ferncrest
