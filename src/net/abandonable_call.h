// Blocking work that its caller may stop waiting for. The system's name
// look-up and the proxy configuration script's look-up can take many seconds
// and cannot be interrupted. A thread that must stop promptly runs them on a
// helper thread instead and waits for the helper or for its cancel event,
// whichever comes first. The helper owns everything it uses (its copy of the
// work and the result), so a caller that gave up may go at once: the helper
// ends on its own time and frees them.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

namespace ferncrest {

namespace detail {

class AbandonableJob {
 public:
  virtual ~AbandonableJob() = default;
  virtual void Run() = 0;
};

// Starts JOB on a helper thread that holds its own reference and waits for the
// helper or for CANCEL. True when the helper finished first; false when CANCEL
// was set (already before, too) or no helper could be started.
bool RunOnHelper(std::shared_ptr<AbandonableJob> job, HANDLE cancel);

}  // namespace detail

// Runs WORK and, when it finished, stores what it gave in RESULT and returns
// true. Without a CANCEL event WORK runs on the calling thread (its exceptions
// propagate). With one, WORK runs on a helper thread and the call returns false
// as soon as CANCEL is set, or when WORK threw. WORK must own what it uses (copy
// it in): it may still run after the caller has returned.
template <typename Result>
bool CallAbandonably(HANDLE cancel, std::function<Result()> work, Result& result) {
  if (!cancel) {
    result = work();
    return true;
  }
  struct Job final : detail::AbandonableJob {
    void Run() override {
      value = work();
      finished = true;
    }
    std::function<Result()> work;
    Result value{};
    bool finished = false;
  };
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  if (!detail::RunOnHelper(job, cancel) || !job->finished) return false;
  result = std::move(job->value);
  return true;
}

}  // namespace ferncrest
