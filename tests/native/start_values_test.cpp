/*
 * Checks the values a program derives from its own file: a channel code and the seconds its
 * download took. InstallerBaseName reduces the path to a bare name, ChannelCodeFromBaseName reads
 * the code out of that name, and ChannelCode lets certain version numbers override it.
 */
#include "app/core/start_values.h"

#include <gtest/gtest.h>

namespace ferncrest {
namespace {

TEST(InstallerBaseName, DropsTheFolderAndAnExeExtension) {
  struct Case {
    const char* path;
    const char* base;
  };
  // The extension is matched in either case and dropped only when it is the whole ".exe". A name
  // that is nothing but the extension, or a path ending in a backslash, gives an empty base.
  for (const Case& c : {Case{"C:\\Downloads\\ferncrest_U12345678.exe", "ferncrest_U12345678"},
                        Case{"C:\\x\\SETUP.EXE", "SETUP"}, Case{"C:\\x\\ferncrest (1).Exe", "ferncrest (1)"},
                        Case{"C:\\x\\renamed", "renamed"}, Case{"C:\\x\\a.e", "a.e"}, Case{"C:\\x\\.exe", ""},
                        Case{"ferncrest.exe", "ferncrest"}, Case{"C:\\x\\", ""}, Case{"", ""}})
    EXPECT_EQ(InstallerBaseName(c.path), c.base) << c.path;
}

TEST(ChannelCodeFromBaseName, TakesUpToEightPlainCharactersAfterTheUnderscore) {
  struct Case {
    const char* base;
    const char* code;
  };
  // One "U" after the underscore is skipped before the eight characters are counted, so
  // U1234567890 gives 12345678. Reading stops at the first character other than a letter, digit,
  // "-", "_" or ".".
  for (const Case& c : {
           Case{"ferncrest_U12345678", "12345678"},
           Case{"ferncrest_U1234567890", "12345678"},
           Case{"ferncrest_abc", "abc"},
           Case{"ferncrest_", ""},
           Case{"ferncrest_U", ""},
           Case{"ferncrest", ""},
           Case{"ferncrest_abc (1)", "abc"},       // a browser's second copy
           Case{"ferncrest_U123 (2)", "123"},
           Case{"ferncrest_a-b_c.d", "a-b_c.d"},
           Case{"ferncrest_ab&c=1", "ab"},         // would break a request line
           Case{"ferncrest_\xe6\xb8\xa0\xe9\x81\x93", ""},  // non-ASCII ends the code at once
           Case{"ferncrest_UU12", "U12"},          // only one "U" is skipped
           Case{"a_b_c", "b_c"},                   // the first "_" counts
       })
    EXPECT_EQ(ChannelCodeFromBaseName(c.base), c.code) << c.base;
}

TEST(ChannelCode, AStoreVersionWinsOverTheFileName) {
  struct Case {
    const wchar_t* version;
    const char* code;
  };
  // The version needs exactly four parts after empty ones are dropped, and the second part decides
  // by its leading number: "97abc" counts as 97. With three or five parts, or another number, the
  // code comes from the file name.
  for (const Case& c : {Case{L"1.96.0.0", "tengxun0"}, Case{L"1.97.0.3", "qihu3600"}, Case{L"1.98.0.0", "jinshan0"},
                        Case{L"1.99.0.0", "huawei00"}, Case{L"1..97.0.3", "qihu3600"},
                        Case{L"x.97abc.0.1", "qihu3600"}, Case{L"1.97.0", "12345678"},
                        Case{L"1.95.0.3", "12345678"}, Case{L"1.100.0.0", "12345678"},
                        Case{L"1.97.0.3.1", "12345678"}, Case{L"", "12345678"}})
    EXPECT_EQ(ChannelCode("ferncrest_U12345678", c.version), c.code) << c.version;
}

TEST(DownloadSeconds, OnlyALaterLastWriteCounts) {
  // An earlier or equal last write gives 0 instead of a negative time, and a difference beyond 32
  // bits stops at INT32_MAX.
  EXPECT_EQ(DownloadSeconds(1000, 1042), 42);
  EXPECT_EQ(DownloadSeconds(1000, 1000), 0);
  EXPECT_EQ(DownloadSeconds(1000, 900), 0);
  EXPECT_EQ(DownloadSeconds(0, INT64_C(1) << 40), INT32_MAX);
}

}  // namespace
}  // namespace ferncrest
