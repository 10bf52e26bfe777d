#pragma once
// A FAKE Google service-account key for tests: a fresh RSA key pair, the private half for the
// account JSON the server is given and the public half for the Firestore fake, which checks the
// signatures of the token grants with it.
#include <boost/json.hpp>
#include <string>
#include <utility>

#include "rsa_key_pair.hpp"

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
  RsaKeyPair pair = generate_rsa_key_pair();
  return {std::move(pair.private_pem), std::move(pair.public_pem)};
}

}  // namespace varnel::fakes
