// The proxy list rule on arbitrary texts (a configuration script or the
// registry can hand over anything), and the tunnel reply check on the same
// bytes taken as a proxy's answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/core/proxy_list.h"
#include "net/core/proxy_tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  ferncrest::ProxyChoice choice;
  choice.host = "unchanged";
  const bool taken = ferncrest::ReadProxyList(text, choice);
  if (taken) {
    // A taken piece names a host without the separators that cut it out, and
    // a port.
    if (choice.type != ferncrest::kProxyHttpTunnel || choice.host.empty() || choice.port == 0 ||
        choice.host.find(';') != std::string::npos || choice.host.find(':') != std::string::npos ||
        text.find(choice.host) == std::string::npos) {
      std::abort();
    }
  } else if (choice.type != ferncrest::kProxyDirect || choice.host != "unchanged") {
    std::abort();
  }
  uint16_t port = 0;
  if (ferncrest::ReadProxyPort(text, &port) && port == 0) std::abort();

  const std::string status = ferncrest::TunnelReplyStatus(text.data(), text.size());
  if (!status.empty() && status.size() != 3) std::abort();
  if (ferncrest::TunnelReplyAccepted(text.data(), text.size()) && status != "200") std::abort();
  return 0;
}
