#include "system/core/direct_start.h"

namespace ferncrest {

bool DirectStartKeepsUserRights(TokenSplit split, bool underWine) {
  return underWine || split != TokenSplit::kFull;
}

}  // namespace ferncrest
