#pragma once
// The one place where the HTTP service hands a connection to the bridge.
// Include only from the .cpp files that already use Asio/Beast.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "bridge/bridge.hpp"

namespace vd::bridge {

// Takes over the socket of a request to /ws: completes or refuses the
// WebSocket handshake, registers the connection and starts its reader. The
// connection lives on the socket's executor, which must be the connection's
// own strand (nothing else serialises its operations); it outlives the HTTP
// handler.
void handleUpgrade(Bridge& bridge, boost::asio::ip::tcp::socket socket,
                   boost::beast::http::request<boost::beast::http::string_body> request,
                   boost::beast::flat_buffer buffer);

}  // namespace vd::bridge
