// What the system tells the rest of the installer about the Windows it runs on
// and about other programs, in one include.
#pragma once

#include "util/core/remove_all.h"
#include "util/process_info.h"
#include "util/registry_read.h"
#include "util/windows_version.h"
