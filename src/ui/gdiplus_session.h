// GDI+ started for a scope: the skin manager holds one for the whole
// process; tests and tools hold their own. Shut down only when it started.
#pragma once
#include <windows.h>

#include <cstdint>

namespace ferncrest {

class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return ok_; }

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

}  // namespace ferncrest
