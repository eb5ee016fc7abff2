// The server's snapshots: a thread in one keeps it whole while others are
// put in place, and each is freed once no thread is in it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hosts/quirn/server_snapshot.h"

namespace {

using quirn::ServerSnapshot;
using quirn::SnapshotHolder;
using quirn::SnapshotScope;

// Marks each snapshot with a number kept as its configuration's port. The test publishes such
// snapshots through one holder while reader threads enter scopes and compare the port their scope
// holds with the one ServerConfigInUse gives.
std::unique_ptr<ServerSnapshot> Numbered(int n) {
  auto snapshot = std::make_unique<ServerSnapshot>();
  snapshot->config = std::make_unique<ConfigSnapshot>();
  snapshot->config->config.port = static_cast<uint16_t>(n);
  return snapshot;
}

TEST(ServerSnapshot, ReadersKeepTheirsWholeWhileOthersArePutInPlace) {
  SnapshotHolder holder;
  holder.Publish(Numbered(1));
  {
    SnapshotScope scope(&holder);
    ASSERT_EQ(scope.get(), SnapshotHolder::Entered());
    EXPECT_EQ(ServerConfigInUse().port, 1) << "its configuration is the thread's";
  }
  EXPECT_EQ(SnapshotHolder::Entered(), nullptr);
  // Outside a scope a thread is back on the global configuration.
  EXPECT_EQ(&ServerConfigInUse(), &g_serverConfig);

  std::atomic<bool> stop{false}, torn{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        SnapshotScope scope(&holder);
        int seen = scope.get()->config->config.port;
        for (int i = 0; i < 50; ++i) {
          // The number was taken on entering the scope, so a newer snapshot reaching this thread
          // midway would show as another port.
          if (ServerConfigInUse().port != seen) torn = true;
        }
      }
    });
  }
  for (int n = 2; n < 300; ++n) holder.Publish(Numbered(n));
  // Set only after the last publish, so readers run throughout the changes.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(holder.current()->config->config.port, 299);
}

}  // namespace
