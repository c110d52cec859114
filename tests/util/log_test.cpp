#include "util/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "util/text.hpp"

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

TEST(Logger, EscapesWhatATerminalWouldActOn) {
  // Outside text (a plugin's file name, a plugin error) reaches the terminal
  // through these lines.
  struct Case {
    std::string in;
    std::string want;
  };
  std::vector<Case> cases = {
      {"plain text — ünïcode ✓", "plain text — ünïcode ✓"},
      {"tab\tstays", "tab\tstays"},
      {"over\rwrite", "over\\rwrite"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},              // CSI as a C1 control
      {"bidi \xe2\x80\xae" "txt", "bidi \\u202etxt"},      // right-to-left override
      {"lone \x9b byte", "lone \\x9b byte"},                // not UTF-8
      {"cut \xe2\x80", "cut \\xe2\\x80"},                  // truncated sequence
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<CaptureSink>();
    Logger("[bridge] ", sink).log(c.in);
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->lines()[0], "[bridge] " + c.want) << c.in;
  }
}

TEST(Logger, CutsLongMessages) {
  auto sink = std::make_shared<CaptureSink>();
  Logger l("[bridge] ", sink);
  std::string message = "import_image params=map[data:" + std::string(200 * 1024, 'a') + "]";
  l.log(message);
  ASSERT_EQ(sink->lines().size(), 1u);
  const std::string line = sink->lines()[0];
  EXPECT_LE(line.size(), kMaxLogMessage + 64);
  EXPECT_EQ(line.rfind("[bridge] import_image params=map[data:aaa", 0), 0u);
  std::string cutNote = " (" + std::to_string(message.size() - kMaxLogMessage) + " more bytes)";
  EXPECT_EQ(line.substr(line.size() - cutNote.size()), cutNote) << line.substr(line.size() - 40);
}

TEST(Clip, CutsOnCharacterBoundaries) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  std::vector<Case> cases = {
      {"short", 5, "short"},
      {"abcdef", 3, "abc \xe2\x80\xa6 (3 more bytes)"},
      // "é" is two bytes: a cut inside it moves before it.
      {"ab\xc3\xa9z", 3, "ab \xe2\x80\xa6 (3 more bytes)"},
      {"\xf0\x9f\x98\x80!", 2, " \xe2\x80\xa6 (5 more bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::clip(c.in, c.max), c.want) << c.in;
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

// Everything readable from `fd` until its writers have all closed it.
std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Lines are written in batches by one thread: each writer's lines still come
// out whole, once each and in the order they were written, also those still
// queued when the sink is destroyed (the program's exit).
TEST(AsyncFdSink, BatchesKeepOrderAndLoseNothingAtExit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string out;
  std::thread reader([&] { out = readAll(fds[0]); });
  constexpr int kWriters = 4;
  constexpr int kLines = 500;
  {
    AsyncFdSink sink(fds[1], kWriters * kLines);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&sink, w] {
        for (int i = 0; i < kLines; ++i) sink.write("w" + std::to_string(w) + " " + std::to_string(i));
      });
    for (auto& t : writers) t.join();
    EXPECT_EQ(sink.dropped(), 0u);
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);

  std::map<int, int> next;  // writer -> the line expected next
  std::istringstream lines(out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int w = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d", &w, &i), 2) << line;
    EXPECT_EQ(i, next[w]) << "writer " << w;
    next[w] = i + 1;
    ++count;
  }
  EXPECT_EQ(count, kWriters * kLines);
  EXPECT_TRUE(out.empty() || out.back() == '\n');
}

// flush() writes what is queued without waiting for more lines to gather,
// and lines written after a flush start a new batch.
TEST(AsyncFdSink, FlushWritesWhatIsQueued) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  AsyncFdSink sink(fds[1]);
  auto readNow = [&] {
    std::string got;
    char buf[256];
    while (got.empty() || got.back() != '\n') {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  sink.write("first");
  sink.write("second");
  sink.flush(20000);
  std::string got = readNow();
  if (got == "first\n") got += readNow();
  EXPECT_EQ(got, "first\nsecond\n");
  sink.write("third");
  sink.flush(20000);
  EXPECT_EQ(readNow(), "third\n");
  close(fds[0]);
  close(fds[1]);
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
