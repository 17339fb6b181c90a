// The order the styles take the pictures in: shuffled rounds and date orders, and that a look
// ahead names what the later load takes.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/PictureDeck.h"
#include "tests/support/TestSupport.h"

using settings::PictureDeck;
using settings::PictureList;
using settings::PictureOrder;

namespace {

PictureList Names(size_t n) {
  PictureList list;
  for (size_t i = 0; i < n; ++i) list.Add("/p/" + std::to_string(100 + i) + ".jpg");
  return list;
}

std::vector<size_t> Round(const PictureDeck& deck, uint64_t round) {
  std::vector<size_t> order;
  for (size_t i = 0; i < deck.size(); ++i) order.push_back(deck.ListIndex(round, i));
  return order;
}

TEST(PictureDeckTest, ListedIsTheListInEveryRound) {
  const PictureList list = Names(4);
  PictureDeck deck;
  deck.Start(list, PictureOrder::Listed, 1);
  for (uint64_t r : {0u, 1u, 7u}) EXPECT_EQ(Round(deck, r), (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(deck.Path(3, 2), list[2]);
}

TEST(PictureDeckTest, ShuffledShowsEveryPictureOncePerRoundInANewOrder) {
  const PictureList list = Names(20);
  PictureDeck deck;
  deck.Start(list, PictureOrder::Shuffled, 42);
  std::set<std::vector<size_t>> orders;
  std::vector<size_t> previous;
  for (uint64_t r = 0; r < 6; ++r) {
    std::vector<size_t> order = Round(deck, r);
    std::vector<size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i) << "round " << r;
    if (!previous.empty()) {
      EXPECT_NE(order.front(), previous.back()) << "no repeat across rounds";
    }
    orders.insert(order);
    previous = order;
  }
  EXPECT_EQ(orders.size(), 6u) << "every round its own order";

  // The same seed gives the same rounds; every start and monitor has its own seed.
  PictureDeck same, other;
  same.Start(list, PictureOrder::Shuffled, 42);
  other.Start(list, PictureOrder::Shuffled, 43);
  EXPECT_EQ(Round(same, 3), Round(deck, 3));
  EXPECT_NE(Round(other, 0), Round(deck, 0));
}

TEST(PictureDeckTest, ALookAheadIntoTheNextRoundMakesItsOrderOnce) {
  const PictureList list = Names(5);
  PictureDeck deck;
  deck.Start(list, PictureOrder::Shuffled, 7);
  PictureDeck reference;
  reference.Start(list, PictureOrder::Shuffled, 7);
  // The style shows the last picture of round 0 while the worker asks for round 1's first.
  for (size_t i = 0; i < 4; ++i) (void)deck.ListIndex(0, i);
  const size_t ahead = deck.ListIndex(1, 0);
  EXPECT_EQ(deck.OrdersMade(), 2u);
  EXPECT_EQ(deck.ListIndex(0, 4), reference.ListIndex(0, 4));
  EXPECT_EQ(deck.ListIndex(1, 0), ahead) << "the load takes what the look ahead named";
  EXPECT_EQ(Round(deck, 1), Round(reference, 1));
  EXPECT_EQ(deck.OrdersMade(), 2u) << "no round is made twice";
}

TEST(PictureDeckTest, DateOrdersTakeTheDateTakenElseTheFileTimeAndTiesByName) {
  testsupport::TempDir dir;
  PictureList list;
  std::map<std::string, int64_t> taken;
  auto add = [&](const std::string& name, std::optional<int64_t> date, int64_t mtime) {
    const std::string path = dir.Write(name, "x");
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    if (date) taken[path] = *date;
    list.Add(path);
  };
  // Names in one order, dates in another; b has no EXIF date, so its file time counts.
  add("a.jpg", 3000, 10);
  add("b.jpg", std::nullopt, 2000);
  add("c.jpg", 1000, 99999);
  add("sub/a.jpg", 3000, 10);  // the same date and name as a.jpg: the path decides
  add("d.jpg", 3000, 10);
  auto reader = [&](const std::string& path) -> std::optional<int64_t> {
    auto found = taken.find(path);
    return found == taken.end() ? std::nullopt : std::optional<int64_t>(found->second);
  };
  PictureDeck oldest, newest;
  oldest.Start(list, PictureOrder::OldestFirst, 0, reader);
  newest.Start(list, PictureOrder::NewestFirst, 0, reader);
  oldest.WaitForDates();
  newest.WaitForDates();
  EXPECT_EQ(Round(oldest, 0), (std::vector<size_t>{2, 1, 0, 3, 4}));
  EXPECT_EQ(Round(oldest, 1), Round(oldest, 0));
  EXPECT_EQ(Round(newest, 0), (std::vector<size_t>{0, 3, 4, 1, 2}));
}

TEST(PictureDeckTest, PicturesHandedOutBeforeTheDatesKeepTheirPlaces) {
  const PictureList list = Names(5);
  std::atomic<bool> release{false};
  // Dates in reverse name order, held back until the test lets them in.
  auto reader = [&](const std::string& path) -> std::optional<int64_t> {
    while (!release) std::this_thread::yield();
    return 1000 - int64_t(std::stoi(path.substr(3, 3)));
  };
  PictureDeck deck;
  deck.Start(list, PictureOrder::OldestFirst, 0, reader);
  // The first picture waits a moment for the dates, then goes in list order.
  EXPECT_EQ(deck.ListIndex(0, 1), 1u);
  EXPECT_EQ(deck.ListIndex(0, 1), 1u);
  release = true;
  deck.WaitForDates();
  EXPECT_EQ(Round(deck, 0), (std::vector<size_t>{4, 1, 3, 2, 0}));
  EXPECT_EQ(Round(deck, 1), (std::vector<size_t>{4, 3, 2, 1, 0}));
}

}  // namespace
