#include "util/authenticode.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace ferncrest {
namespace {

using testing::FixturePath;

PublisherPolicy TestPublisher() {
  PublisherPolicy policy;
  policy.subjects = {L"Ferncrest Test Publisher"};
  return policy;
}

struct Case {
  const wchar_t* fixture;
  SignatureStatus expected;
};

class SignatureOfFixture : public ::testing::TestWithParam<Case> {};

TEST_P(SignatureOfFixture, IsClassified) {
  const VerifiedFile file = VerifyPublisherSignature(FixturePath(GetParam().fixture), TestPublisher());
  EXPECT_EQ(file.status(), GetParam().expected) << SignatureStatusText(file.status()) << " trust 0x" << std::hex
                                                << file.trust_result();
  EXPECT_EQ(file.ok(), GetParam().expected == SignatureStatus::kOk);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SignatureOfFixture,
    ::testing::Values(Case{L"signed_ok.exe", SignatureStatus::kOk},
                      Case{L"signed_unsigned.exe", SignatureStatus::kNotSigned},
                      Case{L"signed_tampered.exe", SignatureStatus::kBadDigest},
                      Case{L"signed_other.exe", SignatureStatus::kPublisherNotAllowed},
                      Case{L"no_such_file.exe", SignatureStatus::kCannotOpen}));

DWORD WINAPI PrepareChecks(void*) {
  PrepareSignatureChecks();
  return 0;
}

// The preparation only sets the machinery up: checks beside it and after it
// find what they find without it.
TEST(Authenticode, PreparingTheChecksChangesNoResult) {
  const HANDLE thread = CreateThread(nullptr, 0, PrepareChecks, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  const Case cases[] = {{L"signed_ok.exe", SignatureStatus::kOk},
                        {L"signed_tampered.exe", SignatureStatus::kBadDigest},
                        {L"signed_other.exe", SignatureStatus::kPublisherNotAllowed}};
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyPublisherSignature(FixturePath(c.fixture), TestPublisher()).status(), c.expected) << "beside";
  }
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  PrepareSignatureChecks();
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyPublisherSignature(FixturePath(c.fixture), TestPublisher()).status(), c.expected) << "after";
  }
}

TEST(Authenticode, ReportsSignerAndThumbprint) {
  const VerifiedFile file = VerifyPublisherSignature(FixturePath(L"signed_ok.exe"), TestPublisher());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.signer(), L"Ferncrest Test Publisher");
  EXPECT_EQ(file.thumbprint().size(), 40u);
  EXPECT_EQ(file.thumbprint().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Authenticode, ThumbprintListNarrowsTheSubject) {
  const std::string real = VerifyPublisherSignature(FixturePath(L"signed_ok.exe"), TestPublisher()).thumbprint();
  ASSERT_FALSE(real.empty());

  PublisherPolicy pinned = TestPublisher();
  std::string upper = real;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  pinned.thumbprints = {"0000000000000000000000000000000000000000", upper};
  EXPECT_TRUE(VerifyPublisherSignature(FixturePath(L"signed_ok.exe"), pinned).ok());

  pinned.thumbprints = {"0000000000000000000000000000000000000000"};
  EXPECT_EQ(VerifyPublisherSignature(FixturePath(L"signed_ok.exe"), pinned).status(),
            SignatureStatus::kPublisherNotAllowed);
}

TEST(Authenticode, BuildSettingsAcceptTheTestPublisher) {
  EXPECT_TRUE(VerifyPublisherSignature(FixturePath(L"signed_ok.exe")).ok());
}

TEST(Authenticode, HeldFileCannotBeReplacedOrRemoved) {
  testing::ScratchDir dir;
  const std::wstring copy = dir / L"package.exe";
  ASSERT_TRUE(CopyFileW(FixturePath(L"signed_ok.exe").c_str(), copy.c_str(), FALSE));
  {
    VerifiedFile file = VerifyPublisherSignature(copy, TestPublisher());
    ASSERT_TRUE(file.ok());
    HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(copy.c_str()));
    EXPECT_FALSE(MoveFileW(copy.c_str(), (dir / L"moved.exe").c_str()));

    // Running the held file still works: that is what the check is for.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring command = L"\"" + copy + L"\"";
    ASSERT_TRUE(CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    WaitForSingleObject(process.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  EXPECT_TRUE(DeleteFileW(copy.c_str())) << "released once the result is gone";
}

TEST(Authenticode, FileOpenForWritingElsewhereIsRefused) {
  testing::ScratchDir dir;
  const std::wstring copy = dir / L"package.exe";
  ASSERT_TRUE(CopyFileW(FixturePath(L"signed_ok.exe").c_str(), copy.c_str(), FALSE));
  HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(VerifyPublisherSignature(copy, TestPublisher()).status(), SignatureStatus::kCannotOpen);
  CloseHandle(writer);
}

}  // namespace
}  // namespace ferncrest
