// The media graph's costs: how long a render of a long MP3 and of a MIDI file takes (the show's
// thread waits for it), how much memory the General MIDI sound font adds, how much CPU a
// playing MP3 takes, and whether memory stays flat over thousands of loops. Run through
// bench/run-music.sh, which isolates the plugin registry.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "music/MediaEvent.h"
#include "music/MediaGraph.h"
#include "tests/music/SoundFiles.h"

namespace {

struct Files {
  std::filesystem::path dir;
  std::string mp3;
  std::string midi;
  bool ok = false;
};

const Files& TestFiles() {
  static Files files = [] {
    Files f;
    std::string tmpl = (std::filesystem::temp_directory_path() / "noxel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return f;
    f.dir = tmpl;
    f.mp3 = (f.dir / "five-minutes.mp3").string();
    f.midi = (f.dir / "notes.mid").string();
    std::ofstream(f.midi, std::ios::binary) << musictest::MidiFile();
    // 300 s at 44100 Hz in buffers of 1024 samples.
    std::string reason;
    f.ok = musictest::EncodeWithGStreamer(
        "audiotestsrc num-buffers=12920 ! audioconvert ! lamemp3enc ! filesink location=OUT", f.mp3,
        reason);
    if (!f.ok) std::fprintf(stderr, "cannot make the MP3: %s\n", reason.c_str());
    return f;
  }();
  return files;
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long MaxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RenderTime(benchmark::State& state, const std::string& path) {
  if (!TestFiles().ok) {
    state.SkipWithError("no test files");
    return;
  }
  for (auto _ : state) {
    auto graph = music::MediaGraph::Create();
    if (!graph) {
      state.SkipWithError("no GStreamer");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    bool ok = graph->RenderFile(path);
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!ok) {
      state.SkipWithError("render failed");
      return;
    }
    state.PauseTiming();
    graph.reset();
    state.ResumeTiming();
  }
}

// First, while the process is still small: what one MIDI graph adds to the resident set.
void BM_MidiMemory(benchmark::State& state) {
  const Files& files = TestFiles();
  for (auto _ : state) {
    auto warm = music::MediaGraph::Create();
    if (!warm || !warm->RenderFile(files.mp3)) {
      state.SkipWithError("cannot render the MP3");
      return;
    }
    warm.reset();
    long residentBefore = ResidentKiB(), maxBefore = MaxRssKiB();
    auto graph = music::MediaGraph::Create();
    if (!graph || !graph->RenderFile(files.midi)) {
      state.SkipWithError("cannot render the MIDI file");
      return;
    }
    state.counters["resident_delta_MiB"] = double(ResidentKiB() - residentBefore) / 1024;
    state.counters["maxrss_delta_MiB"] = double(MaxRssKiB() - maxBefore) / 1024;
  }
}
BENCHMARK(BM_MidiMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RenderMp3FiveMinutes(benchmark::State& state) { RenderTime(state, TestFiles().mp3); }
BENCHMARK(BM_RenderMp3FiveMinutes)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_RenderMidi(benchmark::State& state) { RenderTime(state, TestFiles().midi); }
BENCHMARK(BM_RenderMidi)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Ten seconds of real-time playback into a synchronised fakesink.
void BM_PlayMp3Cpu(benchmark::State& state) {
  setenv("NOXEL_AUDIO_SINK", "fakesink sync=true", 1);
  for (auto _ : state) {
    auto graph = music::MediaGraph::Create();
    if (!graph || !graph->RenderFile(TestFiles().mp3) || !graph->Run()) {
      state.SkipWithError("cannot play the MP3");
      return;
    }
    double cpuBefore = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent_of_one_core"] = 100 * (CpuSeconds() - cpuBefore) / wall;
  }
}
BENCHMARK(BM_PlayMp3Cpu)->Iterations(1)->Unit(benchmark::kSecond);

// 2,000 plays of a short file as fast as the graph goes (an unsynchronised sink), through both
// ways a show loops: the graph looping by itself, and stop, rewind to 0 and run. The resident
// set after the first 200 loops is the baseline; the growth per loop over the remaining 1,800
// should be about zero (it was about 17 KB a rewind when dropped bus messages were never freed).
void LoopMemory(benchmark::State& state, bool looping) {
  setenv("NOXEL_AUDIO_SINK", "fakesink sync=false", 1);
  std::string wav = (TestFiles().dir / "short.wav").string();
  std::ofstream(wav, std::ios::binary) << musictest::WavFile(0.05);
  constexpr int kLoops = 2000, kWarmLoops = 200;
  for (auto _ : state) {
    auto graph = music::MediaGraph::Create();
    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0;
    if (!graph) {
      state.SkipWithError("no GStreamer");
      return;
    }
    graph->SetNotify([&] {
      std::lock_guard lock(mutex);
      ++ends;
      changed.notify_all();
    });
    graph->SetLooping(looping);
    if (!graph->RenderFile(wav) || !graph->Run()) {
      state.SkipWithError("cannot play the file");
      return;
    }
    long baseline = 0;
    int taken = 0;
    for (int loop = 0; loop < kLoops; ++loop) {
      for (;;) {
        long code = 0, p1 = 0, p2 = 0;
        {
          std::unique_lock lock(mutex);
          if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return ends > taken; })) {
            state.SkipWithError("the music stopped looping");
            return;
          }
          ++taken;
        }
        if (graph->GetEvent(code, p1, p2) && code == music::EC_COMPLETE) break;
      }
      if (!looping) {
        graph->Stop();
        graph->SetPositionSeconds(0);
        (void)graph->Run();
      }
      if (loop + 1 == kWarmLoops) baseline = ResidentKiB();
    }
    long end = ResidentKiB();
    state.counters["rss_baseline_MiB"] = double(baseline) / 1024;
    state.counters["rss_end_MiB"] = double(end) / 1024;
    state.counters["growth_KiB_per_loop"] = double(end - baseline) / (kLoops - kWarmLoops);
  }
  setenv("NOXEL_AUDIO_SINK", "fakesink sync=true", 1);
}

void BM_LoopMemoryLooping(benchmark::State& state) { LoopMemory(state, true); }
BENCHMARK(BM_LoopMemoryLooping)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoopMemoryRewinding(benchmark::State& state) { LoopMemory(state, false); }
BENCHMARK(BM_LoopMemoryRewinding)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TestFiles();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!TestFiles().dir.empty()) std::filesystem::remove_all(TestFiles().dir, ec);
  return 0;
}
