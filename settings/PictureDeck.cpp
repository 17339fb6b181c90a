#include "settings/PictureDeck.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string_view>

#include "platform/Log.h"

namespace settings {

namespace {

// splitmix64: small, fast and well mixed; its sequence is the same on every machine, so a
// seed always gives the same rounds.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return Mix(state_++); }
  // Uniform in 0 .. bound - 1, without the bias of a plain remainder.
  uint64_t Below(uint64_t bound) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
      const uint64_t r = Next();
      if (r < limit) return r % bound;
    }
  }

 private:
  uint64_t state_;
};

std::vector<uint32_t> RawShuffle(uint64_t seed, uint64_t round, size_t n) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  Generator g(Mix(seed ^ Mix(round + 1)));
  for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[g.Below(i)]);
  return order;
}

std::string_view BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == path.npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

// The worker's dates must not take the CPU from the show.
void LowerThisThreadsPriority() {
  sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0)
    platform::Log("picture order: cannot lower the date worker's priority");
}

constexpr size_t kRoundsKept = 3;

}  // namespace

PictureDeck::~PictureDeck() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopDates_ = true;
  }
  if (worker_.joinable()) worker_.join();
}

void PictureDeck::Start(const PictureList& pictures, PictureOrder order, uint64_t seed,
                        DateReader readDate) {
  pictures_ = &pictures;
  order_ = order;
  seed_ = seed;
  if (order == PictureOrder::OldestFirst || order == PictureOrder::NewestFirst)
    worker_ = std::thread([this, readDate = std::move(readDate)] { GatherDates(readDate); });
}

size_t PictureDeck::ListIndex(uint64_t round, size_t index) const {
  switch (order_) {
    case PictureOrder::Shuffled: {
      std::lock_guard<std::mutex> lock(mutex_);
      return ShuffledRound(round)[index];
    }
    case PictureOrder::OldestFirst:
    case PictureOrder::NewestFirst:
      return DatedIndex(round, index);
    default:
      return index;
  }
}

const std::string& PictureDeck::Path(uint64_t round, size_t index) const {
  return (*pictures_)[ListIndex(round, index)];
}

const std::vector<uint32_t>& PictureDeck::ShuffledRound(uint64_t round) const {
  auto found = rounds_.find(round);
  if (found != rounds_.end()) return found->second;
  const size_t n = size();
  std::vector<uint32_t> order = RawShuffle(seed_, round, n);
  // A round never opens with the picture the round before ended with.
  if (round > 0 && n >= 3 && order[0] == RawShuffle(seed_, round - 1, n).back())
    std::swap(order[0], order[1]);
  ++ordersMade_;
  if (rounds_.size() >= kRoundsKept) rounds_.erase(rounds_.begin());
  return rounds_.emplace(round, std::move(order)).first->second;
}

size_t PictureDeck::DatedIndex(uint64_t round, size_t index) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!datesReady_ && !waitedForDates_) {
    datesIn_.wait_for(lock, std::chrono::milliseconds(kDateWaitMs), [&] { return datesReady_; });
    waitedForDates_ = true;
  }
  if (!datesReady_) return handedOut_[round].emplace(index, uint32_t(index)).first->second;
  auto handed = handedOut_.find(round);
  if (handed == handedOut_.end()) return byDate_[index];
  auto done = completed_.find(round);
  if (done == completed_.end()) {
    // The places handed out stay; the others take the remaining pictures by date.
    const size_t n = size();
    std::vector<uint32_t> order(n);
    std::vector<bool> placed(n), used(n);
    for (const auto& [at, listIndex] : handed->second) {
      order[at] = listIndex;
      placed[at] = true;
      used[listIndex] = true;
    }
    size_t next = 0;
    for (uint32_t listIndex : byDate_) {
      if (used[listIndex]) continue;
      while (placed[next]) ++next;
      order[next++] = listIndex;
    }
    done = completed_.emplace(round, std::move(order)).first;
  }
  return done->second[index];
}

void PictureDeck::GatherDates(DateReader readDate) {
  LowerThisThreadsPriority();
  const size_t n = size();
  std::vector<int64_t> dates(n);
  for (size_t i = 0; i < n; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopDates_) return;
    }
    const std::string& path = (*pictures_)[i];
    std::optional<int64_t> taken = readDate ? readDate(path) : std::nullopt;
    if (!taken) {
      struct stat st;
      taken = stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : 0;
    }
    dates[i] = *taken;
  }
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  const bool newest = order_ == PictureOrder::NewestFirst;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (dates[a] != dates[b]) return newest ? dates[a] > dates[b] : dates[a] < dates[b];
    const std::string_view na = BaseName((*pictures_)[a]), nb = BaseName((*pictures_)[b]);
    return na != nb ? na < nb : (*pictures_)[a] < (*pictures_)[b];
  });
  std::lock_guard<std::mutex> lock(mutex_);
  byDate_ = std::move(order);
  datesReady_ = true;
  datesIn_.notify_all();
}

void PictureDeck::WaitForDates() const {
  if (order_ != PictureOrder::OldestFirst && order_ != PictureOrder::NewestFirst) return;
  std::unique_lock<std::mutex> lock(mutex_);
  datesIn_.wait(lock, [&] { return datesReady_; });
}

size_t PictureDeck::OrdersMade() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ordersMade_;
}

}  // namespace settings
