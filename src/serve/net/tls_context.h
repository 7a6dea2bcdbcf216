#pragma once

#include <boost/asio/ssl/context.hpp>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace serve {

struct TlsSetup {
  std::unique_ptr<boost::asio::ssl::context> context;
  // Why the files cannot be used; empty when they can.
  std::string error;
  // What a browser will say of the certificate at `now`: empty while it is valid.
  std::string warning;
};

// The server's TLS with this certificate chain and private key (PEM).
TlsSetup tlsContext(const std::filesystem::path& certificate, const std::filesystem::path& key, std::time_t now);

}  // namespace serve
