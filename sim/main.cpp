// vellumdock-plugin-sim: a stand-in for the Vellumdock Figma plugin. Finds the
// leading vellumdock process, connects to its /ws endpoint and answers
// requests from an in-memory sample document until interrupted.
#include <csignal>
#include <cstdio>
#include <thread>

#include <CLI/CLI.hpp>

#include "sim/plugin.hpp"

namespace {
// Set only by the SIGINT/SIGTERM handler below and polled by main's 100 ms loop; `volatile
// std::sig_atomic_t` is the type a signal handler may write to and the loop then read.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// The sample document with `rows` extra frames on its current page, each
// holding a rectangle and a text of `textBytes` characters: a page as large
// as a benchmark needs (get_document answers grow about linearly with both).
vd::sim::Document fillerDocument(int rows, size_t textBytes) {
  auto doc = vd::sim::Document::sample();
  // With textBytes 0 each row keeps a short "Row label"; otherwise the label is textBytes copies
  // of 'x', so `--filler-text 5000` gives 5000-character texts.
  const std::string text = textBytes ? std::string(textBytes, 'x') : std::string("Row label");
  for (int i = 0; i < rows; ++i) {
    // Rows start at y 900 and are 60 apart while each frame is 56 high, so row 2 sits at y 1020
    // with a 4-unit gap above it.
    double y = 900 + 60.0 * i;
    auto row = doc.create("FRAME", "", "Row " + std::to_string(i),
                          {{"x", 0}, {"y", y}, {"width", 390}, {"height", 56}});
    // Every row's rectangle and text are created with the new frame's id as parent, so each pair
    // lands inside its own row.
    auto id = (*row)->id;
    (void)doc.create("RECTANGLE", id, "Background", {{"x", 0}, {"y", 0}, {"width", 390}, {"height", 56},
                                                     {"cornerRadius", 8}});
    (void)doc.create("TEXT", id, "Label", {{"x", 16}, {"y", 18}, {"characters", text}, {"fontSize", 14}});
  }
  return doc;
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated Vellumdock plugin"};
  vd::sim::PluginOptions opts;
  std::string telemetry;
  // Both default to 0, and with no `--error` either, no script is installed at all.
  int delayMs = 0, progressMs = 0;
  std::string errorText;
  bool once = false;
  int fillerRows = 0;
  size_t fillerText = 0;
  app.add_option("--host", opts.host, "leader address");
  app.add_option("--port", opts.port, "leader port (default: scan 21994-21998)");
  app.add_option("--file-id", opts.fileId, "file identifier sent in the hello");
  app.add_option("--file-name", opts.fileName, "file name sent in the hello");
  app.add_option("--version", opts.version, "plugin version sent in the hello");
  app.add_option("--telemetry", telemetry, "usage-statistics preference to send (on|off)")
      ->check(CLI::IsMember({"on", "off"}));
  app.add_option("--delay-ms", delayMs, "wait this long before every answer");
  app.add_option("--progress-ms", progressMs, "send progress reports this often while waiting");
  app.add_option("--error", errorText, "answer every request with this error");
  app.add_flag("--once", once, "do not reconnect when the connection ends");
  app.add_option("--filler-rows", fillerRows, "add this many frames (a rectangle and a text each) to the sample page");
  app.add_option("--filler-text", fillerText, "characters in each filler text (default: a short label)");
  app.add_flag("--verbose", opts.verbose, "log every message to standard error");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, std::cerr, std::cerr);
  }
  // The preference is only set when `--telemetry` is given; otherwise opts keeps its own default.
  if (!telemetry.empty()) opts.telemetry = telemetry == "on";
  opts.reconnect = !once;

  // The filler document is built before the plugin starts, so the first connection already answers
  // from the enlarged page.
  vd::sim::Plugin plugin(opts, vd::sim::defaultOps(), fillerDocument(fillerRows, fillerText));
  if (delayMs > 0 || progressMs > 0 || !errorText.empty()) {
    vd::sim::Script s;
    s.delay = std::chrono::milliseconds(delayMs);
    s.progressEvery = std::chrono::milliseconds(progressMs);
    s.error = errorText;
    // Registered under "*", which the option help describes as applying to every request.
    plugin.setScript("*", s);
  }
  // Handlers are installed before start(), so an interrupt while the leader is still being looked
  // for also ends the loop.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  plugin.start();
  std::fprintf(stderr, "[plugin-sim] file %s (%s) looking for the leader\n", opts.fileId.c_str(),
               opts.fileName.c_str());
  while (!gStop) {
    // With `--once`, the loop keeps waiting while no connection has been opened yet
    // (connectionsOpened() is 0) and ends only after one has been opened and then closed.
    if (once && plugin.connectionsOpened() > 0 && !plugin.connected()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Reached both on a signal and on the `--once` exit, and the process returns 0 either way.
  plugin.stop();
  return 0;
}
