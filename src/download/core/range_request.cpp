#include "download/core/range_request.h"

#include "util/core/text_ops.h"

namespace ferncrest {

std::string BuildRangeRequest(const std::string& host, const std::string& path, int64_t first, int64_t last) {
  std::string request;
  request += "GET " + path + " HTTP/1.1\r\n";
  request += "Host:" + host + "\r\n";
  request += "Accept:*/*\r\n";
  request += "Range:bytes=" + FormatInt64(first) + "-" + FormatInt64(last) + "\r\n";
  request += "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";
  request += "Connection:close\r\n";
  request += "\r\n";
  return request;
}

}  // namespace ferncrest
