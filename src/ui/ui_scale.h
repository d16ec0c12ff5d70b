// The process-wide display scale: UiScale multiplies every design length of
// every element; DpiFactor is the display's factor, computed once. Both live in
// NetworkSettings, the shared record of the process; without a record (tools
// that draw before the process context exists) the scale is 1.
#pragma once

namespace ferncrest {

double GetUiScale();
void SetUiScale(double scale);

}  // namespace ferncrest
