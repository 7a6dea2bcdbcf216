// Kept apart: the kernel's own tcp_info, which counts the bytes, clashes with the C library's.
#include "tcp_bytes.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bench {

std::size_t tcpBytesReceived(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return static_cast<std::size_t>(info.tcpi_bytes_received);
}

}  // namespace bench
