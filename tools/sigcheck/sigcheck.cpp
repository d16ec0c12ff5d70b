// sigcheck FILE...: runs the installer's publisher signature check on each file
// and prints "FILE: ok (SIGNER THUMBPRINT)" or "FILE: REASON". Exit code 0 only
// when every file passes.
#include <cstdio>
#include <string>

#include "util/authenticode.h"
#include "util/system_dll_loading.h"
#include "util/text.h"

int wmain(int argc, wchar_t** argv) {
  ferncrest::RestrictDllSearchToSystem();
  if (argc < 2) {
    std::fputs("usage: sigcheck FILE...\n", stderr);
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const ferncrest::VerifiedFile file = ferncrest::VerifyPublisherSignature(argv[i]);
    const std::string name = ferncrest::WideToUtf8(argv[i]);
    if (file.ok()) {
      std::printf("%s: ok (%s %s)\n", name.c_str(), ferncrest::WideToUtf8(file.signer()).c_str(),
                  file.thumbprint().c_str());
    } else {
      ++failures;
      std::printf("%s: %s (0x%08lx)\n", name.c_str(), ferncrest::SignatureStatusText(file.status()),
                  static_cast<unsigned long>(file.trust_result()));
    }
  }
  return failures == 0 ? 0 : 1;
}
