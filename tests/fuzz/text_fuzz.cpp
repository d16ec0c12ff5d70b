// The text routines that read outside input: UTF-8 decoding (and back),
// number and version parsing, path syntax checks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/core/path_syntax.h"
#include "util/core/text_ops.h"
#include "util/core/utf8.h"
#include "util/core/version_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = ferncrest::Utf8ToWide(text);
  const std::string back = ferncrest::WideToUtf8(wide);
  // What decodes must encode to the same bytes (up to the first NUL).
  if (!wide.empty() && back != std::string(text.c_str())) __builtin_trap();
  ferncrest::ParseInt64(text);
  ferncrest::SplitVersion(text);
  ferncrest::IsValidInstallPath(wide);
  ferncrest::ExtensionPart(wide);
  return 0;
}
