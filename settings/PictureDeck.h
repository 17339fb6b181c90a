#pragma once
// The order the styles take the pictures in. A style counts its pictures in rounds: picture
// `index` (0 .. size - 1) of round `round`, where a round is one pass through the list. The deck
// maps that pair to a picture of the list, the same way every time it is asked during the show,
// so that a look ahead at the next picture names the picture the later load takes, also when
// the next picture opens the next round.
//
//  - Listed: the list's own order in every round.
//  - Shuffled: every picture once per round, a new order in every round, and a different order
//    for every seed (one per run and per monitor).
//  - OldestFirst, NewestFirst: by date taken (the reader's date, else the file's modification
//    time), ties by name. The dates are gathered by a worker at idle priority once the deck has
//    started, so that they never hold up the first picture: a picture asked for before they are
//    in is taken in list order and keeps its place; the dates order the rest.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/PictureList.h"
#include "settings/ShowSettings.h"

namespace settings {

class PictureDeck {
 public:
  // The date a picture was taken, in seconds of its own clock; null when it carries none.
  using DateReader = std::function<std::optional<int64_t>(const std::string& path)>;

  PictureDeck() = default;
  ~PictureDeck();
  PictureDeck(const PictureDeck&) = delete;
  PictureDeck& operator=(const PictureDeck&) = delete;

  // Starts the deck over pictures, which must outlive it and not change meanwhile. Without a
  // start the deck is Listed over no list.
  void Start(const PictureList& pictures, PictureOrder order, uint64_t seed,
             DateReader readDate = {});

  size_t size() const { return pictures_ ? pictures_->size() : 0; }
  PictureOrder Order() const { return order_; }
  // The list index of picture index of round round; index below size().
  size_t ListIndex(uint64_t round, size_t index) const;
  const std::string& Path(uint64_t round, size_t index) const;

  // How long the first date-ordered request waits for the dates: a small folder's dates are in
  // by then, and a large one's first picture is not held up noticeably.
  static constexpr int kDateWaitMs = 25;
  // Blocks until the dates are in (the tools and tests); at once for the other orders.
  void WaitForDates() const;
  // For tests: how many rounds' shuffled orders have been made.
  size_t OrdersMade() const;

 private:
  const std::vector<uint32_t>& ShuffledRound(uint64_t round) const;
  size_t DatedIndex(uint64_t round, size_t index) const;
  void GatherDates(DateReader readDate);

  const PictureList* pictures_ = nullptr;
  PictureOrder order_ = PictureOrder::Listed;
  uint64_t seed_ = 0;

  mutable std::mutex mutex_;
  // Shuffled: the orders of the latest rounds made, kept so that a look ahead and the load that
  // follows make a round's order once.
  mutable std::map<uint64_t, std::vector<uint32_t>> rounds_;
  mutable size_t ordersMade_ = 0;

  // Date orders.
  mutable std::condition_variable datesIn_;
  bool datesReady_ = false;
  bool stopDates_ = false;
  std::vector<uint32_t> byDate_;
  mutable bool waitedForDates_ = false;
  // Places handed out before the dates were in, by round: index -> list index.
  mutable std::map<uint64_t, std::map<size_t, uint32_t>> handedOut_;
  // The rounds those places belong to, completed by date once the dates are in.
  mutable std::map<uint64_t, std::vector<uint32_t>> completed_;
  std::thread worker_;
};

}  // namespace settings
