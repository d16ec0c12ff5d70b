#include "app/core/start_values.h"

#include <limits>

#include "download/core/package_file_name.h"

namespace ferncrest {

namespace {

constexpr size_t kMaxChannelCode = 8;

bool IsChannelCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string InstallerBaseName(const std::string& modulePath) {
  const size_t slash = modulePath.rfind('\\');
  std::string name = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
  static const char kExtension[] = ".exe";
  const size_t length = sizeof(kExtension) - 1;
  if (name.size() >= length) {
    bool matches = true;
    for (size_t i = 0; i < length; ++i) matches = matches && LowerAscii(name[name.size() - length + i]) == kExtension[i];
    if (matches) name.resize(name.size() - length);
  }
  return name;
}

std::string ChannelCodeFromBaseName(const std::string& baseName) {
  size_t at = baseName.find('_');
  if (at == std::string::npos || at + 1 >= baseName.size()) return std::string();
  ++at;
  if (baseName[at] == 'U') ++at;
  std::string code;
  while (at < baseName.size() && code.size() < kMaxChannelCode && IsChannelCharacter(baseName[at])) {
    code += baseName[at++];
  }
  return code;
}

std::string ChannelCode(const std::string& baseName, const std::wstring& productVersion) {
  const std::string store = StoreChannelCode(productVersion);
  return store.empty() ? ChannelCodeFromBaseName(baseName) : store;
}

int32_t DownloadSeconds(int64_t created, int64_t lastWritten) {
  if (lastWritten <= created) return 0;
  const int64_t seconds = lastWritten - created;
  return seconds > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(seconds);
}

}  // namespace ferncrest
