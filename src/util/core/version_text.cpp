#include "util/core/version_text.h"

#include "util/core/text_ops.h"

namespace ferncrest {
namespace {

template <typename String>
std::vector<int64_t> Numbers(const String& version, const String& dot) {
  std::vector<int64_t> numbers;
  for (const String& piece : SplitAny(version, dot)) numbers.push_back(ParseInt64(piece));
  return numbers;
}

}  // namespace

std::vector<int64_t> SplitVersion(const std::string& version) { return Numbers(version, std::string(".")); }
std::vector<int64_t> SplitVersion(const std::wstring& version) { return Numbers(version, std::wstring(L".")); }

}  // namespace ferncrest
