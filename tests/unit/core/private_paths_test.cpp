// What the exit path removes: listed folders with their contents, and listed files only while they
// are still the same file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/private_paths.h"

namespace norv {
namespace {

namespace fs = std::filesystem;

TEST(PrivatePaths, RemovesListedPathsOnceAndOnlyOurOwnFile) {
  char name[] = "/tmp/norv-paths-test-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string root = name;
  PrivatePaths paths;
  int error = 0;
  EXPECT_NE(paths.makeFolder(root + "/folder", error), 0u);
  EXPECT_EQ(paths.makeFolder(root + "/folder", error), 0u);  // never one that exists
  EXPECT_EQ(error, EEXIST);
  fs::create_directories(root + "/folder/inner");
  std::ofstream(root + "/folder/inner/file") << "x";
  std::ofstream(root + "/socket") << "ours";
  std::ofstream(root + "/replaced") << "ours";
  std::ofstream(root + "/kept") << "x";

  EXPECT_NE(paths.addFile(root + "/socket"), 0u);
  EXPECT_NE(paths.addFile(root + "/replaced"), 0u);
  paths.forget(paths.addFile(root + "/kept"));
  const PrivatePaths::Id done = paths.makeFolder(root + "/done", error);
  std::ofstream(root + "/done/file") << "x";
  paths.remove(done);  // its owner is through with it
  EXPECT_FALSE(fs::exists(root + "/done"));
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths.addFile(root + "/missing"), 0u);
  // Someone else's file now stands where ours was (made while ours exists, so not on its inode).
  std::ofstream(root + "/replaced.new") << "theirs";
  fs::rename(root + "/replaced.new", root + "/replaced");

  paths.removeAll();
  EXPECT_FALSE(fs::exists(root + "/folder"));
  EXPECT_FALSE(fs::exists(root + "/socket"));
  EXPECT_TRUE(fs::exists(root + "/replaced"));
  EXPECT_TRUE(fs::exists(root + "/kept"));
  // The process is ending: nothing new is made or listed.
  EXPECT_EQ(paths.makeFolder(root + "/late", error), 0u);
  EXPECT_EQ(error, ECANCELED);
  EXPECT_FALSE(fs::exists(root + "/late"));
  EXPECT_EQ(paths.size(), 0u);
  paths.removeAll();
  fs::remove_all(root);
}

}  // namespace
}  // namespace norv
