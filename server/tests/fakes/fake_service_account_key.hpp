#pragma once
// A FAKE Google service-account key for tests: a fresh RSA key pair, the private half for the
// account JSON the server is given and the public half for the Firestore fake, which checks the
// signatures of the token grants with it.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <boost/json.hpp>
#include <string>

namespace varnel::fakes {

struct FakeServiceAccountKey {
  std::string private_pem, public_pem;

  // The service-account JSON as the Google console hands it out.
  boost::json::object account(const std::string& project_id, const std::string& client_email,
                              const std::string& key_id = "fake-key-1") const {
    return {{"type", "service_account"},
            {"project_id", project_id},
            {"private_key_id", key_id},
            {"private_key", private_pem},
            {"client_email", client_email}};
  }
};

inline FakeServiceAccountKey make_fake_service_account_key() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  FakeServiceAccountKey out;
  auto drain = [](BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return text;
  };
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.private_pem = drain(bio);
  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  out.public_pem = drain(bio);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace varnel::fakes
