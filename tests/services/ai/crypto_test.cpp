/*
 * Checks the base64 codec, the sealing of API keys and the reading of a provider's key back from
 * the database. The codec comes first because the key tests take stored keys apart and rebuild
 * damaged ones with it. A sealed key is tested both through decrypt_api_key and by handing its
 * pieces to the cipher directly. The failure cases tell the stage that refused by the start of the
 * error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/ai/crypto.h"
#include "support/app_fixture.h"

namespace scrivane::ai {
namespace {

// The key is 32 equal bytes, so the same fill gives ciphers that open each other's output and
// another fill gives a wrong key.
Cipher make_cipher(char fill) { return *Cipher::create(std::string(32, fill)); }

TEST(Base64, RoundTripsAndMatchesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    // The fallback text keeps a failed decode apart from the empty vector's valid empty result.
    EXPECT_EQ(base64_decode(encoded).value_or("<error>"), plain) << encoded;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
}

TEST(Base64, IsStrict) {
  // "Zh==" and "Zm9=" have the right shape but leave nonzero bits under the padding: 'h' is 33,
  // whose low four bits are 0001.
  for (const char* bad : {"Zg", "Zg=", "Zm9v Yg==", "Zm9v\nYg==", "Zg==Zg==", "Z===", "Zh==", "Zm9=", "Zm9v!A=="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

TEST(ApiKeyCrypto, StoredFormIsNonceCipherTextAndTag) {
  Cipher cipher = make_cipher('k');
  const std::string key = "sk-密钥-123";
  auto a = encrypt_api_key(cipher, key).value();
  auto b = encrypt_api_key(cipher, key).value();
  EXPECT_NE(a, b);  // a fresh nonce each time
  for (const auto& stored : {a, b}) {
    EXPECT_EQ(stored.find(key), std::string::npos);
    auto raw = base64_decode(stored).value();
    // 28 is the 12-byte nonce plus the 16-byte tag; the 13-byte key here makes 41 raw bytes.
    ASSERT_EQ(raw.size(), key.size() + 28);
    auto plain = cipher.open(raw.substr(0, 12), raw.substr(12));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, key);
    EXPECT_EQ(decrypt_api_key(cipher, stored).value(), key);
  }
}

TEST(ApiKeyCrypto, DecryptionFailures) {
  Cipher cipher = make_cipher('k');
  const std::string good = encrypt_api_key(cipher, "sk-1").value();
  std::string flipped = base64_decode(good).value();
  // "sk-1" fills bytes 12 to 15, so this changes the last cipher-text byte and leaves the tag,
  // from 16 on, intact.
  flipped[15] = static_cast<char>(flipped[15] ^ 1);
  std::string flipped_nonce = base64_decode(good).value();
  flipped_nonce[0] = static_cast<char>(flipped_nonce[0] ^ 0x80);
  auto nonce = random_bytes(12).value();
  // Sealed with the right key, so the tag verifies and the refusal comes from the UTF-8 check.
  auto not_utf8 = base64_encode(nonce + cipher.seal(nonce, "\xff\xfe").value());

  struct Case {
    const char* name;
    std::string stored;
    const char* prefix;
  } cases[] = {
      {"not base64", "@@@@", "base64 解码失败: "},
      {"white space", good.substr(0, 4) + " " + good.substr(4), "base64 解码失败: "},
      {"11 bytes", base64_encode(std::string(11, 'x')), "密文长度异常"},
      // Nonce alone: refused before the buffer is split, not read as an
      // empty cipher text.
      {"12 bytes", base64_encode(std::string(12, 'x')), "密文长度异常"},
      {"27 bytes", base64_encode(std::string(27, 'x')), "密文长度异常"},
      {"28 bytes of noise", base64_encode(std::string(28, 'x')), "解密失败: "},
      {"one cipher-text bit", base64_encode(flipped), "解密失败: "},
      {"one nonce bit", base64_encode(flipped_nonce), "解密失败: "},
      {"plain text not UTF-8", not_utf8, "明文非 UTF-8: "},
  };
  for (const auto& c : cases) {
    auto r = decrypt_api_key(cipher, c.stored);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Custom) << c.name;
    EXPECT_TRUE(r.error().text().starts_with(c.prefix)) << c.name << ": " << r.error().text();
  }
  auto wrong_key = decrypt_api_key(make_cipher('z'), good);
  ASSERT_FALSE(wrong_key);
  EXPECT_TRUE(wrong_key.error().text().starts_with("解密失败: "));
}

class ProviderKeyTest : public test::AppTest {};

// Both cases are a success holding nullopt, not an error: a row created without a key, and an id
// with no row.
TEST_F(ProviderKeyTest, MissingRowAndNullKeyDecryptToNothing) {
  auto id = ok("create_provider", R"({"input":{"name":"无密钥","endpoint":"http://x","model":"m"}})").get<std::int64_t>();
  EXPECT_EQ(decrypt_provider_api_key(state().db, state().cipher, id).value(), std::nullopt);
  EXPECT_EQ(decrypt_provider_api_key(state().db, state().cipher, id + 100).value(), std::nullopt);
}

}  // namespace
}  // namespace scrivane::ai
