// Whether a program the installer starts itself (not through the desktop's
// shell) keeps the user's ordinary rights. The installer runs elevated; on a
// system with UAC, an administrator's elevated process holds the full half of
// a split token, and anything it starts directly gets that half too. Where the
// token is not split (Windows XP, UAC switched off, a standard user, the
// built-in Administrator) the user's own programs run with the same rights, so
// a direct start gives nothing away. Under Wine every process runs as the one
// Unix user whatever its token says. Portable: no Win32 types.
#pragma once

namespace ferncrest {

enum class TokenSplit {
  kUnknown,   // the system cannot say (Windows XP)
  kNone,      // TokenElevationTypeDefault
  kFull,      // TokenElevationTypeFull: the elevated half of a split token
  kLimited,   // TokenElevationTypeLimited
};

bool DirectStartKeepsUserRights(TokenSplit split, bool underWine);

}  // namespace ferncrest
