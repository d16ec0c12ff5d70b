// The DNS reply reader on arbitrary datagrams: the whole check and walk for
// one fixed query (the seeds are replies to it), and the answer walk and the
// name decoder on their own wherever the bytes put them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/core/dns_message.h"

using ferncrest::DnsResult;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string query = ferncrest::BuildDnsQuery("www.example.com", 0x1234);

  DnsResult result;
  ferncrest::ParseDnsReply(data, size, query, &result);
  if (result.count < 0 || result.count > ferncrest::kDnsMaxAddresses) abort();

  DnsResult walked;
  ferncrest::ParseDnsAnswers(data, size, 12, &walked);
  if (walked.count < 0 || walked.count > ferncrest::kDnsMaxAddresses) abort();

  if (size > 0) {
    size_t offset = data[0] % size;
    std::string name;
    if (ferncrest::DecodeDnsName(data, size, &offset, &name) && (offset > size || name.size() > 255)) abort();
  }
  return 0;
}
