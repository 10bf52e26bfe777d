#pragma once
// A FAKE DNS for the network policy: answers from a script instead of the network. Each host
// has a list of answers handed out in turn (the last one repeats), which is how a rebinding
// attacker behaves: a harmless address for the check, a forbidden one for the next lookup.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "providers/network_guard.hpp"

namespace varnel::fakes {

class FakeResolver : public providers::Resolver {
 public:
  // Answers for `host`, one lookup after the other.
  FakeResolver& answer(const std::string& host, std::vector<std::vector<std::string>> turns) {
    std::lock_guard lock(mutex_);
    turns_[host] = std::move(turns);
    return *this;
  }
  FakeResolver& srv_record(const std::string& name, std::vector<providers::SrvTarget> targets) {
    std::lock_guard lock(mutex_);
    srv_[name] = std::move(targets);
    return *this;
  }

  std::vector<std::string> addresses(const std::string& host) const override {
    std::lock_guard lock(mutex_);
    const int turn = lookups_[host]++;
    auto it = turns_.find(host);
    if (it == turns_.end() || it->second.empty()) return {};
    const auto& turns = it->second;
    return turns[std::min<std::size_t>(static_cast<std::size_t>(turn), turns.size() - 1)];
  }

  std::vector<providers::SrvTarget> srv(const std::string& name) const override {
    std::lock_guard lock(mutex_);
    auto it = srv_.find(name);
    return it == srv_.end() ? std::vector<providers::SrvTarget>{} : it->second;
  }

  int lookups(const std::string& host) const {
    std::lock_guard lock(mutex_);
    auto it = lookups_.find(host);
    return it == lookups_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::vector<std::string>>> turns_;
  std::map<std::string, std::vector<providers::SrvTarget>> srv_;
  mutable std::map<std::string, int> lookups_;
};

}  // namespace varnel::fakes
