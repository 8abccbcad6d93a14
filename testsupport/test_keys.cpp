#include "testsupport/test_keys.h"

#include <stdexcept>

// Made with the ordinary tools for these tests only (openssl ecparam, genpkey, pkey).
const char kSignerAPrivate[] =
    "-----BEGIN EC PARAMETERS-----\n"
    "BggqhkjOPQMBBw==\n"
    "-----END EC PARAMETERS-----\n"
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIAS8GwpDsavLKPwk/XQhxL5vryJhvzHZGc87OceEyJhsoAoGCCqGSM49\n"
    "AwEHoUQDQgAEbtYiTInRuQKONT1MLRFtwWzqNYN2tI1RaWATNjmByeWmlawHI2K+\n"
    "oWu+upvPHyiYaWuroxxwErsMV0iM9pzvSA==\n"
    "-----END EC PRIVATE KEY-----\n";
const char kSignerAPublic[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbtYiTInRuQKONT1MLRFtwWzqNYN2\n"
    "tI1RaWATNjmByeWmlawHI2K+oWu+upvPHyiYaWuroxxwErsMV0iM9pzvSA==\n"
    "-----END PUBLIC KEY-----\n";
const char kSignerBPrivate[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgwk89NafkigVaMOWG\n"
    "UWXJ5s4MS2CMaf5UbaXkLZVl6iWhRANCAASA3jMqDKwY/rwB0gC0cdbc+TI8OGYS\n"
    "GKRGMfuLMD8YeBtX2ZEnIo3fE9kwQ7i786RcsfOAWeBVQM9RGz9V4/xo\n"
    "-----END PRIVATE KEY-----\n";
const char kSignerBPublic[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgN4zKgysGP68AdIAtHHW3PkyPDhm\n"
    "EhikRjH7izA/GHgbV9mRJyKN3xPZMEO4u/OkXLHzgFngVUDPURs/VeP8aA==\n"
    "-----END PUBLIC KEY-----\n";
const char kP384Public[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE/Gmdjxi5ON15MDhUn6M243bNbVul1HPu\n"
    "Q0kaqhWaSZxVRtGUX9/sqLGXToMmZz7hziS4uNk1U7lGWuzbuLvLssGM2BllTfXd\n"
    "sGEoRbYgc7mni30f0TaLZEGUfG/3Gwnx\n"
    "-----END PUBLIC KEY-----\n";
const char kP384Private[] =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MIGkAgEBBDCIWojwtrRMAL+HZ4LEUlg89Wh2TvROwqiR+xNqFjjXHqVrdmg5G+ko\n"
    "r9njkAe3PHqgBwYFK4EEACKhZANiAAT8aZ2PGLk43XkwOFSfozbjds1tW6XUc+5D\n"
    "SRqqFZpJnFVG0ZRf3+yosZdOgyZnPuHOJLi42TVTuUZa7Nu4u8uywYzYGWVN9d2w\n"
    "YShFtiBzuaeLfR/RNotkQZR8b/cbCfE=\n"
    "-----END EC PRIVATE KEY-----\n";
const char kRsaPublic[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC7PKFD4xZYUxIF8i64+m/cbo7A\n"
    "cJj0TKIMkoLGthC8AZRkubVhMr4sYXLFxFrOkVL46ThFCf7kuAwvrBRgjvwJIdtn\n"
    "4vPtY+jaw/VMfrmmbiGehwLQXy62+VGWR9WXgTLjfCyG0knGXXB01lb/h1SUOWKe\n"
    "oUDpMYfThrZX+4WeHQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
const char kCompressedPublic[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACbtYiTInRuQKONT1MLRFtwWzqNYN2\n"
    "tI1RaWATNjmByeU=\n"
    "-----END PUBLIC KEY-----\n";

TrustedKeys TrustedOf(std::initializer_list<const char*> publicKeys) {
  TrustedKeys trusted;
  for (const char* pem : publicKeys) {
    TrustedKey key;
    std::string reason;
    if (!ParsePublicKeyPem(pem, &key.point, &reason)) throw std::runtime_error(reason);
    key.path = "key" + std::to_string(trusted.keys.size() + 1) + ".pem";
    key.id = KeyIdOf(key.point);
    trusted.keys.push_back(key);
  }
  return trusted;
}

std::string KeyIdOfPem(const char* publicKey) {
  return TrustedOf({publicKey}).keys[0].id;
}

std::vector<uint8_t> SignedWith(const std::vector<uint8_t>& file, const char* privateKey) {
  EcPrivateKey key;
  std::string reason;
  if (!ParsePrivateKeyPem(privateKey, &key, &reason)) throw std::runtime_error(reason);
  const auto copy = UpdateFileCopy::FromBytes(file.data(), file.size());
  SignatureBlock block;
  if (!copy || !SignCopy(*copy, copy->Size(), key, &block, &reason)) {
    throw std::runtime_error("cannot sign: " + reason);
  }
  std::vector<uint8_t> signedFile = file;
  const std::string text = SignatureBlockText(block);
  signedFile.insert(signedFile.end(), text.begin(), text.end());
  return signedFile;
}
