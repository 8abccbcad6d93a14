#pragma once
// ECDSA P-256 keys as the ordinary tools write them (PEM), read strictly and in
// bounded memory, the same way on every platform, so that a key is taken or
// refused with the same words everywhere:
//
//   -----BEGIN PUBLIC KEY-----       a SubjectPublicKeyInfo (DER, base64):
//   MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE...   SEQUENCE { SEQUENCE { OID
//   -----END PUBLIC KEY-----           id-ecPublicKey, OID prime256v1 },
//                                      BIT STRING { 04, X (32), Y (32) } }
//
//   -----BEGIN EC PRIVATE KEY-----   SEC1 (openssl ecparam -name prime256v1
//   ...                              -genkey; an EC PARAMETERS block before it is
//   -----END EC PRIVATE KEY-----     passed over): SEQUENCE { INTEGER 1, OCTET
//                                    STRING d (32), [0] OID prime256v1, [1] BIT
//                                    STRING point }
//   -----BEGIN PRIVATE KEY-----      PKCS#8 (openssl genpkey): SEQUENCE { INTEGER
//                                    0, SEQUENCE { OID id-ecPublicKey, OID
//                                    prime256v1 }, OCTET STRING { SEC1 } }
//
// Only the uncompressed point is taken (the form every tool writes); a private
// key must carry its public point. RSA keys, keys of other curves and other
// kinds are refused, each with its own reason. Whether the point lies on the
// curve is left to the platform's cryptography (ecdsa_p256.h), which refuses it.

#include <array>
#include <cstdint>
#include <string>

#include "engine/sha256.h"

// An uncompressed P-256 point: 0x04, X, Y (big-endian, 32 bytes each).
using EcPoint = std::array<uint8_t, 65>;
// A private scalar, big-endian.
using EcScalar = std::array<uint8_t, 32>;

struct EcPrivateKey {
  EcScalar secret{};
  EcPoint point{};
};

// Longest key file taken: a PEM P-256 key is well under 1 KiB, one with comments
// or an EC PARAMETERS block a little more.
constexpr size_t kMaxKeyFileSize = 16 * 1024;

// Reads a PEM public key. False with the reason (message text, e.g. "it is an RSA
// key, not an ECDSA P-256 key").
bool ParsePublicKeyPem(const std::string& text, EcPoint* point, std::string* reason);

// Reads a PEM private key (SEC1 or PKCS#8). False with the reason.
bool ParsePrivateKeyPem(const std::string& text, EcPrivateKey* key, std::string* reason);

// Reads a key file of at most kMaxKeyFileSize bytes. A symbolic link is followed
// only with followLink (a file the user named, not one found in a folder). False
// with the reason.
bool ReadKeyFile(const std::string& path, bool followLink, std::string* text,
                 std::string* reason);

// The key's id: the first 8 bytes of the SHA-256 of its 65-byte uncompressed
// point, as 16 lower-case hex digits (what a signature block names its key by).
// Empty if the platform cannot compute SHA-256.
std::string KeyIdOf(const EcPoint& point);

constexpr size_t kKeyIdDigits = 16;
