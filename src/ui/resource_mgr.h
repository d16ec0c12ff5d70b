// IResourceMgr: where views get the skin's pictures, by file name. The
// pictures belong to the manager and stay valid until it is released; callers
// never delete them, and several elements may share one.
#pragma once
#include <string>

namespace Gdiplus {
class Image;
}

namespace ferncrest {

class IResourceMgr {
 public:
  // The picture of the file NAME in the skin ("main_bg.png"; exact,
  // case-sensitive), or null when there is none.
  virtual Gdiplus::Image* GetImage(const std::wstring& name) = 0;
  // Destroys the manager; the pictures go with it.
  virtual void Release() = 0;

 protected:
  ~IResourceMgr() = default;
};

}  // namespace ferncrest
