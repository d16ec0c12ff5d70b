// The welcome address opened after a successful installation: a base page
// and the installation's attribution values. Portable; the MD5 comes in as a
// function, because the program takes it from the system's CryptoAPI.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace ferncrest {

// URL encoding over UTF-8 bytes: " " becomes "+", A-Z a-z 0-9 and "-_.!~*'()"
// stay, every other byte becomes "%XX" (upper-case hexadecimal).
std::string UrlEncode(const std::string& utf8);

// The same encoding for a value placed into the address, with "'" encoded
// too: the address rule refuses quotes. Ordinary values (digits, hexadecimal,
// dotted versions, ASCII names) come out unchanged.
std::string EncodeAddressValue(const std::string& utf8);

// What goes between the base and "_channel=": "?" when the base has no "?";
// nothing when "?" is its last character or its first "&" is its last
// character; "&" otherwise (tested in that order).
std::string WelcomeSeparator(const std::string& base);

struct WelcomeInputs {
  std::string configuredBase;  // from the channel configuration (UTF-8); empty when none
  std::string defaultBase;     // the product web site's welcome page
  std::string channel;
  std::string mid;
  std::string cam;
  std::string version;
  std::string account;
  int64_t timeStamp = 0;
};

struct WelcomeAddress {
  std::string url;        // empty when not even the default base gives an openable address
  std::string sessionId;  // MD5 of the address up to "&session_id="
  bool configured = false;  // the configured base was used ("is_sem")
};

using Md5Text = std::function<std::string(const std::string& bytes)>;

// A configured base is used only when it is an openable http(s) address;
// otherwise, and when the complete address would not be openable (too long,
// for example), the address is built from the default base, without the
// account and the default-page pieces.
WelcomeAddress BuildWelcomeAddress(const WelcomeInputs& inputs, const Md5Text& md5);

}  // namespace ferncrest
