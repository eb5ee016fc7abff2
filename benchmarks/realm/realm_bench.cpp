// The realm cache on a realm of 10,000 users and 100 groups: password and
// membership checks (run on every request with Basic authentication) and
// the load that builds the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "realm/bauth.h"
#include "realm/password.h"
#include "realm/realm_store.h"
#include "tests/support/test_prefix.h"

namespace {

constexpr int kUsers = 10000;
constexpr int kGroups = 100;
constexpr const char* kParameters = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

// Every fixture user shares one stored form at cost 4, so that the fixture
// builds in moments; "default" has its own at the default cost.
char fixtureStored[kStoredPasswordSize];
char defaultStored[kStoredPasswordSize];

std::string UserName(int i) {
  char name[16];
  snprintf(name, sizeof name, "user%05d", i);
  return name;
}

bool BuildFixture(void*) {
  std::string realm = std::string(kParameters) + "\\Realms\\Bench";
  for (int i = 0; i < kUsers; ++i) {
    platform::ScopedRegKey key;
    if (platform::RegCreateKey(platform::kHkeyLocalMachine,
                               (realm + "\\Users\\" + UserName(i)).c_str(), key.out()) != 0) {
      return false;
    }
    platform::RegSetString(key.get(), "Pass", fixtureStored);
  }
  platform::ScopedRegKey key;
  if (platform::RegCreateKey(platform::kHkeyLocalMachine, (realm + "\\Users\\default").c_str(),
                             key.out()) != 0) {
    return false;
  }
  platform::RegSetString(key.get(), "Pass", defaultStored);
  for (int g = 0; g < kGroups; ++g) {
    std::string members;
    for (int i = g; i < kUsers; i += kGroups) members += UserName(i) + '\0';
    members += '\0';
    char group[16];
    snprintf(group, sizeof group, "group%03d", g);
    if (platform::RegCreateKey(platform::kHkeyLocalMachine,
                               (realm + "\\Groups\\" + group).c_str(), key.out()) != 0) {
      return false;
    }
    platform::RegSetValue(key.get(), "Members", platform::kRegMultiSz, members.data(),
                          static_cast<uint32_t>(members.size()));
  }
  return true;
}

int UserCount() {
  bauth::RealmRecord* record = bauth::FindRealm("Bench");
  return record ? record->users.numEntries : 0;
}

void LoadCache() {
  platform::RegKey parameters;
  platform::RegOpenKey(platform::kHkeyLocalMachine, kParameters, &parameters);
  platform::ScopedRegKey closer(parameters);
  bauth::LoadRealms(parameters);
}

void BM_VerifyRealmPassword_Cost4(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    bool ok = bauth::VerifyRealmPassword("Bench", UserName(i++ % kUsers).c_str(), "fixture-pw");
    if (!ok) state.SkipWithError("password not verified");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_VerifyRealmPassword_Cost4)->Unit(benchmark::kMicrosecond);

void BM_VerifyRealmPassword_DefaultCost(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = bauth::VerifyRealmPassword("Bench", "default", "default-pw");
    if (!ok) state.SkipWithError("password not verified");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_VerifyRealmPassword_DefaultCost)->Unit(benchmark::kMillisecond);

// Goal: as long as DefaultCost (the realm's highest stored cost), so that
// the time of a refusal does not tell which user names exist.
void BM_VerifyRealmPassword_UnknownUser(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bauth::VerifyRealmPassword("Bench", "nobody", "x"));
  }
}
BENCHMARK(BM_VerifyRealmPassword_UnknownUser)->Unit(benchmark::kMillisecond);

void BM_IsCachedGroupMember_Member(benchmark::State& state) {
  int i = 0;
  char group[16];
  for (auto _ : state) {
    int user = i++ % kUsers;
    snprintf(group, sizeof group, "GROUP%03d", user % kGroups);
    bool member = bauth::IsCachedGroupMember("bench", UserName(user).c_str(), group);
    if (!member) state.SkipWithError("member not found");
    benchmark::DoNotOptimize(member);
  }
}
BENCHMARK(BM_IsCachedGroupMember_Member);

void BM_IsCachedGroupMember_NotMember(benchmark::State& state) {
  int i = 0;
  char group[16];
  for (auto _ : state) {
    int user = i++ % kUsers;
    snprintf(group, sizeof group, "group%03d", (user + 1) % kGroups);
    benchmark::DoNotOptimize(bauth::IsCachedGroupMember("Bench", UserName(user).c_str(), group));
  }
}
BENCHMARK(BM_IsCachedGroupMember_NotMember);

void BM_LoadRealms(benchmark::State& state) {
  for (auto _ : state) LoadCache();
  state.counters["users"] = UserCount();
  state.SetItemsProcessed(state.iterations() * (kUsers + 1));
}
BENCHMARK(BM_LoadRealms)->Unit(benchmark::kMillisecond);

// For comparison: the uncached membership test that reads the registry.
void BM_IsRealmGroupMember_Direct(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsRealmGroupMember("Bench", "group007", "user00007"));
  }
}
BENCHMARK(BM_IsRealmGroupMember_Direct)->Unit(benchmark::kMicrosecond);

void BM_EncodePassword_DefaultCost(benchmark::State& state) {
  char stored[kStoredPasswordSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodePassword("default-pw", kDefaultPasswordCost, stored,
                                            sizeof stored));
  }
}
BENCHMARK(BM_EncodePassword_DefaultCost)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testsupport::TempPrefix prefix;
  if (!EncodePassword("fixture-pw", 4, fixtureStored, sizeof fixtureStored) ||
      !EncodePassword("default-pw", kDefaultPasswordCost, defaultStored, sizeof defaultStored) ||
      !platform::RegTransaction(BuildFixture, nullptr)) {
    fprintf(stderr, "realm_bench: the fixture could not be built\n");
    return 1;
  }
  LoadCache();
  benchmark::RunSpecifiedBenchmarks();
  bauth::FreeRealms();
  benchmark::Shutdown();
  return 0;
}
