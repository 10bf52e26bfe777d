#pragma once
// A fresh RSA key pair in PEM text, for a fake service account whose signatures the Firestore
// fake checks against the public half.
#include <string>

namespace varnel::fakes {

struct RsaKeyPair {
  std::string private_pem;  // PKCS#8, as Google's service account files carry it
  std::string public_pem;   // SubjectPublicKeyInfo
};

// Throws std::runtime_error when OpenSSL cannot make the key.
RsaKeyPair generate_rsa_key_pair(unsigned bits = 2048);

}  // namespace varnel::fakes
