// Each proxy cache URL list is paired with its times list: URLs whose times
// cannot be read mean nothing, so the loader empties them.
#include <cstring>
#include <string>

#include "tests/configload/configload_fixture.h"

namespace configload {
namespace {

using ProxyPairsTest = ConfigLoadTest;

TEST_F(ProxyPairsTest, UrlsAreEmptiedWhenTheirTimesCannotBeRead) {
  // 3000 bytes are more than a times list holds.
  const std::string tooLong = MultiSz({std::string(3000, '9')});
  struct Case {
    const char* label;
    std::string unusedTimes;    // the value line's data, or empty for none
    std::string lifetimeTimes;
    bool unusedKept;
    bool lifetimeKept;
  } cases[] = {
      {"both readable", MultiSz({"60"}), MultiSz({"3600"}), true, true},
      {"lifetime times missing", MultiSz({"60"}), "", true, false},
      {"lifetime times too long", MultiSz({"60"}), tooLong, true, false},
      {"unused times too long", tooLong, MultiSz({"3600"}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetAll();
    Reg("[-PARAMS]\n\n[PARAMS]\n"
        "\"ProxyCacheURLsUnused\"=" + MultiSz({"http://a/*"}) + "\n"
        "\"ProxyCacheURLsLifetime\"=" + MultiSz({"http://b/*", "http://c/*"}) + "\n" +
        (c.unusedTimes.empty() ? "" : "\"ProxyCacheTimesUnused\"=" + c.unusedTimes + "\n") +
        (c.lifetimeTimes.empty() ? "" : "\"ProxyCacheTimesLifetime\"=" + c.lifetimeTimes + "\n"));
    LoadServerConfig();
    const ServerConfig& s = g_serverConfig;
    EXPECT_EQ(Strings(s.proxyCacheUrlsUnused, sizeof s.proxyCacheUrlsUnused),
              c.unusedKept ? std::vector<std::string>{"http://a/*"} : std::vector<std::string>{});
    EXPECT_EQ(Strings(s.proxyCacheUrlsLifetime, sizeof s.proxyCacheUrlsLifetime),
              c.lifetimeKept ? (std::vector<std::string>{"http://b/*", "http://c/*"})
                             : std::vector<std::string>{});
    if (!c.lifetimeKept) {
      EXPECT_EQ(s.proxyCacheTimesLifetime[0], '\0');
    }
  }
}

}  // namespace
}  // namespace configload
