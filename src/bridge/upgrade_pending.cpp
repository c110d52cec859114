// Placeholder until the bridge lands: a /ws request is refused by closing the
// connection.
#include "bridge/upgrade.hpp"

namespace vd::bridge {
void HandleUpgrade(Bridge&, boost::asio::ip::tcp::socket socket,
                   boost::beast::http::request<boost::beast::http::string_body>,
                   boost::beast::flat_buffer) {
  boost::system::error_code ec;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}
}  // namespace vd::bridge
