#include "imaging/DecodeAhead.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "imaging/Picture.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace imaging {

namespace {

// How often a waiting window thread looks for input that ends the show.
constexpr auto kLookEvery = std::chrono::milliseconds(2);

struct Request {
  const void* requester = nullptr;
  std::string path;
  AheadPlan plan;
  std::string keep;
};

struct Worker {
  std::mutex mutex;
  std::condition_variable wake;  // a request came
  std::condition_variable done;  // the current request ended
  std::deque<Request> queue;
  std::string busyPath;           // what the worker decodes now; empty when idle
  const void* busyFor = nullptr;  // whose request that is
  std::atomic<bool> abandon{false};
  bool started = false;
  int enabled = -1;  // -1: not decided yet (NOXEL_DECODE_AHEAD)
  DecodeAheadCounts counts;
};

// Never destroyed: the process may end while the worker still decodes.
Worker& TheWorker() {
  static Worker* worker = new Worker;
  return *worker;
}

void Run(Worker& w) {
  // At the lowest priority of its class: the window thread and the rest of the desktop go
  // first. SCHED_IDLE would starve it altogether on a busy machine while the window thread
  // waits for its decode.
  (void)setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
  platform::SetWorkAbandonFlag(&w.abandon);
  std::unique_lock lock(w.mutex);
  for (;;) {
    w.wake.wait(lock, [&] { return !w.queue.empty(); });
    Request request = std::move(w.queue.front());
    w.queue.pop_front();
    w.busyPath = request.path;
    w.busyFor = request.requester;
    w.abandon = false;
    lock.unlock();
    Picture picture;
    picture.ForDecodeAhead(request.keep);
    PrepareResult result = PrepareResult::kFailed;
    if (picture.Load(request.path)) {
      const AheadNeed need = request.plan(picture.GetWidth(), picture.GetHeight());
      result = picture.PrepareAhead(need.width, need.height, need.kept, request.keep);
    } else if (picture.Interrupted()) {
      result = PrepareResult::kInterrupted;
    }
    platform::Log("imaging: decode ahead of %s: %s", request.path.c_str(),
                  result == PrepareResult::kPrepared        ? "prepared"
                  : result == PrepareResult::kAlreadyCached ? "already cached"
                  : result == PrepareResult::kInterrupted   ? "abandoned"
                                                            : "left to the style");
    lock.lock();
    switch (result) {
      case PrepareResult::kPrepared:
        ++w.counts.prepared;
        break;
      case PrepareResult::kAlreadyCached:
        ++w.counts.alreadyCached;
        break;
      case PrepareResult::kInterrupted:
        ++w.counts.abandoned;
        break;
      default:
        ++w.counts.leftToStyle;
        break;
    }
    w.busyPath.clear();
    w.busyFor = nullptr;
    w.done.notify_all();
  }
}

}  // namespace

bool DecodeAheadEnabled() {
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  if (w.enabled < 0) {
    const char* value = std::getenv("NOXEL_DECODE_AHEAD");
    w.enabled = value && std::strcmp(value, "0") == 0 ? 0 : 1;
  }
  return w.enabled == 1;
}

void SetDecodeAheadEnabled(bool enabled) {
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  w.enabled = enabled ? 1 : 0;
}

void DecodeAhead(const void* requester, const std::string& path, AheadPlan plan,
                 const std::string& keep) {
  if (!DecodeAheadEnabled() || path.empty() || !plan) return;
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  if (w.busyPath == path) return;
  for (Request& r : w.queue) {
    if (r.requester != requester) continue;
    r = {requester, path, std::move(plan), keep};
    return;
  }
  w.queue.push_back({requester, path, std::move(plan), keep});
  if (!w.started) {
    w.started = true;
    // Detached: a show that ends does not wait for it.
    std::thread([&w] { Run(w); }).detach();
  }
  w.wake.notify_one();
}

void AbandonDecodeAhead(const void* requester) {
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  // Other shows of the process (a host's window per monitor) keep theirs.
  for (auto it = w.queue.begin(); it != w.queue.end();)
    it = !requester || it->requester == requester ? w.queue.erase(it) : it + 1;
  if (!w.busyPath.empty() && (!requester || w.busyFor == requester)) w.abandon = true;
}

bool AwaitDecodeAhead(const std::string& path) {
  // The worker's own loads, and those of tests and tools without windows, wait for nothing.
  if (!platform::IsWindowThread()) return true;
  Worker& w = TheWorker();
  std::unique_lock lock(w.mutex);
  // Done here rather than by the worker later: the window thread needs it now.
  for (auto it = w.queue.begin(); it != w.queue.end();) {
    it = it->path == path ? w.queue.erase(it) : it + 1;
  }
  if (w.busyPath != path) return true;
  ++w.counts.awaited;
  platform::Log("imaging: waiting for the decode ahead of %s", path.c_str());
  while (w.busyPath == path) {
    w.done.wait_for(lock, kLookEvery);
    if (w.busyPath != path) break;
    lock.unlock();
    const bool interrupted = platform::WorkInterrupted();
    lock.lock();
    if (interrupted) return false;
  }
  return true;
}

namespace {

struct OffThreadJob {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> abandon{false};
  std::unique_ptr<platform::Image> image;
};

}  // namespace

std::unique_ptr<platform::Image> DecodeOffWindowThread(
    const std::string& path, std::function<std::unique_ptr<platform::Image>()> decode,
    bool* interrupted) {
  if (interrupted) *interrupted = false;
  if (!platform::IsWindowThread()) return decode();
  // Input that ends the show may have come while the window thread was busy: no decode then.
  if (platform::WorkInterrupted()) {
    if (interrupted) *interrupted = true;
    return nullptr;
  }
  auto job = std::make_shared<OffThreadJob>();
  {
    Worker& w = TheWorker();
    std::lock_guard lock(w.mutex);
    ++w.counts.offWindowThread;
  }
  platform::Log("imaging: decoding %s off the window thread", path.c_str());
  // Detached and owning everything it uses: the show may end before the decode does.
  std::thread([job, path, decode = std::move(decode)] {
    platform::SetWorkAbandonFlag(&job->abandon);
    std::unique_ptr<platform::Image> image = decode();
    platform::SetWorkAbandonFlag(nullptr);
    platform::Log("imaging: decoded %s off the window thread%s", path.c_str(),
                  job->abandon ? " after the show gave it up" : "");
    std::lock_guard lock(job->mutex);
    job->image = std::move(image);
    job->finished = true;
    job->done.notify_all();
  }).detach();
  std::unique_lock lock(job->mutex);
  while (!job->finished) {
    job->done.wait_for(lock, kLookEvery);
    if (job->finished) break;
    lock.unlock();
    const bool stop = platform::WorkInterrupted();
    lock.lock();
    if (stop && !job->finished) {
      job->abandon = true;
      if (interrupted) *interrupted = true;
      return nullptr;
    }
  }
  return std::move(job->image);
}

std::string DecodeAheadBusyPath() {
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  return w.busyPath;
}

DecodeAheadCounts DecodeAheadCountsSoFar() {
  Worker& w = TheWorker();
  std::lock_guard lock(w.mutex);
  return w.counts;
}

}  // namespace imaging
