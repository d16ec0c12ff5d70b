// A stand-in skin for the gallery: the pictures the views ask for, drawn with
// GDI+ shapes at twice their design size, until the real skin is at hand.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <map>
#include <memory>
#include <string>

#include "ui/resource_mgr.h"

namespace ferncrest {

class DrawnSkin : public IResourceMgr {
 public:
  DrawnSkin();
  ~DrawnSkin();
  Gdiplus::Image* GetImage(const std::wstring& name) override;
  void Release() override {}

 private:
  std::map<std::wstring, std::unique_ptr<Gdiplus::Bitmap>> pictures_;
};

}  // namespace ferncrest
