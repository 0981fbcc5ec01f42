#pragma once
// The service's HTTP/1.1 transport: connections are served by a few event-loop threads
// (no thread per connection), handlers run on a bounded pool of request threads, and
// every connection is held to limits a slow or hostile caller cannot get past: a deadline
// for the whole header block, for each piece of a body and for an idle keep-alive wait;
// header size and count limits; a body limit enforced while reading; connections per
// address and in all; and framing that two parsers could read differently is refused.
#include "http/message.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zqr::server::http {

struct TransportLimits {
  std::size_t headerBytes = 32 * 1024; // request line and header fields together
  std::size_t headerCount = 100;
  int headerSeconds = 10;    // for the whole header block, from its first byte (or the accept)
  int bodyChunkSeconds = 10; // for each read of a body
  int writeSeconds = 30;     // for each write of an answer
  int keepAliveSeconds = 5;  // an idle connection between requests
  int maxConnections = 10000;
  int maxConnectionsPerAddress = 256; // 0: no cap
  std::vector<std::string> uncappedAddresses; // trusted proxies carry many callers
  int backlog = 4096;
  int ioThreads = 2;
  int requestThreads = 64;
  std::size_t maxBody = 1024 * 1024; // the largest body any request may carry
};

class Transport {
public:
  using Handler = std::function<void(Request &, Response &)>;
  // Runs on a request thread once the headers are read, before the body is: true when it
  // answered, and the body is then left unread and the connection closed.
  using HeadCheck = std::function<bool(Request &, Response &)>;
  // Told of every request the transport itself refuses (bad framing, headers too large, a
  // body past every limit), with its status; on an event-loop thread, so it must be quick.
  using Refused = std::function<void(int status)>;

  Transport(TransportLimits limits, Handler handler, HeadCheck check, Refused refused = nullptr);
  ~Transport();
  Transport(const Transport &) = delete;
  Transport &operator=(const Transport &) = delete;

  // Listens on host:port (0 picks a free port); returns the bound port.
  int bind(const std::string &host, int port);
  // Serves until stop(); returns once every thread has ended.
  void run();
  // Safe from any thread, also before run().
  void stop();
  const TransportLimits &limits() const;

  struct Impl; // the event loop and connections (transport.cpp)

private:
  std::shared_ptr<Impl> impl_;
};

// Raises the soft open-file limit to the hard one; returns the limit now in force.
std::size_t raiseOpenFileLimit();

} // namespace zqr::server::http
