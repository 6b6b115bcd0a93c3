// Minisign checks of update packages against signatures made by Debian's
// minisign: both algorithms, and every way a key or signature can be wrong.

#include <gtest/gtest.h>

#include "services/updater/signature.h"
#include "shared/atomic_file.h"
#include "shared/base64.h"
#include "support/temp_dir.h"
#include "updater_fixture.h"

namespace quarnelle::testing {
namespace {

using updater::verify_package_signature;

// The order of the members matters: temp_ comes first because key_ and package_path_ are built
// from it, and being destroyed last it outlives both. Each test gets a new directory, key and
// package file.
class PackageSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test signs a package
    // that wasn't written.
    ASSERT_TRUE(write_file_atomically(package_path_, package_));
  }
  TempDir temp_{"quarnelle-signature"};
  SigningKey key_{temp_ / "key"};
  std::string package_ = package_bytes(70000);
  std::filesystem::path package_path_ = temp_ / "package.bin";
};

TEST_F(PackageSignature, BothMinisignAlgorithmsOfTheRightKeyAreAccepted) {
  const std::string prehashed = key_.sign(package_path_);
  const std::string legacy = key_.sign(package_path_, /*legacy=*/true);
  // Different texts show that the legacy flag took effect; otherwise the two checks below could be
  // testing one algorithm twice.
  ASSERT_NE(prehashed, legacy);
  EXPECT_TRUE(verify_package_signature(package_, prehashed, key_.pubkey_base64()));
  EXPECT_TRUE(verify_package_signature(package_, legacy, key_.pubkey_base64()));
  // White space around the configured texts does not matter.
  EXPECT_TRUE(verify_package_signature(package_, prehashed + "\n", key_.pubkey_base64() + "\n"));
  EXPECT_TRUE(updater::verify_package_file(package_path_, prehashed, key_.pubkey_base64()));
}

TEST_F(PackageSignature, WrongInputsFailWithTheirOwnMessage) {
  const std::string signature = key_.sign(package_path_);
  SigningKey other(temp_ / "other");
  const std::string other_signature = other.sign(package_path_);
  std::string tampered = package_;
  // Flips a single bit and keeps the length, so only the content can give the change away.
  tampered[12345] ^= 0x01;
  const std::string signature_file = base64_decode(signature).value();
  std::string forged_comment = signature_file;
  // The leading newline keeps the search from matching inside "untrusted comment: " on the first
  // line. The searched text is 18 characters long, so the x lands at the start of the comment's
  // own text and the signature lines stay as they were.
  forged_comment.insert(forged_comment.find("\ntrusted comment: ") + 18, "x");

  struct Case {
    const char* what;
    std::string package;
    std::string signature;
    std::string pubkey;
    std::string message_start;
  };
  // Apart from the last row, each row spoils one input and keeps the others valid, so the start of
  // the message tells which step refused it.
  const std::vector<Case> cases = {
      {"a changed byte", tampered, signature, key_.pubkey_base64(), "签名不匹配："},
      {"signed by another key", package_, other_signature, key_.pubkey_base64(), "签名不匹配："},
      {"a changed trusted comment", package_, base64_encode(forged_comment), key_.pubkey_base64(), "签名不匹配："},
      {"key not base64", package_, signature, "不是 base64!", "base64 解码失败："},
      {"key text is no minisign key", package_, signature, base64_encode("hello\nworld\n"), "公钥无效："},
      {"signature not base64", package_, "@@@@", key_.pubkey_base64(), "base64 解码失败："},
      {"signature text is no signature", package_, base64_encode("untrusted comment: x\nabc\n"),
       key_.pubkey_base64(), "签名无效："},
      // The key is looked at first: a broken key hides a broken signature.
      {"both broken", package_, "@@@@", base64_encode("just one line"), "公钥无效："},
  };
  for (const auto& c : cases) {
    auto outcome = verify_package_signature(c.package, c.signature, c.pubkey);
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_TRUE(outcome.error().starts_with(c.message_start)) << c.what << ": " << outcome.error();
  }
}

// The base64 itself is valid and decodes to bytes that can't occur in UTF-8 in this order, so the
// failure has to come after decoding. Key and signature share one message.
TEST_F(PackageSignature, TextsThatAreNotUtf8FailWithExactlyThatMessage) {
  const std::string not_utf8 = base64_encode("\xff\xfe\x80 signature");
  auto bad_signature = verify_package_signature(package_, not_utf8, key_.pubkey_base64());
  ASSERT_FALSE(bad_signature);
  EXPECT_EQ(bad_signature.error(), "签名内容不是 UTF-8");
  auto bad_key = verify_package_signature(package_, key_.sign(package_path_), not_utf8);
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error(), "签名内容不是 UTF-8");
}

// Key and signature are valid, so only the reading can fail. A directory in place of the file must
// give the same kind of message as a missing file.
TEST_F(PackageSignature, AMissingPackageFileFailsAsARead) {
  auto outcome = updater::verify_package_file(temp_ / "missing.bin", key_.sign(package_path_), key_.pubkey_base64());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("读取更新包失败：")) << outcome.error();
  auto folder = updater::verify_package_file(temp_.path(), key_.sign(package_path_), key_.pubkey_base64());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("读取更新包失败：")) << folder.error();
}

}  // namespace
}  // namespace quarnelle::testing
