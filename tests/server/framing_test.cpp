// The framing rules on their own: the fields a head carries, and a target
// laid out as the library leaves it in its buffer.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <utility>
#include <vector>

#include "hosts/quirn/framing.h"

namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;

TEST(Framing, LengthsCodingsAndHostsAsRfc9112Says) {
  struct Case {
    const char* version;
    Fields fields;
    int status;
  } cases[] = {
      {"HTTP/1.1", {{"Host", "a"}}, 0},
      {"HTTP/1.0", {}, 0},
      {"HTTP/1.1", {}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"host", "a"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Content-Length", "3"}, {"content-length", "3"}}, 0},
      {"HTTP/1.1", {{"Host", "a"}, {"Content-Length", "3"}, {"Content-Length", "5"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "chunked"}}, 0},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", " Chunked "}}, 0},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "gzip"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "chunked, gzip"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", ""}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "gzip, chunked"}}, 501},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, 501},
      {"HTTP/1.0", {{"Transfer-Encoding", "chunked"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Content-Length ", "3"}}, 400},
      {"HTTP/1.1", {{"Host", "a"}, {"Transfer-Encoding\t", "chunked"}}, 400},
      {"HTTP/1.0", {{"X Y", "1"}}, 400},
  };
  for (const Case& c : cases) {
    quirn::FramingFields fields;
    std::string shown = c.version;
    for (const auto& [name, value] : c.fields) {
      fields.Add(name, value);
      shown += std::string(" ") + name + ": " + value + ";";
    }
    EXPECT_EQ(fields.Judge(c.version), c.status) << shown;
  }
}

TEST(Framing, ATargetCutShortOrHoldingControlsIsRefused) {
  // "GET /a.htm HTTP/1.1" after the library's parse: the space before the
  // version is a NUL.
  std::string whole("/a.htm\0HTTP/1.1", 15);
  EXPECT_TRUE(quirn::CleanTarget(whole.data(), 6));
  EXPECT_TRUE(quirn::WholeTarget(whole.data(), 6, whole.data() + 7));
  // "GET /a.htm\0/../s.htm HTTP/1.1": the target seen ends at the client's NUL.
  std::string cut("/a.htm\0/../s.htm\0HTTP/1.1", 25);
  EXPECT_FALSE(quirn::WholeTarget(cut.data(), 6, cut.data() + 17));
  for (const char* bad : {"/a\x01", "/a\tb", "/a b", "/a\x7f", ""}) {
    EXPECT_FALSE(quirn::CleanTarget(bad, strlen(bad))) << bad;
  }
  EXPECT_FALSE(quirn::CleanTarget(nullptr, 0));
  EXPECT_FALSE(quirn::WholeTarget(whole.data(), 6, ""));  // no version: not HTTP/1.x
}

}  // namespace
