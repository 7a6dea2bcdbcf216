#pragma once

#include <cstddef>

namespace bench {

// The bytes a TCP socket has received so far, as the kernel counts them: what
// came over the wire, after any compression of the protocol above.
std::size_t tcpBytesReceived(int socket);

}  // namespace bench
