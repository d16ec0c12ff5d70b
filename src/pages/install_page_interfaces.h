// What the main window asks of the pages that run and finish the
// installation. The main window does the work of the transitions (the join
// plan, the space check) and then hands over through these.
#pragma once
#include <cstdint>
#include <string>

#include "ui/base_view.h"

namespace ferncrest {

class IProgressPage : public IBaseView {
 public:
  using IBaseView::IBaseView;
  // Starts the installation into INSTALL_PATH, or starts it again after a
  // failure. JOIN_PLAN 0: the user declined the experience programme.
  virtual void StartInstall(const std::wstring& installPath, uint8_t joinPlan) = 0;
};

class IFinishedPage : public IBaseView {
 public:
  using IBaseView::IBaseView;
  // The installed product's executable, which the page offers to start.
  virtual void SetProductPath(const std::wstring& productPath) = 0;
};

}  // namespace ferncrest
