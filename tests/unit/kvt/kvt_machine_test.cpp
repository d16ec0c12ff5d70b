// The machine id, address opening and the data helpers of Kvt.dll.
#include <gtest/gtest.h>

#include <string>

#include "../../../kvt/address_rule.h"
#include "kvt_library.h"
#include "support/test_support.h"
#include "test_helpers.h"

namespace ferncrest::testing {
namespace {

std::string MachineGuidFromRegistry() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS)
    return std::string();
  wchar_t value[80] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? Utf8(value) : std::string();
}

TEST(KvtMachineId, IsTheMd5OfTheMachineGuid) {
  const KvtLibrary& lib = KvtLibrary::Get();
  ASSERT_TRUE(lib.complete);
  std::string guid = MachineGuidFromRegistry();
  if (guid.empty()) guid = ReadWholeFile(KvtDataFolder() + L"machine-guid.txt");  // made once by the library
  ASSERT_FALSE(guid.empty());
  const char* mid = lib.mid();
  ASSERT_NE(mid, nullptr);
  const std::string first = mid;
  EXPECT_EQ(first, Md5Hex(guid));
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(std::string(lib.mid()), first);
  EXPECT_EQ(std::string(lib.mid_ex(2)), first);
}

struct AddressCase {
  const char* address;
  bool openable;
};

class OpenableAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(OpenableAddress, FollowsTheRule) {
  EXPECT_EQ(kvt::IsOpenableAddress(GetParam().address), GetParam().openable);
  // Refused addresses never reach the shell (accepted ones would start a browser).
  const KvtLibrary& lib = KvtLibrary::Get();
  ASSERT_TRUE(lib.complete);
  if (!GetParam().openable) {
    EXPECT_EQ(lib.open_url(GetParam().address), KVT_E_REFUSED);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenableAddress,
    ::testing::Values(AddressCase{"http://127.0.0.6/welcome?a=1&b=2", true},
                      AddressCase{"https://www.example.com/", true}, AddressCase{"HTTP://EXAMPLE.COM", true},
                      AddressCase{"https://example.com/%E4%B8%AD#top", true},
                      AddressCase{u8"https://example.com/中文", true}, AddressCase{nullptr, false},
                      AddressCase{"", false}, AddressCase{"file:///C:/Windows/system32/calc.exe", false},
                      AddressCase{"C:\\Windows\\notepad.exe", false}, AddressCase{"javascript:alert(1)", false},
                      AddressCase{"mailto:a@example.com", false}, AddressCase{"ftp://example.com/", false},
                      AddressCase{"http://", false}, AddressCase{"http:///path", false},
                      AddressCase{"httpx://example.com", false}, AddressCase{" http://example.com", false},
                      AddressCase{"http://exa mple.com", false}, AddressCase{"http://example.com/\"x", false},
                      AddressCase{"http://example.com/'x", false}, AddressCase{"http://example.com/\tx", false},
                      AddressCase{"http://example.com/\r\nx", false}, AddressCase{"http://example.com/\x7f", false},
                      AddressCase{"\"http://example.com\" --flag", false},
                      AddressCase{"http://example.com/\xe3\x80\x80x", false},  // ideographic space
                      AddressCase{"http://example.com/\xc2\xa0x", false},      // no-break space
                      AddressCase{"http://example.com/\xff", false}));          // not UTF-8

TEST(KvtOpenUrl, RefusesOverlongAddresses) {
  const std::string longest = "http://example.com/" + std::string(kvt::kMaxOpenableAddress - 19, 'a');
  EXPECT_TRUE(kvt::IsOpenableAddress(longest.c_str()));
  const std::string longer = longest + "a";
  EXPECT_FALSE(kvt::IsOpenableAddress(longer.c_str()));
  EXPECT_EQ(KvtLibrary::Get().open_url(longer.c_str()), KVT_E_REFUSED);
}

TEST(KvtData, BuildAndDecryptHandBackACopy) {
  const KvtLibrary& lib = KvtLibrary::Get();
  ASSERT_TRUE(lib.complete);
  const std::string bytes("ab\0\xff" "c", 5);
  int count = -1;
  unsigned char* built = lib.build_http_data(1, bytes.data(), 5, &count, 0, "/v1.1");
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(built), 5), bytes);
  lib.data_free(built);

  count = -1;
  unsigned char* decrypted = lib.decrypt_data(bytes.data(), 5, &count);
  ASSERT_NE(decrypted, nullptr);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(decrypted), 5), bytes);
  lib.data_free(decrypted);

  count = -1;
  EXPECT_EQ(lib.build_http_data(1, nullptr, 5, &count, 0, "/v1.1"), nullptr);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(lib.decrypt_data(bytes.data(), 0, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lib.decrypt_data(bytes.data(), 5, nullptr), nullptr);
  lib.data_free(nullptr);
}

}  // namespace
}  // namespace ferncrest::testing
