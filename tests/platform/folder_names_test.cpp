// Names found without regard to case stay right while a folder changes,
// although the names of an unchanged folder are kept between lookups.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/paths.h"
#include "tests/support/test_prefix.h"

namespace {

// Waits until the folder's last change is old enough for its names to be
// kept (file times tick coarsely; a folder changed within two seconds is
// read afresh every time).
void Settle() { usleep(2200 * 1000); }

TEST(FolderNames, AChangedFolderIsReadAgain) {
  testsupport::TempPrefix prefix;
  std::string folder = prefix.DriveC("www");
  prefix.WriteFile(folder + "/Index.htm", "x");
  Settle();
  std::string native;
  ASSERT_EQ(platform::ResolvePath("C:\\www\\INDEX.HTM", &native), 0u);
  EXPECT_EQ(native, folder + "/Index.htm");
  ASSERT_EQ(platform::ResolvePath("C:\\www\\Notes.htm", &native), 0u);
  EXPECT_EQ(native, folder + "/Notes.htm") << "a missing name is kept as given";

  // A new entry, then a removal and a rename: each changes the folder.
  prefix.WriteFile(folder + "/NOTES.htm", "y");
  ASSERT_EQ(platform::ResolvePath("C:\\www\\notes.htm", &native), 0u);
  EXPECT_EQ(native, folder + "/NOTES.htm");
  Settle();
  ASSERT_EQ(platform::ResolvePath("C:\\www\\notes.htm", &native), 0u);
  ASSERT_EQ(rename((folder + "/NOTES.htm").c_str(), (folder + "/Notes2.htm").c_str()), 0);
  ASSERT_EQ(platform::ResolvePath("C:\\www\\notes.htm", &native), 0u);
  EXPECT_EQ(native, folder + "/notes.htm");
  ASSERT_EQ(platform::ResolvePath("C:\\www\\NOTES2.HTM", &native), 0u);
  EXPECT_EQ(native, folder + "/Notes2.htm");
}

}  // namespace
