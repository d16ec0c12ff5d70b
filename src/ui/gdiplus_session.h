// GDI+ started for a scope (tests and tools; the installer's skin manager
// starts it for the process).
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
