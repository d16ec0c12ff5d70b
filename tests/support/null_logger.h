// The tests' logger that sends nothing is the program's own.
#pragma once
#include "platform/null_logger.h"

namespace ferncrest::testing {

using ferncrest::NullLogger;

}  // namespace ferncrest::testing
