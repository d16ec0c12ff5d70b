#include "ui/ui_scale.h"

#include "net/network_settings.h"

namespace ferncrest {

double GetUiScale() {
  NetworkSettings* settings = NetworkSettings::Instance();
  return settings ? settings->UiScale : 1.0;
}

void SetUiScale(double scale) {
  if (NetworkSettings* settings = NetworkSettings::Instance()) settings->UiScale = scale;
}

}  // namespace ferncrest
