#include "vault/rotation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "store/open.hpp"

namespace varnel::vault {
namespace {

namespace fs = std::filesystem;

class RotationTest : public testing::Test {
 protected:
  RotationTest()
      : dir_(fs::temp_directory_path() /
             ("varnel-rotation-" + std::to_string(std::random_device{}()))),
        store_(store::open_store("", dir_)) {
    store_->execute("CREATE TABLE creds (id TEXT PRIMARY KEY, secret TEXT)");
  }
  ~RotationTest() override { fs::remove_all(dir_); }

  void put(const std::string& id, const Vault& vault, const std::string& plaintext) {
    store_->execute("INSERT INTO creds (id, secret) VALUES ($1, $2)",
                    {store::Value(id),
                     store::Value(vault.seal(plaintext, context_for("creds", id, "secret")))});
  }
  std::string sealed(const std::string& id) {
    return std::get<std::string>(
        store_->execute("SELECT secret FROM creds WHERE id = $1", {store::Value(id)})
            .rows.at(0)
            .at(0));
  }

  fs::path dir_;
  std::unique_ptr<store::Store> store_;
  const std::vector<SealedColumn> columns_{{"creds", "id", "secret"}};
  const std::string old_key_ = Vault::generate_key();
  const std::string new_key_ = Vault::generate_key();
};

TEST_F(RotationTest, ResealsOldValuesAndLeavesCurrentOnes) {
  const Vault old_vault(old_key_);
  const Vault new_vault(new_key_);
  put("a", old_vault, "alpha");
  put("b", old_vault, "beta");
  put("c", new_vault, "gamma");
  store_->execute("INSERT INTO creds (id, secret) VALUES ('d', NULL)");
  const std::string c_before = sealed("c");

  const Vault rotating(new_key_, {old_key_});
  const auto report = reseal_all(*store_, rotating, columns_);
  EXPECT_EQ(report.examined, 3);
  EXPECT_EQ(report.resealed, 2);

  EXPECT_EQ(new_vault.open(sealed("a"), context_for("creds", "a", "secret")), "alpha");
  EXPECT_EQ(new_vault.open(sealed("b"), context_for("creds", "b", "secret")), "beta");
  EXPECT_EQ(sealed("c"), c_before);
  EXPECT_EQ(reseal_all(*store_, rotating, columns_).resealed, 0);  // running again is harmless
}

TEST_F(RotationTest, AnUnreadableValueStopsTheRotationWithoutChanges) {
  const Vault old_vault(old_key_);
  put("a", old_vault, "alpha");
  put("z", Vault(Vault::generate_key()), "lost");
  const std::string a_before = sealed("a");

  const Vault rotating(new_key_, {old_key_});
  EXPECT_THROW(reseal_all(*store_, rotating, columns_), VaultError);
  EXPECT_EQ(sealed("a"), a_before);
}

}  // namespace
}  // namespace varnel::vault
