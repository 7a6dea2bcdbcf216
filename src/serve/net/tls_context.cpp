#include "serve/net/tls_context.h"

#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>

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

}  // namespace

TlsSetup tlsContext(const std::filesystem::path& certificate, const std::filesystem::path& key, std::time_t now) {
  TlsSetup setup;
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  boost::system::error_code failed;
  context->use_certificate_chain_file(certificate.string(), failed);
  if (failed) {
    setup.error = "cannot use the certificate " + certificate.string() + ": " + failed.message();
    return setup;
  }
  context->use_private_key_file(key.string(), ssl::context::pem, failed);
  if (failed) {
    setup.error = "cannot use the private key " + key.string() + ": " + failed.message();
    return setup;
  }
  setup.warning = validityWarning(*context, certificate, now);
  setup.context = std::move(context);
  return setup;
}

}  // namespace serve
