#include "util/core/remove_all.h"

namespace ferncrest {

std::wstring RemoveAll(const std::wstring& text, const std::wstring& piece) {
  if (text.empty()) return {};
  if (piece.empty() || piece.size() > text.size()) return text;
  std::wstring result = text;
  for (std::wstring::size_type at = result.find(piece); at != std::wstring::npos; at = result.find(piece, at))
    result.erase(at, piece.size());
  return result;
}

}  // namespace ferncrest
