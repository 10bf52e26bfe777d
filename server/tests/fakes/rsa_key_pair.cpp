/*
 * Generates an RSA key with OpenSSL and returns both halves as PEM text. Each half is written
 * through its own in-memory BIO, which is freed when pem_of returns.
 */
#include "rsa_key_pair.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace varnel::fakes {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Writes either the private half, with no cipher and no passphrase so it is unencrypted, or the
// public half. The BIO owns the buffer, so the bytes are copied into the returned string before
// the BIO is freed.
std::string pem_of(const Key& key, bool private_half) {
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (bio == nullptr) throw std::runtime_error("cannot allocate a memory BIO");
  const int written =
      private_half
          ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
          : PEM_write_bio_PUBKEY(bio.get(), key.get());
  if (written != 1) throw std::runtime_error("cannot write the RSA key as PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

RsaKeyPair generate_rsa_key_pair(unsigned bits) {
  Key key(EVP_RSA_gen(bits), &EVP_PKEY_free);
  if (key == nullptr) throw std::runtime_error("cannot generate an RSA key");
  return {pem_of(key, true), pem_of(key, false)};
}

}  // namespace varnel::fakes
