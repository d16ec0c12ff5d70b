// netprobe: the installer's own network code from the command line.
//   netprobe head URL                 status and header lines of a HEAD
//   netprobe get URL                  status, header lines; the body to standard output
//   netprobe post URL name=value...   a multipart POST; the answer's body to standard output
//   netprobe dns SERVER HOST          the addresses the own UDP resolver finds
//   netprobe proxy URL                what the system proxy look-up chooses for URL
// One item a line; on failure the exception text. Exit code 0 on a transfer,
// 1 on a failure, 2 on a usage error. URLs are split like the downloader's:
// the scheme is ignored, the port is 80 unless given.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/core/http_message.h"
#include "net/core/ipv4_text.h"
#include "net/core/multipart_form.h"
#include "net/core/proxy_list.h"
#include "net/core/url_parts.h"
#include "net/process_context.h"
#include "net/system_proxy.h"
#include "net/tcp_http.h"
#include "net/udp_dns_query.h"
#include "util/system_dll_loading.h"
#include "util/text.h"

namespace ferncrest {
namespace {

// Large enough for any package page a developer would fetch by hand.
constexpr size_t kProbeBodyLimit = 64u << 20;

void PrintHeader(const HttpResponseHeader& header) {
  std::printf("status: %s\n", header.status.c_str());
  for (const std::string& line : header.lines) std::printf("header: %s\n", line.c_str());
}

int Head(const UrlParts& url) {
  CTCPHttp client(url.host, static_cast<uint16_t>(url.port));
  PrintHeader(client.Head(url.host, url.path));
  return 0;
}

int Get(const UrlParts& url) {
  CTCPHttp client(url.host, static_cast<uint16_t>(url.port));
  const HttpResponseHeader header = client.Get(url.host, url.path);
  PrintHeader(header);
  std::string body;
  if (header.contentLength > 0) {
    body = client.ReadFixedBody(header.contentLength, kProbeBodyLimit);
  } else if (header.status == "200") {
    body = client.ReadChunkedBody(kProbeBodyLimit);
  }
  std::printf("length: %u\n", static_cast<unsigned>(body.size()));
  std::fflush(stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  return 0;
}

int Post(const UrlParts& url, const std::vector<std::string>& fields) {
  MultipartForm form;
  for (const std::string& field : fields) {
    const size_t equals = field.find('=');
    if (equals == std::string::npos) throw "Field without value";
    form.AddField(field.substr(0, equals), field.substr(equals + 1));
  }
  CTCPHttp client(url.host, static_cast<uint16_t>(url.port));
  const std::string body = client.PostForm(url.host, url.path, form, kProbeBodyLimit);
  std::printf("length: %u\n", static_cast<unsigned>(body.size()));
  std::fflush(stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  return 0;
}

int Dns(const std::string& server, const std::string& host) {
  DnsResult result;
  if (UdpDnsQuery(server.c_str(), &result, host.c_str()) != 0) {
    std::printf("error: no address for %s\n", host.c_str());
    return 1;
  }
  for (int i = 0; i < result.count; ++i) std::printf("address: %s\n", FormatIPv4(result.addresses[i]).c_str());
  return 0;
}

int Proxy(const std::string& url) {
  ProxyChoice choice;
  LookupSystemProxy(url, choice);
  if (choice.type == kProxyDirect) {
    std::printf("proxy: direct\n");
  } else {
    std::printf("proxy: %s:%u\n", choice.host.c_str(), static_cast<unsigned>(choice.port));
  }
  return 0;
}

int Usage() {
  std::fputs("usage: netprobe head|get URL | post URL name=value... | dns SERVER HOST | proxy URL\n", stderr);
  return 2;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  const std::string& command = args[0];
  if (command == "dns") return args.size() == 3 ? Dns(args[1], args[2]) : Usage();
  if (command == "proxy") return Proxy(args[1]);
  const UrlParts url = ParseUrl(args[1]);
  if (command == "head") return Head(url);
  if (command == "get") return Get(url);
  if (command == "post") return Post(url, std::vector<std::string>(args.begin() + 2, args.end()));
  return Usage();
}

}  // namespace
}  // namespace ferncrest

int wmain(int argc, wchar_t** argv) {
  ferncrest::RestrictDllSearchToSystem();
  _setmode(_fileno(stdout), _O_BINARY);  // bodies go out byte for byte
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ferncrest::WideToUtf8(argv[i]));
  ferncrest::ProcessContext context;
  try {
    return ferncrest::Run(args);
  } catch (const char* failure) {
    std::printf("error: %s\n", failure);
  } catch (...) {
    std::printf("error: unexpected failure\n");
  }
  return 1;
}
