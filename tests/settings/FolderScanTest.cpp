// Folder scans: how a source text names a folder, subfolders, loops and the list's bound.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/CollectionReader.h"
#include "settings/PicturesFolder.h"
#include "tests/settings/ScopedEnv.h"
#include "tests/support/TestSupport.h"

using settings::PictureList;
using settings::Subfolders;
using Paths = std::vector<std::string>;

namespace {

class FolderScanTest : public testing::Test {
 protected:
  std::string Root() const { return dir_.Str() + "/"; }
  std::string Touch(const std::string& name) const { return dir_.Write(name, "x"); }
  Paths Read(const std::string& source, Subfolders subfolders = Subfolders::Skip) const {
    PictureList pictures;
    EXPECT_TRUE(settings::ReadCollection(pictures, source, subfolders)) << source;
    return pictures.Paths();
  }
  testsupport::TempDir dir_;
};

TEST_F(FolderScanTest, EveryWayOfNamingAFolderScansThatFolder) {
  Touch("Holiday/a.jpg");
  Touch("Holiday2.jpg");
  Touch("photos.2024/b.png");
  Touch("Hol.jpg");
  ScopedEnv env;
  env.Set("HOME", dir_.Str().c_str());
  const std::string r = Root();
  struct Case {
    std::string source;
    Paths expected;
  } cases[] = {
      {r + "Holiday/", {r + "Holiday/a.jpg"}},
      // An existing folder without its "/" is that folder, not a prefix of names beside it.
      {r + "Holiday", {r + "Holiday/a.jpg"}},
      {r + "photos.2024", {r + "photos.2024/b.png"}},
      // Naming no folder keeps the prefix form.
      {r + "Hol", {r + "Hol.jpg", r + "Holiday2.jpg"}},
      {r + "Holi", {r + "Holiday2.jpg"}},
      {settings::ExpandHome("~/Holiday"), {r + "Holiday/a.jpg"}},
      {settings::ExpandHome("~"), {r + "Hol.jpg", r + "Holiday2.jpg"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.source), c.expected) << c.source;
}

TEST_F(FolderScanTest, SubfoldersFollowDepthFirstInSortedOrder) {
  for (auto name : {"top.jpg", "top.png", "b/b1.jpg", "B2/x.gif", "a/z.jpg", "a/deep/d.bmp",
                    "a/a.gif", "a/deep/er/e.jpg", "c.jpg/inside.jpg", "empty/notes.txt"}) {
    Touch(name);
  }
  const std::string r = Root();
  EXPECT_EQ(Read(r, Subfolders::Include),
            (Paths{r + "top.jpg", r + "top.png", r + "a/z.jpg", r + "a/a.gif", r + "a/deep/d.bmp",
                   r + "a/deep/er/e.jpg", r + "b/b1.jpg", r + "B2/x.gif", r + "c.jpg/inside.jpg"}));
  EXPECT_EQ(Read(r), (Paths{r + "top.jpg", r + "top.png"})) << "subfolders without being asked";
  // The prefix form takes the subfolders whose names begin with it, and everything below them.
  EXPECT_EQ(Read(r + "a/de", Subfolders::Include),
            (Paths{r + "a/deep/d.bmp", r + "a/deep/er/e.jpg"}));
}

TEST_F(FolderScanTest, SymbolicLinkLoopsAndUnreadableFoldersAreSkipped) {
  const std::string a = Touch("a/pic.jpg");
  std::filesystem::create_directory_symlink(dir_.Path(), dir_.Path() / "a" / "loop");
  std::filesystem::create_directory_symlink(dir_.Path() / "a", dir_.Path() / "alias");
  const std::string s = Touch("secret/hidden.jpg");
  const std::string z = Touch("z/last.jpg");
  ASSERT_EQ(chmod((dir_.Str() + "/secret").c_str(), 0), 0);
  const bool rootReadsAnything = geteuid() == 0;
  Paths expected = {a};
  if (rootReadsAnything) expected.push_back(s);
  expected.push_back(z);
  // Each folder is listed once however many links lead to it, and the loop ends.
  EXPECT_EQ(Read(Root(), Subfolders::Include), expected);
  ASSERT_EQ(chmod((dir_.Str() + "/secret").c_str(), 0700), 0);
}

TEST_F(FolderScanTest, ThumbnailTrashAndHiddenFoldersAreNotScanned) {
  const std::string r = Root();
  const std::string top = Touch("a.jpg");
  const std::string hiddenTop = Touch(".hidden-top.jpg");
  const std::string kept = Touch("Trip/b.jpg");
  const std::string plain = Touch("Trip/eaDir/c.jpg");
  for (const char* skipped :
       {".thumbnails", ".Trash-1000", ".cache", "@eaDir", "#recycle", "#snapshot", "lost+found",
        "$RECYCLE.BIN", "$Recycle.Bin", "@EADIR"}) {
    Touch(std::string(skipped) + "/x.jpg");
    Touch(std::string("Trip/") + skipped + "/y.jpg");
  }
  Touch("Trip/.hidden.jpg");
  // The chosen folder's own files keep their rule: a hidden one there is listed.
  EXPECT_EQ(Read(r, Subfolders::Include), (Paths{hiddenTop, top, kept, plain}));
  EXPECT_EQ(Read(r + "Trip/", Subfolders::Include), (Paths{r + "Trip/.hidden.jpg", kept, plain}));
}

TEST_F(FolderScanTest, KernelFileSystemsAreNotDescendedInto) {
  // /proc/N/root leads to the whole file system, with pictures in it on any desktop.
  PictureList pictures;
  ASSERT_TRUE(settings::ReadCollection(pictures, "/proc/", Subfolders::Include));
  EXPECT_EQ(pictures.Paths(), Paths{});
  // A subfolder on one is left out, whatever its name.
  ASSERT_EQ(symlink("/proc/self", (dir_.Str() + "/self").c_str()), 0);
  ASSERT_EQ(symlink("/sys/kernel", (dir_.Str() + "/kernel").c_str()), 0);
  const std::string a = Touch("a.png");
  EXPECT_EQ(Read(Root(), Subfolders::Include), Paths{a});
}

TEST_F(FolderScanTest, TheListStopsAtItsBound) {
  for (auto name : {"a.jpg", "b.jpg", "c.jpg", "sub/d.jpg"}) Touch(name);
  PictureList pictures;
  for (size_t i = 0; i + 2 < settings::kMaxPictures; ++i) pictures.Add("earlier");
  EXPECT_TRUE(settings::ScanFolder(pictures, Root(), Subfolders::Include));
  ASSERT_EQ(pictures.size(), settings::kMaxPictures);
  EXPECT_EQ(pictures[settings::kMaxPictures - 2], Root() + "a.jpg");
  EXPECT_EQ(pictures[settings::kMaxPictures - 1], Root() + "b.jpg");
}

}  // namespace
