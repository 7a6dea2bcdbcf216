#include "serve/net/tls_context.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/host/guarded_file.h"

namespace serve {

namespace ssl = boost::asio::ssl;

namespace {

std::string dayOf(const ASN1_TIME* time) {
  std::tm moment{};
  if (ASN1_TIME_to_tm(time, &moment) != 1) return "an unreadable date";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d UTC", moment.tm_year + 1900, moment.tm_mon + 1,
                moment.tm_mday, moment.tm_hour, moment.tm_min);
  return text;
}

// Browsers refuse a certificate outside its validity: said at the start, not found by the students.
std::string validityWarning(ssl::context& context, const std::filesystem::path& certificate, std::time_t now) {
  const X509* served = SSL_CTX_get0_certificate(context.native_handle());
  if (!served) return {};
  const std::string named = "the certificate " + certificate.string();
  if (X509_cmp_time(X509_get0_notAfter(served), &now) < 0)
    return named + " expired on " + dayOf(X509_get0_notAfter(served)) + ": browsers will refuse the pages";
  if (X509_cmp_time(X509_get0_notBefore(served), &now) > 0)
    return named + " is not valid before " + dayOf(X509_get0_notBefore(served)) + ": browsers will refuse the pages";
  return {};
}

// Far more than any certificate chain or key in PEM.
constexpr std::size_t largestPemFile = 1 << 20;

// Why a PEM file cannot be read, in the system's words; empty once `bytes` holds it.
std::string whyNotRead(const console::GuardedRead& read) {
  using Standing = console::GuardedRead::Standing;
  switch (read.standing) {
    case Standing::read: return {};
    case Standing::missing: return std::strerror(ENOENT);
    case Standing::danglingLink: return "a link to a file that is missing";
    case Standing::unreadable: return std::strerror(read.error);
    case Standing::notRegular: return "not a regular file";
    case Standing::openToOthers:
    case Standing::tooLarge:
    case Standing::grewTooLarge: break;
  }
  return "too large for a PEM file";
}

// The file's bytes, or the words for why not: the system's reason when it could not be read, else OpenSSL's.
template <class Use>
std::string usePem(const char* what, const std::filesystem::path& file, Use use) {
  console::GuardedRead read = console::readGuarded(file, {largestPemFile, false});
  const std::string named = std::string("cannot use the ") + what + " " + file.string() + ": ";
  if (std::string why = whyNotRead(read); !why.empty()) return named + why;
  boost::system::error_code failed;
  use(boost::asio::buffer(read.bytes), failed);
  // A private key's copy is not left behind in freed memory.
  OPENSSL_cleanse(read.bytes.data(), read.bytes.size());
  return failed ? named + failed.message() : std::string();
}

}  // namespace

TlsSetup tlsContext(const std::filesystem::path& certificate, const std::filesystem::path& key, std::time_t now) {
  TlsSetup setup;
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  setup.error = usePem("certificate", certificate, [&](auto bytes, auto& failed) { context->use_certificate_chain(bytes, failed); });
  if (setup.error.empty())
    setup.error = usePem("private key", key, [&](auto bytes, auto& failed) { context->use_private_key(bytes, ssl::context::pem, failed); });
  if (!setup.error.empty()) return setup;
  setup.warning = validityWarning(*context, certificate, now);
  setup.context = std::move(context);
  return setup;
}

}  // namespace serve
