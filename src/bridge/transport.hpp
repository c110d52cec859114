#pragma once
// One plugin connection as the bridge's logic sees it: queued writes and a
// close, both completing through callbacks. The WebSocket implementation
// (ws_session.cpp) serialises them on the connection's strand, so writes to
// one connection never interleave and no caller ever blocks on a socket.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vd::bridge {

class Transport {
 public:
  using Done = std::function<void(Status)>;
  virtual ~Transport() = default;

  // Asked just before a queued message goes out (and when room is needed in
  // the queue): false drops the message unwritten.
  using Wanted = std::function<bool()>;

  // Queues one text message. `deadline` bounds the write from the moment it
  // starts; a write that misses it fails and ends the connection. A message
  // that would take the connection's unsent bytes over its limit fails at
  // once. `wanted` (optional) lets a message whose sender has given up be
  // dropped before it is written.
  virtual void write(std::string text, std::chrono::milliseconds deadline, Done done, Wanted wanted = nullptr) = 0;
  // Queues a close frame with `code` and `reason` behind earlier writes.
  virtual void close(uint16_t code, std::string reason, Done done) = 0;
  // The peer's host:port.
  virtual std::string remote() const = 0;
};

// The bridge's side of one registered connection: the session hands it each
// message it reads and the end of its reader.
class ConnectionEvents {
 public:
  virtual ~ConnectionEvents() = default;
  // One message read. An error means it could not be decoded: the session
  // closes the connection with 1007 and ends its reader.
  virtual Status onMessage(std::string_view text) = 0;
  // The reader has ended; `readError` is empty for a cancellation.
  virtual void onReaderEnd(const std::string& readError) = 0;
};

// Where accepted connections join the bridge. Shared: a session still
// completing its handshake may hold it after the Bridge object has gone.
class TransportRegistry {
 public:
  virtual ~TransportRegistry() = default;
  // Registers a connection as conn-N; nullptr once the bridge is closed.
  virtual std::shared_ptr<ConnectionEvents> accept(std::shared_ptr<Transport> transport) = 0;
  // The unsent bytes one connection may hold.
  virtual size_t writeQueueBytes() const = 0;
};

}  // namespace vd::bridge
