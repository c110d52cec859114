// The floor for stdio_bench: an MCP server that does nothing. Reads
// newline-delimited JSON-RPC on standard input and answers initialize,
// tools/list and tools/call with canned results carrying the request's id;
// notifications get no answer. Usage: floor_responder [TEXT_BYTES] (the size
// of the text in every tools/call answer; default a few bytes).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  size_t textBytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
  const std::string text = textBytes ? std::string(textBytes, 'x') : R"({\"ok\":true})";
  const std::string initResult =
      R"({"protocolVersion":"2025-11-25","capabilities":{"tools":{}},"serverInfo":{"name":"floor","version":"1"}})";
  const std::string listResult = R"({"tools":[{"name":"echo","inputSchema":{"type":"object"}}]})";
  std::string line;
  while (std::getline(std::cin, line)) {
    size_t at = line.find("\"id\":");
    if (at == std::string::npos) continue;  // a notification
    size_t end = line.find_first_of(",}", at + 5);
    std::cout << R"({"jsonrpc":"2.0","id":)" << line.substr(at + 5, end - at - 5) << R"(,"result":)";
    if (line.find("\"tools/call\"") != std::string::npos)  // the text written as it is held, no copy
      std::cout << R"({"content":[{"type":"text","text":")" << text << R"("}]})";
    else
      std::cout << (line.find("\"tools/list\"") != std::string::npos ? listResult : initResult);
    std::cout << "}\n" << std::flush;
  }
  return 0;
}
