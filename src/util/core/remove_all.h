// Removing every occurrence of a piece from a text. Portable: no Win32.
#pragma once
#include <string>

namespace ferncrest {

// TEXT without any occurrence of PIECE, scanning from the start; after each
// removal the scan goes on at the place where the piece was, so pieces that
// only form across the join to its left are kept. An empty PIECE, or one longer
// than TEXT, gives TEXT unchanged.
std::wstring RemoveAll(const std::wstring& text, const std::wstring& piece);

}  // namespace ferncrest
