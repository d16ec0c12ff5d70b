// The setup program's run as the progress page drives it. The program's own
// is SetupRun; tests give one that plays a run without starting anything.
#pragma once
#include <string>

#include "system/setup_run.h"

namespace ferncrest {

class ISetupRunner {
 public:
  virtual ~ISetupRunner() = default;
  // As SetupRun: Start and Poll on the poller thread, ProgressPercent anywhere.
  virtual SetupRun::State Start(const std::wstring& packagePath, const std::wstring& installPath, bool joinPlan) = 0;
  virtual SetupRun::State Poll() = 0;
  virtual int ProgressPercent() const = 0;
};

}  // namespace ferncrest
