// Key files as the ordinary tools write them, and every other kind of text
// refused with its reason.

#include "engine/ec_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ecdsa_p256.h"
#include "testsupport/test_keys.h"

namespace {

std::string PublicKeyFault(const std::string& text) {
  EcPoint point{};
  std::string reason;
  return ParsePublicKeyPem(text, &point, &reason) ? "taken" : reason;
}

std::string PrivateKeyFault(const std::string& text) {
  EcPrivateKey key;
  std::string reason;
  return ParsePrivateKeyPem(text, &key, &reason) ? "taken" : reason;
}

// Signer A's public key with its DER changed, written back as PEM.
std::string ChangedPublicKey(const std::function<void(std::vector<uint8_t>&)>& change) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string pem = kSignerAPublic;
  std::string body;
  for (size_t at = pem.find('\n') + 1; pem.compare(at, 5, "-----") != 0;) {
    const size_t end = pem.find('\n', at);
    body += pem.substr(at, end - at);
    at = end + 1;
  }
  std::vector<uint8_t> der;
  for (size_t i = 0; i + 4 <= body.size(); i += 4) {
    uint32_t value = 0;
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = body[i + j];
      padding += c == '=';
      value = value << 6 | (c == '=' ? 0 : static_cast<uint32_t>(std::string(kDigits).find(c)));
    }
    der.push_back(static_cast<uint8_t>(value >> 16));
    if (padding < 2) der.push_back(static_cast<uint8_t>(value >> 8));
    if (padding < 1) der.push_back(static_cast<uint8_t>(value));
  }
  change(der);
  std::string encoded;
  for (size_t i = 0; i < der.size(); i += 3) {
    uint32_t value = static_cast<uint32_t>(der[i]) << 16;
    if (i + 1 < der.size()) value |= static_cast<uint32_t>(der[i + 1]) << 8;
    if (i + 2 < der.size()) value |= der[i + 2];
    encoded += kDigits[value >> 18 & 63];
    encoded += kDigits[value >> 12 & 63];
    encoded += i + 1 < der.size() ? kDigits[value >> 6 & 63] : '=';
    encoded += i + 2 < der.size() ? kDigits[value & 63] : '=';
  }
  return "-----BEGIN PUBLIC KEY-----\n" + encoded + "\n-----END PUBLIC KEY-----\n";
}

TEST(KeyFiles, ReadAsTheToolsWriteThem) {
  EcPoint a{};
  EcPoint b{};
  std::string reason;
  ASSERT_TRUE(ParsePublicKeyPem(kSignerAPublic, &a, &reason)) << reason;
  ASSERT_TRUE(ParsePublicKeyPem(kSignerBPublic, &b, &reason)) << reason;
  EXPECT_TRUE(IsUsableP256Key(a));
  EcPrivateKey sec1;
  EcPrivateKey pkcs8;
  ASSERT_TRUE(ParsePrivateKeyPem(kSignerAPrivate, &sec1, &reason)) << reason;
  ASSERT_TRUE(ParsePrivateKeyPem(kSignerBPrivate, &pkcs8, &reason)) << reason;
  EXPECT_EQ(sec1.point, a);
  EXPECT_EQ(pkcs8.point, b);
  // CR LF line ends, as a key copied through Windows has them.
  std::string crlf;
  for (char c : std::string(kSignerAPublic)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(PublicKeyFault(crlf), "taken");
  EXPECT_EQ(PublicKeyFault(ChangedPublicKey([](std::vector<uint8_t>&) {})), "taken");
}

// Signatures made here verify with the public key alone, and not over another
// digest or with another key.
TEST(KeyFiles, SignAndVerifyThroughThePlatform) {
  EcPrivateKey key;
  std::string reason;
  ASSERT_TRUE(ParsePrivateKeyPem(kSignerBPrivate, &key, &reason)) << reason;
  Sha256Digest digest{};
  digest[0] = 1;
  EcdsaSignature signature{};
  ASSERT_EQ(SignEcdsaP256(key, digest, &signature), EcdsaResult::Valid);
  EXPECT_EQ(VerifyEcdsaP256(key.point, digest, signature), EcdsaResult::Valid);
  digest[31] = 1;
  EXPECT_EQ(VerifyEcdsaP256(key.point, digest, signature), EcdsaResult::Invalid);
  EcPrivateKey other;
  ASSERT_TRUE(ParsePrivateKeyPem(kSignerAPrivate, &other, &reason));
  EXPECT_EQ(VerifyEcdsaP256(other.point, digest, signature), EcdsaResult::Invalid);
  // A secret that is not its point's cannot sign.
  other.secret = key.secret;
  EXPECT_EQ(SignEcdsaP256(other, digest, &signature), EcdsaResult::BadKey);
}

TEST(KeyFiles, RefuseEveryOtherKeyWithItsReason) {
  const std::string notPublic = "it is not a PEM public key (-----BEGIN PUBLIC KEY-----)";
  const std::string badPem = "its PEM text is malformed";
  const std::string badDer = "its key data are malformed";
  const std::string rsa = "it is an RSA key, not an ECDSA P-256 key";
  const std::string otherCurve = "it is a key on another curve than P-256";
  EXPECT_EQ(PublicKeyFault(kRsaPublic), rsa);
  EXPECT_EQ(PublicKeyFault("-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n"),
            rsa);
  EXPECT_EQ(PublicKeyFault(kP384Public), otherCurve);
  EXPECT_EQ(PublicKeyFault(kCompressedPublic),
            "its point is compressed; write the key with the uncompressed point");
  EXPECT_EQ(PublicKeyFault(kSignerAPrivate),
            "it holds a private key: trust its public key (openssl ec -in KEY.pem -pubout)");
  EXPECT_EQ(PublicKeyFault(""), notPublic);
  EXPECT_EQ(PublicKeyFault("just text\n"), notPublic);
  EXPECT_EQ(PublicKeyFault(std::string(kSignerAPublic) + kSignerBPublic), notPublic);
  EXPECT_EQ(PublicKeyFault("-----BEGIN PUBLIC KEY-----\nMFkw\n"), badPem);
  EXPECT_EQ(PublicKeyFault("-----BEGIN PUBLIC KEY-----\nMFk*\n-----END PUBLIC KEY-----\n"), badPem);
  EXPECT_EQ(PublicKeyFault("-----BEGIN PUBLIC KEY-----\nMFk\n-----END PUBLIC KEY-----\n"), badPem);
  EXPECT_EQ(PublicKeyFault("-----BEGIN PUBLIC KEY-----\nM=kw\n-----END PUBLIC KEY-----\n"), badPem);
  EXPECT_EQ(PublicKeyFault("-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PRIVATE KEY-----\n"), badPem);

  EXPECT_EQ(PublicKeyFault(ChangedPublicKey([](std::vector<uint8_t>& der) { der.pop_back(); })),
            badDer);
  EXPECT_EQ(PublicKeyFault(ChangedPublicKey([](std::vector<uint8_t>& der) { der.push_back(0); })),
            badDer);
  EXPECT_EQ(PublicKeyFault(ChangedPublicKey([](std::vector<uint8_t>& der) { der[1] = 0xFF; })),
            badDer);
  EXPECT_EQ(PublicKeyFault(ChangedPublicKey([](std::vector<uint8_t>& der) { der[26] = 0x05; })),
            badDer);  // the point's first byte: neither 04 nor a compressed form
  EXPECT_EQ(PublicKeyFault(ChangedPublicKey([](std::vector<uint8_t>& der) { der[12] = 0x02; })),
            "it is a key of another kind than ECDSA P-256");
  // A point that is not on the curve is the platform's to refuse: libcrypto
  // refuses it at once, Wine's CNG takes it but verifies nothing with it.
  EcPoint offCurve{};
  std::string reason;
  ASSERT_TRUE(ParsePublicKeyPem(
      ChangedPublicKey([](std::vector<uint8_t>& der) { der.back() ^= 1; }), &offCurve, &reason));
  if (IsUsableP256Key(offCurve)) {
    EcPrivateKey signer;
    ASSERT_TRUE(ParsePrivateKeyPem(kSignerAPrivate, &signer, &reason));
    const Sha256Digest digest{};
    EcdsaSignature signature{};
    ASSERT_EQ(SignEcdsaP256(signer, digest, &signature), EcdsaResult::Valid);
    EXPECT_NE(VerifyEcdsaP256(offCurve, digest, signature), EcdsaResult::Valid);
  }

  EXPECT_EQ(PrivateKeyFault(kSignerAPublic),
            "it is not a PEM private key (-----BEGIN EC PRIVATE KEY----- or "
            "-----BEGIN PRIVATE KEY-----)");
  EXPECT_EQ(PrivateKeyFault(kP384Private), otherCurve);
  EXPECT_EQ(PrivateKeyFault("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"),
            rsa);
  // SEC1 that names the curve but leaves out the public point.
  EXPECT_EQ(PrivateKeyFault("-----BEGIN EC PRIVATE KEY-----\nMDECAQEEIAcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHoAoGCCqGSM49AwEH\n"
                            "-----END EC PRIVATE KEY-----\n"),
            "it does not hold its public key");
}

}  // namespace
