#include "system/core/welcome_address.h"

#include "kvt/address_rule.h"
#include "util/core/text_ops.h"

namespace ferncrest {
namespace {

bool Unreserved(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "-_.!~*'()"; *p; ++p) {
    if (c == static_cast<unsigned char>(*p)) return true;
  }
  return false;
}

std::string Encode(const std::string& utf8, bool encodeApostrophe) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (Unreserved(c) && !(encodeApostrophe && c == '\'')) {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    }
  }
  return out;
}

bool Openable(const std::string& address) {
  return address.find('\0') == std::string::npos && kvt::IsOpenableAddress(address.c_str());
}

WelcomeAddress Build(const std::string& base, bool configured, const WelcomeInputs& in, const Md5Text& md5) {
  WelcomeAddress result;
  result.configured = configured;
  std::string url = base + WelcomeSeparator(base) + "_channel=" + EncodeAddressValue(in.channel) +
                    "&_mid=" + EncodeAddressValue(in.mid) + "&cam=" + EncodeAddressValue(in.cam) +
                    "&app_version=" + EncodeAddressValue(in.version) + "&time_stamp=" + FormatInt64(in.timeStamp);
  result.sessionId = md5 ? md5(url) : std::string();
  url += "&session_id=" + EncodeAddressValue(result.sessionId);
  if (configured) url += "&ad_account=" + EncodeAddressValue(in.account) + "&def_welcom_url=" + UrlEncode(in.defaultBase);
  result.url = std::move(url);
  return result;
}

}  // namespace

std::string UrlEncode(const std::string& utf8) { return Encode(utf8, false); }

std::string EncodeAddressValue(const std::string& utf8) { return Encode(utf8, true); }

std::string WelcomeSeparator(const std::string& base) {
  const std::string::size_type question = base.find('?');
  if (question == std::string::npos) return "?";
  if (question + 1 == base.size()) return "";
  const std::string::size_type ampersand = base.find('&');
  if (ampersand != std::string::npos && ampersand + 1 == base.size()) return "";
  return "&";
}

WelcomeAddress BuildWelcomeAddress(const WelcomeInputs& inputs, const Md5Text& md5) {
  if (!inputs.configuredBase.empty() && Openable(inputs.configuredBase)) {
    WelcomeAddress configured = Build(inputs.configuredBase, true, inputs, md5);
    if (Openable(configured.url)) return configured;
  }
  WelcomeAddress fallback = Build(inputs.defaultBase, false, inputs, md5);
  if (!Openable(inputs.defaultBase) || !Openable(fallback.url)) fallback.url.clear();
  return fallback;
}

}  // namespace ferncrest
