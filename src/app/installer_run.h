// The installer's run from its first act to its exit code: one instance per
// logon, the process-wide state, the start values and the start report, the
// main window and its message loop, the quit report. Whatever happens in
// between, the run ends the same way, with exit code 0.
#pragma once

namespace ferncrest {

int RunInstaller();

}  // namespace ferncrest
