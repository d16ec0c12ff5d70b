// The user-mode exception policy is changed where kernel32 has it and left
// alone where it does not (Windows XP, Windows 8 and later, Wine), through an
// injected lookup of kernel32's exports.
#include "../../../kvt/exception_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferncrest::kvt {
namespace {

// What the fake policy functions saw and answer.
struct FakePolicy {
  bool has_get = true;
  bool has_set = true;
  BOOL get_result = TRUE;
  DWORD flags = 0;
  std::vector<std::string> calls;
  std::vector<DWORD> set_flags;
};
FakePolicy g_fake;

BOOL WINAPI FakeGet(LPDWORD flags) {
  g_fake.calls.push_back("get");
  *flags = g_fake.flags;
  return g_fake.get_result;
}

BOOL WINAPI FakeSet(DWORD flags) {
  g_fake.calls.push_back("set");
  g_fake.set_flags.push_back(flags);
  return TRUE;
}

FARPROC FakeLookup(const char* name) {
  const std::string wanted = name;
  if (wanted == "GetProcessUserModeExceptionPolicy" && g_fake.has_get)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeGet));
  if (wanted == "SetProcessUserModeExceptionPolicy" && g_fake.has_set)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeSet));
  return nullptr;
}

TEST(ExceptionPolicy, ClearsTheCallbackFilterFlagOnlyWhereBothFunctionsExist) {
  struct Case {
    const char* what;
    bool has_get, has_set;
    BOOL get_result;
    DWORD flags;
    bool changed;
    std::vector<std::string> calls;
    std::vector<DWORD> set_flags;
  };
  const Case cases[] = {
      {"both present, flag set", true, true, TRUE, 0x5, true, {"get", "set"}, {0x4}},
      {"the query fails", true, true, FALSE, 0x1, false, {"get"}, {}},
      {"no query function", false, true, TRUE, 0x1, false, {}, {}},
      {"no setting function", true, false, TRUE, 0x1, false, {}, {}},
      {"neither (XP, Windows 8 and later, Wine)", false, false, TRUE, 0x1, false, {}, {}},
  };
  for (const Case& c : cases) {
    g_fake = FakePolicy{c.has_get, c.has_set, c.get_result, c.flags, {}, {}};
    EXPECT_EQ(LetCallbackExceptionsThrough(FakeLookup), c.changed) << c.what;
    EXPECT_EQ(g_fake.calls, c.calls) << c.what;
    EXPECT_EQ(g_fake.set_flags, c.set_flags) << c.what;
  }
  EXPECT_FALSE(LetCallbackExceptionsThrough(nullptr));
}

TEST(ExceptionPolicy, TheRealLookupFindsKernel32Exports) {
  EXPECT_NE(FindKernelExport("GetProcAddress"), nullptr);
  EXPECT_EQ(FindKernelExport("NoSuchKernelExport"), nullptr);
}

}  // namespace
}  // namespace ferncrest::kvt
