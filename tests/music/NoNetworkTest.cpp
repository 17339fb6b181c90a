// The music is local: a playlist that names web addresses must not make the graph fetch them.
// A tiny HTTP server on the loopback address counts every connection it is offered.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "music/MediaGraph.h"
#include "tests/music/SoundFiles.h"
#include "tests/support/TestSupport.h"

namespace {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
    thread = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stopping = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
  int Port() const { return port; }
  int Requests() const { return requests; }

 private:
  // Answers 404 to whatever comes, until the server is destroyed.
  void Serve() {
    while (!stopping) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept(fd, nullptr, nullptr);
      if (client < 0) continue;
      ++requests;
      char buffer[1024];
      (void)!read(client, buffer, sizeof buffer);
      static const char kReply[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      (void)!write(client, kReply, sizeof kReply - 1);
      close(client);
    }
  }

  int fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::thread thread;
};

struct Playlist {
  const char* name;
  std::string (*content)(const std::string& base);
};

void PrintTo(const Playlist& p, std::ostream* os) { *os << p.name; }

class NoNetworkTest : public testing::TestWithParam<Playlist> {};

TEST_P(NoNetworkTest, APlaylistOfWebAddressesDoesNotRenderAndFetchesNothing) {
  setenv("NOXEL_AUDIO_SINK", "fakesink sync=true", 1);
  LoopbackHttpServer server;
  ASSERT_GT(server.Port(), 0) << "no loopback server";
  testsupport::TempDir dir;
  std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  std::string path = dir.Write("stream.m3u8", GetParam().content(base));
  auto graph = music::MediaGraph::Create();
  ASSERT_TRUE(graph);
  EXPECT_FALSE(graph->RenderFile(path)) << "a playlist of web addresses rendered";
  EXPECT_FALSE(graph->Run());
  graph.reset();
  EXPECT_EQ(server.Requests(), 0) << "the graph fetched from the network";
  // The graph still plays local files afterwards.
  auto again = music::MediaGraph::Create();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->RenderFile(dir.Write("tone.wav", musictest::WavFile(0.3))));
}

INSTANTIATE_TEST_SUITE_P(
    Playlists, NoNetworkTest,
    testing::Values(Playlist{"MediaPlaylist",
                             [](const std::string& base) {
                               return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                                      "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" +
                                      base + "/segment0.ts\n#EXTINF:1.0,\n" + base +
                                      "/segment1.ts\n#EXT-X-ENDLIST\n";
                             }},
                    Playlist{"MasterPlaylist",
                             [](const std::string& base) {
                               return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n" + base +
                                      "/low.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=128000\n" + base +
                                      "/high.m3u8\n";
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
