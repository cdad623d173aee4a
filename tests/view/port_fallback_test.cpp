// Two viewports on the default ports: the second answers on the next one.
// It binds the fixed ports 7878 and 7879, so CTest runs it alone.
#include <gtest/gtest.h>

#include "window_fixture.h"

namespace morvane::testing {
namespace {

bool port_free(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

TEST(ViewPortFallback, SecondViewportAnswersOnTheNextPort) {
  if (!port_free(7878) || !port_free(7879)) GTEST_SKIP() << "ports 7878/7879 are in use on this machine";
  TempDir dir;
  Xvfb xvfb(dir.path());
  ASSERT_TRUE(xvfb.running()) << "Xvfb did not start";
  Viewport first(dir, xvfb, {"--view"}, {"MORVANE_VIEW_PORT=abc"});
  ASSERT_EQ(first.port(), 7878) << first.log();
  Viewport second(dir, xvfb, {"--view"}, {"MORVANE_VIEW_PORT=abc"});
  ASSERT_EQ(second.port(), 7879) << second.log();
  EXPECT_NE(second.log().find("view: port 7878 was taken (another viewport?); this one answers on 7879"),
            std::string::npos);
  Client a(7878), b(7879);
  EXPECT_EQ(a.ask(R"({"cmd":"ping"})"), R"({"ok":true,"scene":"","spp":0,"quality":"fast"})");
  EXPECT_EQ(b.ask(R"({"cmd":"reset"})"), R"({"ok":false,"err":"nothing open"})");
}

}  // namespace
}  // namespace morvane::testing
