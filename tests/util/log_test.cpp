#include "util/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace vd {
namespace {

TEST(Logger, PrefixAndWholeLines) {
  auto sink = std::make_shared<CaptureSink>();
  Logger l("[bridge] ", sink);
  l.logf("plugin connected from {} as {}", "127.0.0.1:5000", "conn-1");
  l.log("two\nlines");
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[bridge] plugin connected from 127.0.0.1:5000 as conn-1");
  EXPECT_EQ(lines[1], "[bridge] two lines");
}

TEST(Logger, NamedLoggersUseProcessSink) {
  auto sink = std::make_shared<CaptureSink>();
  auto prev = setLogSink(sink);
  logs::election().log("x");
  logs::node().log("y");
  setLogSink(prev);
  EXPECT_TRUE(sink->contains("[election] x"));
  EXPECT_TRUE(sink->contains("[node] y"));
}

// A reader that never reads must not block writers: lines are dropped.
TEST(AsyncFdSink, FullPipeDropsInsteadOfBlocking) {
  std::signal(SIGPIPE, SIG_IGN);  // as the program does at start
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    AsyncFdSink sink(fds[1], 16);
    std::string big(4096, 'x');
    for (int i = 0; i < 2000; ++i) sink.write(big);  // ~8 MB into a 64 KB pipe
    EXPECT_GT(sink.dropped(), 0u);
    // Unblock the writer thread so the sink can shut down.
    close(fds[0]);
  }
  close(fds[1]);
}

}  // namespace
}  // namespace vd
