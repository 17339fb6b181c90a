#include "music/MediaGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "music/testing/GraphTestHooks.h"
#include "tests/music/GraphListener.h"
#include "tests/music/SoundFiles.h"
#include "tests/support/TestSupport.h"

using music::EC_COMPLETE;
using music::EC_ERRORABORT;
using music::EC_STATE_CHANGE;
using music::MediaGraph;
using Hooks = music::GraphTestHooks;
using musictest::GraphListener;

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope. Only the name's pointer is kept, so the name
  // must outlive this object, as a string literal does.
  ScopedEnv(const char* name, const char* value) : name(name) {
    // Copied into a string at once, because the setenv or unsetenv below may invalidate what
    // getenv returned.
    if (const char* old = std::getenv(name)) previous = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous)
      setenv(name, previous->c_str(), 1);
    else
      unsetenv(name);
  }

 private:
  const char* name;
  std::optional<std::string> previous;
};

class MediaGraphTest : public testing::Test {
 protected:
  // The notify is attached before the caller can render anything, so the listener's count covers
  // the graph's whole use. Returns null when no graph can be created.
  std::unique_ptr<MediaGraph> NewGraph() {
    auto graph = MediaGraph::Create();
    if (graph) graph->SetNotify(listener.Notify());
    return graph;
  }

  // Plays to the end and restarts the way a show without looping would, the given number of
  // times; every play must bring sound to the output.
  void PlayLoops(MediaGraph& graph, int loops) {
    auto buffers = std::make_shared<std::atomic<int>>(0);
    Hooks::WatchOutput(graph, [buffers](const music::OutputSpan&) { ++*buffers; });
    ASSERT_TRUE(graph.Run());
    int before = 0;
    for (int i = 0; i < loops; ++i) {
      ASSERT_TRUE(listener.WaitFor(graph, EC_COMPLETE)) << "no end of play number " << i + 1;
      ASSERT_GT(*buffers, before) << "play number " << i + 1 << " brought no sound";
      before = *buffers;
      graph.Stop();
      graph.HideVideo();
      graph.SetPositionSeconds(0);
      ASSERT_TRUE(graph.Run()) << "no restart after play number " << i + 1;
    }
  }

  // With sync=true fakesink keeps to the clock, so plays take their real time without a sound
  // device. As a member it is set before any test body creates a graph.
  ScopedEnv silentOutput{"NOXEL_AUDIO_SINK", "fakesink sync=true"};
  // Null clears any setting inherited from the machine, so MIDI tests start from the default font.
  ScopedEnv defaultFont{"NOXEL_SOUNDFONT", nullptr};
  testsupport::TempDir dir;
  GraphListener listener;
};

// Writes the test file at path; false (with a reason) when this machine cannot make it.
using FileMaker = std::function<bool(const std::string& path, std::string& reason)>;

// The content is produced when the maker is called inside a test, not when the list of formats is
// built.
FileMaker Bytes(std::function<std::string()> content) {
  return [content](const std::string& path, std::string&) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::string bytes = content();
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
  };
}

FileMaker Encoded(std::string description) {
  return [description](const std::string& path, std::string& reason) {
    return musictest::EncodeWithGStreamer(description, path, reason);
  };
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Format {
  const char* name;
  const char* file;
  FileMaker make;
};

std::vector<Format> Formats() {
  // Ten buffers of audiotestsrc's default 1024 samples last about 0.23 s at 44100 Hz; the five
  // pictures at 25 per second last 0.2 s.
  const std::string tone = "audiotestsrc num-buffers=10 ! audioconvert ! ";
  // The pictures end before the sound, so the file has no silent tail.
  const std::string video =
      "videotestsrc num-buffers=5 ! video/x-raw,width=64,height=48,framerate=25/1 ! ";
  return {
      {"Wav", "tone.wav", Bytes([] { return musictest::WavFile(0.3); })},
      {"Aiff", "tone.aiff", Bytes([] { return musictest::AiffFile(0.3); })},
      {"Au", "tone.au", Bytes([] { return musictest::AuFile(0.3); })},
      {"Midi", "notes.mid", Bytes(musictest::MidiFile)},
      {"Rmi", "notes.rmi", Bytes(musictest::RmiFile)},
      {"Mp3", "tone.mp3", Encoded(tone + "lamemp3enc ! filesink location=OUT")},
      {"OggVorbis", "tone.ogg", Encoded(tone + "vorbisenc ! oggmux ! filesink location=OUT")},
      {"Flac", "tone.flac", Encoded(tone + "flacenc ! filesink location=OUT")},
      {"OggTheoraVideo", "film.ogv",
       Encoded(video + "theoraenc ! oggmux name=m ! filesink location=OUT " + tone +
               "vorbisenc ! m.")},
      {"WebmVideo", "film.webm",
       Encoded(video + "vp8enc ! webmmux name=m ! filesink location=OUT " + tone +
               "vorbisenc ! m.")},
  };
}

// GoogleTest finds this overload by the type's namespace and prints the name in failures instead
// of the raw bytes.
void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

class FormatTest : public MediaGraphTest, public testing::WithParamInterface<Format> {};

TEST_P(FormatTest, OpensAndPlaysFromTheStartAfterEveryEnd) {
  std::string path = (dir.Path() / GetParam().file).string();
  std::string reason;
  // A missing encoder skips the test, so a machine without that plugin does not report a playback
  // failure.
  if (!GetParam().make(path, reason)) GTEST_SKIP() << "cannot make the file: " << reason;
  auto graph = NewGraph();
  ASSERT_TRUE(graph) << "GStreamer is not usable";
  ASSERT_TRUE(graph->RenderFile(path)) << "the graph cannot render " << path;
  PlayLoops(*graph, 3);
}

// Destroys the graph, failing at once (rather than at the suite's time-out) should it hang.
void DestroyWithin(std::unique_ptr<MediaGraph>& graph, const char* what) {
  auto destroyed = std::async(std::launch::async, [&] { graph.reset(); });
  if (destroyed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "destroying %s hangs\n", what);
    // Returning or throwing would not help here: the destructor of a future from std::async waits
    // for its thread, so the hang would just move there.
    std::abort();
  }
}

// Nobody touches a looping graph once it runs: it plays the file again at every end by itself,
// each play whole, the next one following within 50 ms of media time. Now and then a film's
// play still ends without the next one queued (WebM 4 runs in 30, Ogg Theora rarely, on a busy
// machine) and the graph rewinds it; a rewind starts the running time again, so the gap before
// a rewound play cannot be read from it, and only its length is checked.
TEST_P(FormatTest, ALoopingGraphPlaysAgainByItselfWithoutAGap) {
  std::string path = (dir.Path() / GetParam().file).string();
  std::string reason;
  if (!GetParam().make(path, reason)) GTEST_SKIP() << "cannot make the file: " << reason;
  struct Play {
    double start, end;
    bool rewound;
  };
  auto plays = std::make_shared<std::vector<Play>>();
  auto playsMutex = std::make_shared<std::mutex>();
  auto graph = NewGraph();
  ASSERT_TRUE(graph) << "GStreamer is not usable";
  Hooks::WatchOutput(*graph, [plays, playsMutex](const music::OutputSpan& span) {
    std::lock_guard lock(*playsMutex);
    if (span.newPlay || plays->empty())
      plays->push_back({span.start, span.end, span.rewound});
    else
      plays->back().end = std::max(plays->back().end, span.end);
  });
  graph->SetLooping(true);
  ASSERT_TRUE(graph->RenderFile(path)) << "the graph cannot render " << path;
  ASSERT_TRUE(graph->Run());
  // Four ends, and four plays seen at the output: on a loaded machine the output's record of a
  // play can come after the end that followed it, so the graph runs on (a few ends at most)
  // until the record is there.
  auto playsSeen = [plays, playsMutex] {
    std::lock_guard lock(*playsMutex);
    return plays->size();
  };
  for (int ends = 0; ends < 4 || (playsSeen() < 4 && ends < 8);) {
    music::MediaEvent event;
    ASSERT_TRUE(listener.NextEvent(*graph, event)) << "no end of play number " << ends + 1;
    if (event.code != EC_COMPLETE) continue;
    EXPECT_EQ(event.param1, music::kPlayingAgain) << "a looping graph stopped at its end";
    ++ends;
  }
  DestroyWithin(graph, "a looping graph");
  ASSERT_GE(plays->size(), 4u);
  const double length = (*plays)[0].end - (*plays)[0].start;
  ASSERT_GT(length, 0.1);
  for (size_t k = 1; k < 3; ++k) {
    const Play& play = (*plays)[k];
    EXPECT_NEAR(play.end - play.start, length, 0.05 * length + 0.03) << "play " << k;
    if (play.rewound) continue;
    double gap = play.start - (*plays)[k - 1].end;
    EXPECT_LE(gap, 0.05) << "silence before play " << k;
    EXPECT_GE(gap, -0.005) << "play " << k << " overlaps the previous one";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::ValuesIn(Formats()),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFile {
  const char* name;
  // Makes the file inside the folder and returns the path to open.
  std::function<std::string(const testsupport::TempDir&)> make;
};

void PrintTo(const BadFile& file, std::ostream* os) { *os << file.name; }

// A linear congruential generator with a fixed seed, so every run gets the same 64 KiB. Unsigned
// arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a generator
// repeat after short periods.
std::string RandomBytes() {
  std::string bytes(64 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return bytes;
}

class BadFileTest : public MediaGraphTest, public testing::WithParamInterface<BadFile> {};

// A refused file must also leave Run refusing, and the count of notifies at 0 shows that the
// failure is reported by the return value alone.
TEST_P(BadFileTest, DoesNotRenderAndQueuesNothing) {
  std::string path = GetParam().make(dir);
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  EXPECT_FALSE(graph->RenderFile(path)) << "rendered the bad file " << path;
  EXPECT_FALSE(graph->Run()) << "ran without a rendered file";
  EXPECT_EQ(listener.Notifies(), 0) << "a failed render queued events";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(BadFile{"Missing",
                            [](const auto& d) { return (d.Path() / "nothing-here.wav").string(); }},
                    BadFile{"EmptyPath", [](const auto&) { return std::string(); }},
                    BadFile{"Folder", [](const auto& d) { return d.Str(); }},
                    BadFile{"ZeroBytes", [](const auto& d) { return d.Write("empty.wav", ""); }},
                    BadFile{"RandomBytesNamedMp3",
                            [](const auto& d) { return d.Write("noise.mp3", RandomBytes()); }},
                    BadFile{"TruncatedWavHeader",
                            [](const auto& d) {
                              // A canonical WAV header takes 44 bytes, so 30 bytes end inside its
                              // format chunk, before any sample.
                              return d.Write("cut.wav", musictest::WavFile(0.3).substr(0, 30));
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaGraphTest, RunsBeforeAnyRenderFail) {
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  EXPECT_FALSE(graph->Run());
  long code, p1, p2;
  // The refused Run must not leave an event behind either.
  EXPECT_FALSE(graph->GetEvent(code, p1, p2));
}

TEST_F(MediaGraphTest, PlaysAPathOfAnyLengthAndSpelling) {
  // Spaces, non-ASCII letters and URI punctuation, well past 260 characters.
  std::string relative;
  // Each pass adds one nested folder of 33 UTF-8 bytes, 264 in all before the file name. In a URI
  // an unescaped # or ? would end the path, and a % would start an escape.
  for (int i = 0; i < 8; ++i) relative += "a folder ünïcödé 100% #" + std::to_string(i) + " ?&=/";
  std::string path = dir.Write(relative + "tone #1.wav", musictest::WavFile(0.3));
  ASSERT_GT(path.size(), 260u);
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(path)) << path;
  PlayLoops(*graph, 1);
}

TEST_F(MediaGraphTest, AnErrorOnTheBusBecomesAnErrorAbort) {
  std::string path = dir.Write("long.wav", musictest::WavFile(5));
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(path));
  ASSERT_TRUE(graph->Run());
  Hooks::PostError(*graph, "a decoder broke");
  EXPECT_TRUE(listener.WaitFor(*graph, EC_ERRORABORT)) << "the error was not queued";
  graph->Stop();
}

// GStreamer holding the state change that opens the file for good must not hold the show: the
// render gives up, and the graph is left alone from then on (a second render, a Run and the
// graph's release all return at once instead of waiting on the held change).
TEST_F(MediaGraphTest, AnOpeningThatNeverEndsFailsTheRenderAndHoldsNothing) {
  std::string path = dir.Write("tone.wav", musictest::WavFile(0.3));
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  Hooks::HoldOpening(*graph, [released] { released.wait(); });
  Hooks::SetRenderTimeout(*graph, std::chrono::milliseconds(300));
  auto rendered = std::async(std::launch::async, [&] { return graph->RenderFile(path); });
  const bool returned = rendered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) {
    std::fprintf(stderr, "a render waits on a held opening\n");
    std::abort();
  }
  EXPECT_FALSE(rendered.get()) << "a render whose file never opened succeeded";
  EXPECT_FALSE(graph->RenderFile(path)) << "a stuck graph rendered again";
  EXPECT_FALSE(graph->Run());
  DestroyWithin(graph, "a stuck graph");
  release->set_value();
}

TEST_F(MediaGraphTest, DestroyingAPlayingGraphEndsItsNotifies) {
  // Thirty seconds of sound, so the graph is still playing when it is destroyed.
  std::string path = dir.Write("long.wav", musictest::WavFile(30));
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(path));
  ASSERT_TRUE(graph->Run());
  music::MediaEvent event;
  bool running = false;
  // Stops at the state change whose first parameter is 2, or when no event comes in time, which
  // leaves running false for the assertion below.
  while (!running && listener.NextEvent(*graph, event))
    running = event.code == EC_STATE_CHANGE && event.param1 == 2;
  ASSERT_TRUE(running) << "the graph never reported that it runs";

  auto destroyed = std::async(std::launch::async, [&] { graph.reset(); });
  if (destroyed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "destroying a playing graph hangs\n");
    std::abort();
  }
  // Marked once the destruction has finished, so notifies made during it do not count as late.
  listener.MarkGone();
  // Give stray GStreamer threads a whole play of another graph's file to misbehave in.
  GraphListener other;
  auto second = MediaGraph::Create();
  ASSERT_TRUE(second);
  second->SetNotify(other.Notify());
  ASSERT_TRUE(second->RenderFile(dir.Write("short.wav", musictest::WavFile(0.3))));
  ASSERT_TRUE(second->Run());
  ASSERT_TRUE(other.WaitFor(*second, EC_COMPLETE));
  EXPECT_EQ(listener.LateNotifies(), 0) << "notify was called after the graph was destroyed";
}

// Counts the root window's direct children by the indented hexadecimal id that starts their lines.
// Gives -1 when xwininfo cannot be run or fails, which pclose reveals, as popen itself can succeed
// without the program.
int TopLevelWindows() {
  FILE* pipe = popen("xwininfo -root -children 2>/dev/null", "r");
  if (!pipe) return -1;
  int count = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe))
    if (std::string(line).find("  0x") == 0 || std::string(line).find("     0x") == 0) ++count;
  return pclose(pipe) == 0 ? count : -1;
}

TEST_F(MediaGraphTest, AVideoFilePlaysItsSoundWithoutShowingPictures) {
  std::string path = (dir.Path() / "film.ogv").string();
  std::string reason;
  if (!musictest::EncodeWithGStreamer(
          "videotestsrc num-buffers=25 ! video/x-raw,width=160,height=120,framerate=25/1 ! "
          "theoraenc ! oggmux name=m ! filesink location=OUT audiotestsrc num-buffers=43 ! "
          "audioconvert ! vorbisenc ! m.",
          path, reason))
    GTEST_SKIP() << "cannot make a video file: " << reason;
  bool display = std::getenv("DISPLAY") && TopLevelWindows() >= 0;
  int windowsBefore = display ? TopLevelWindows() : 0;

  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  EXPECT_EQ(Hooks::VideoSinkFactory(*graph), "fakesink");
  ASSERT_TRUE(graph->RenderFile(path));
  ASSERT_TRUE(graph->Run());
  music::MediaEvent event;
  bool running = false;
  while (!running && listener.NextEvent(*graph, event))
    running = event.code == EC_STATE_CHANGE && event.param1 == 2;
  ASSERT_TRUE(running);
  auto sinks = Hooks::SinkFactories(*graph);
  EXPECT_FALSE(sinks.empty());
  for (const auto& sink : sinks) EXPECT_EQ(sink, "fakesink") << "a real sink is in the graph";
  if (display) {
    EXPECT_EQ(TopLevelWindows(), windowsBefore) << "playing a video opened a window";
  }
  EXPECT_TRUE(listener.WaitFor(*graph, EC_COMPLETE));
}

// Its pictures go nowhere, so such a file would play in silence and never end.
TEST_F(MediaGraphTest, AVideoFileWithoutSoundDoesNotRender) {
  std::string path = (dir.Path() / "mute.webm").string();
  std::string reason;
  if (!musictest::EncodeWithGStreamer(
          "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
          "vp8enc ! webmmux ! filesink location=OUT",
          path, reason))
    GTEST_SKIP() << "cannot make a video file: " << reason;
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  EXPECT_FALSE(graph->RenderFile(path));
  EXPECT_FALSE(graph->Run());
  // The same graph must take a good file after the refused one, so a failed render may not leave
  // it unusable.
  EXPECT_TRUE(graph->RenderFile(dir.Write("tone.wav", musictest::WavFile(0.3))))
      << "a file without sound spoilt the graph";
}

TEST_F(MediaGraphTest, TheDefaultOutputPlaysEvenWithoutASoundDevice) {
  // Overrides the fixture's silent sink for this test; its destructor puts the fixture's value
  // back before the fixture restores the original one.
  ScopedEnv defaultOutput("NOXEL_AUDIO_SINK", nullptr);
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(dir.Write("tone.wav", musictest::WavFile(0.3))));
  PlayLoops(*graph, 1);
}

TEST_F(MediaGraphTest, AnOutputThatCannotOpenFallsBackToASilentOne) {
  // A device sink pointed at a device that does not exist, as on a machine without sound.
  std::string factory, description;
  for (const char* candidate : {"alsasink", "osssink"}) {
    if (musictest::HasElements({candidate})) {
      factory = candidate;
      description = factory + " device=/nonexistent/noxel-no-such-device";
      break;
    }
  }
  if (factory.empty()) GTEST_SKIP() << "no device sink to break";
  ScopedEnv brokenOutput("NOXEL_AUDIO_SINK", description.c_str());
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(dir.Write("tone.wav", musictest::WavFile(0.3))));
  auto sinks = Hooks::SinkFactories(*graph);
  EXPECT_EQ(std::count(sinks.begin(), sinks.end(), factory), 0) << "the broken sink stayed";
  EXPECT_EQ(std::count(sinks.begin(), sinks.end(), "fakesink"), 1);
  PlayLoops(*graph, 1);
}

struct Audible {
  const char* name;
  const char* file;
  std::function<std::string()> content;
};

void PrintTo(const Audible& file, std::ostream* os) { *os << file.name; }

class AudibleTest : public MediaGraphTest, public testing::WithParamInterface<Audible> {};

// The output variable may name any sink chain: here one that records what would be heard.
TEST_P(AudibleTest, TheOutputVariableReceivesTheSound) {
  std::string out = (dir.Path() / "heard.wav").string();
  // The format is fixed to signed 16-bit samples to match the int16_t values read back below. The
  // path is quoted because the chain is parsed as text.
  std::string chain =
      "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=\"" + out + "\"";
  ScopedEnv recorder("NOXEL_AUDIO_SINK", chain.c_str());
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(graph->RenderFile(dir.Write(GetParam().file, GetParam().content())));
  ASSERT_TRUE(graph->Run());
  ASSERT_TRUE(listener.WaitFor(*graph, EC_COMPLETE));
  // Releasing the graph ends its hold on the recording, so the file is read after its writer is
  // gone.
  graph.reset();
  auto samples = musictest::ReadWavSamples(out);
  ASSERT_FALSE(samples.empty()) << "nothing reached the output";
  int peak = 0;
  // Widened to int before abs, because 32768, the size of the lowest sample, does not fit in
  // int16_t.
  for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
  // 1000 is about 3 percent of full scale, above faint noise but well below a clear tone.
  EXPECT_GT(peak, 1000) << "the output stayed silent";
}

INSTANTIATE_TEST_SUITE_P(Files, AudibleTest,
                         testing::Values(Audible{"Wav", "tone.wav",
                                                 [] { return musictest::WavFile(0.3); }},
                                         Audible{"Midi", "notes.mid", musictest::MidiFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaGraphTest, WithoutASoundFontMidiDoesNotRenderButOtherFormatsDo) {
  std::string missing = (dir.Path() / "no-such-font.sf2").string();
  // Replaces the fixture's cleared variable with a path where no file exists, so the named font
  // cannot be loaded.
  ScopedEnv noFont("NOXEL_SOUNDFONT", missing.c_str());
  auto graph = NewGraph();
  ASSERT_TRUE(graph);
  // Both files go through one graph, MIDI first, so the second render also shows that the refusal
  // left nothing behind.
  EXPECT_FALSE(graph->RenderFile(dir.Write("notes.mid", musictest::MidiFile())));
  EXPECT_TRUE(graph->RenderFile(dir.Write("tone.wav", musictest::WavFile(0.3))))
      << "a failed MIDI render spoilt the graph";
}

}  // namespace
