#include "system/setup_copy.h"

namespace ferncrest {

SetupCopy MakeVerifiedSetupCopy(const std::wstring& package, const std::wstring& runFolder,
                                const PublisherPolicy& policy) {
  return MakeVerifiedCopy(package, runFolder, L"FerncrestSetup.exe", policy);
}

}  // namespace ferncrest
