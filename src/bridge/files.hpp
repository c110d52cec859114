#pragma once
// How connected files are listed: in messages to the agent, in files(), and
// the time stamps and durations that the bridge writes.
#include <chrono>
#include <string>
#include <vector>

#include "bridge/messages.hpp"

namespace vd::bridge {

// Compact HTML-safe JSON array of {fileId, fileName}, in the given order;
// [] for none. Error texts carry it, so it is bounded: the first
// kMaxDescribedFiles files, each text cut to kMaxDescribedText bytes, then
// " (and N more)" when files were left out.
inline constexpr size_t kMaxDescribedFiles = 20;
inline constexpr size_t kMaxDescribedText = 200;
std::string describeFiles(const std::vector<FileInfo>& files);

// A file together with the instant its connection was accepted.
struct ConnectedFile {
  FileInfo info;
  std::chrono::system_clock::time_point at;
};

// Earliest connection first; equal instants ordered by fileId in byte order.
std::vector<FileInfo> orderFiles(std::vector<ConnectedFile> files);

// A duration the way the bridge's log lines print it: 1m0s, 2m0s, 200ms, 1.5s.
std::string formatDuration(std::chrono::milliseconds d);

}  // namespace vd::bridge
