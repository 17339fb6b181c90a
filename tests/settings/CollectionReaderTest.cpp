// Folder scans and collection files: which entries become pictures, in which order.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/CollectionReader.h"
#include "tests/support/TestSupport.h"

using settings::PictureList;
using Paths = std::vector<std::string>;

namespace {

class CollectionTest : public testing::Test {
 protected:
  std::string Root() const { return dir_.Str() + "/"; }
  std::string Touch(const std::string& name) const { return dir_.Write(name, "x"); }
  // A collection file: six ignored lines, the count line, then the entries.
  std::string Collection(const std::string& name, const std::string& countLine,
                         const Paths& entries, const std::string& eol = "\n") const {
    std::string text;
    for (int i = 1; i <= 6; ++i) text += "header " + std::to_string(i) + eol;
    text += countLine + eol;
    for (const auto& e : entries) text += e + eol;
    return dir_.Write(name, text);
  }
  testsupport::TempDir dir_;
};

TEST_F(CollectionTest, FolderScanListsEachFormatGroupInTurnSortedWithinEachGroup) {
  for (auto name :
       {"b.JPG", "a.jpg", "C.jpeg", "x.gif", "W.GIF", "y.bmp", "z.png", "q.WebP", "h.heif",
        "g.HEIC", "v.avif", "t.tiff", "s.TIF", "jpg", "notes.jpg.txt", "raw.cr2", "movie.mp4"}) {
    Touch(name);
  }
  std::filesystem::create_directory(dir_.Path() / "sub.jpg");
  std::filesystem::create_symlink(dir_.Path() / "a.jpg", dir_.Path() / "link.jpg");
  std::filesystem::create_symlink(dir_.Path() / "absent.jpg", dir_.Path() / "broken.jpg");
  PictureList pictures;
  EXPECT_TRUE(settings::ScanFolder(pictures, Root()));
  const std::string r = Root();
  // The classic groups keep their places; the newer formats follow them.
  EXPECT_EQ(pictures.Paths(),
            (Paths{r + "a.jpg", r + "b.JPG", r + "C.jpeg", r + "link.jpg", r + "W.GIF", r + "x.gif",
                   r + "y.bmp", r + "z.png", r + "q.WebP", r + "g.HEIC", r + "h.heif", r + "v.avif",
                   r + "s.TIF", r + "t.tiff"}));
}

TEST_F(CollectionTest, FolderTextWithoutTrailingSlashMatchesNamesBeginningWithItsLastPart) {
  Touch("Trip1.jpg");
  Touch("Trip2.gif");
  Touch("Other.jpg");
  Touch("Trips/inside.jpg");
  PictureList pictures;
  EXPECT_TRUE(settings::ReadCollection(pictures, Root() + "Trip"));
  EXPECT_EQ(pictures.Paths(), (Paths{Root() + "Trip1.jpg", Root() + "Trip2.gif"}));
}

TEST_F(CollectionTest, UnreadableFolderAddsNothingAndStillSucceeds) {
  PictureList pictures;
  EXPECT_TRUE(settings::ScanFolder(pictures, Root() + "missing/"));
  EXPECT_TRUE(pictures.IsEmpty());
}

TEST_F(CollectionTest, EntryFormsResolveAgainstTheCollectionsPictureFolder) {
  const std::string a = Touch("Trip/a.jpg"), b = Touch("Trip/b.gif"), c = Touch("Trip/c.bmp");
  const std::string abs = Touch("elsewhere/pic.jpg");
  const std::string jpeg = Touch("elsewhere/pic.jpeg");
  for (auto video : {"v.avi", "v.Mpg", "v.mpeg", "vmpeg"}) Touch(std::string("elsewhere/") + video);
  const std::string e = Root() + "elsewhere/";
  std::string path =
      Collection("Trip.col", "abc12",
                 {"label one,a.jpg", "x,b.gif", "x,c.bmp", "before\x07" + abs + "\aafter",
                  e + "pic.jpeg", "\ano second bel", e + "v.avi", e + "v.Mpg",
                  "\x07" + e + "v.mpeg\x07", e + "vmpeg", e + "missing.jpg", "x,"},
                 "\r\n");
  PictureList pictures;
  EXPECT_TRUE(settings::ReadCollection(pictures, path));
  // "x," names the picture folder itself, which exists.
  EXPECT_EQ(pictures.Paths(), (Paths{a, b, c, abs, jpeg, Root() + "Trip/"}));
}

TEST_F(CollectionTest, CountLineDecidesHowManyEntriesAreRead) {
  const std::string p = Touch("p.jpg"), q = Touch("q.jpg");
  struct Case {
    const char* countLine;
    Paths expected;
  } cases[] = {
      {"abc1", {p}},
      {"abc2 entries", {p, q}},
      {"abc", {}},
      {"ab", {}},
      {"abc-2", {}},
      {"abcx2", {}},
      {"abc0", {}},
      // More entries announced than present: reading stops at the end of the file.
      {"abc4294967295", {p, q}},
      {"abc99999999999999999999", {p, q}},
  };
  for (const Case& c : cases) {
    std::string path = Collection("c.col", c.countLine, {p, q});
    PictureList pictures;
    EXPECT_TRUE(settings::ReadCollection(pictures, path)) << c.countLine;
    EXPECT_EQ(pictures.Paths(), c.expected) << c.countLine;
  }
}

TEST_F(CollectionTest, CollectionsThatCannotBeReadFail) {
  const std::string empty = dir_.Write("empty.col", "");
  const std::string fifo = Root() + "pipe.col";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {Root() + "missing.col", empty, fifo}) {
    PictureList pictures;
    EXPECT_FALSE(settings::ReadCollection(pictures, path)) << path;
    EXPECT_TRUE(pictures.IsEmpty()) << path;
  }
}

TEST_F(CollectionTest, JunkDoesNotCrashOrAddStrayEntries) {
  const std::string p = Touch("p.jpg");
  std::string junk = std::string(3 << 20, 'j') + "\n";
  junk += std::string("\x00\xff\x07\x07,,\r\r\n", 9);
  std::string path = Collection("junk.col", "abc5", {junk, p + std::string("\0tail", 5), p});
  PictureList pictures;
  EXPECT_TRUE(settings::ReadCollection(pictures, path));
  // A zero byte ends the line's text as it would a C string.
  EXPECT_EQ(pictures.Paths(), (Paths{p, p}));
}

}  // namespace
