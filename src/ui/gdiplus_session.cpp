#include "ui/gdiplus_session.h"

#include <objidl.h>
#include <gdiplus.h>

namespace ferncrest {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession() {
  if (ok_) Gdiplus::GdiplusShutdown(token_);
}

}  // namespace ferncrest
