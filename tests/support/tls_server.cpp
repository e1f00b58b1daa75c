/*
 * Builds throw-away certificates with OpenSSL and serves scripted HTTP replies over TLS on
 * loopback connections. MakeTestCa produces a self-signed P-256 EC certificate authority.
 * MakeTestServerCertificate parses that CA back from PEM, signs a fresh key with it, and returns
 * the result as PEM, so identities travel as plain strings. TlsScriptedServer loads one identity
 * into an SSL_CTX before starting to listen. Serve then handles each connection: handshake, one
 * request head, a reply chosen by handler or by index, paced writes, and an optional close_notify.
 * Records shared between connections sit behind _lock.
 */
#include "tests/support/tls_server.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// Every blocking socket call of a connection gives up after this long, so a
// client that vanished mid-handshake cannot hold the server's threads.
constexpr int SOCKET_WAIT_SECONDS = 10;

// Each new certificate takes the next value of this counter, so certificates made in one process
// get distinct serial numbers.
std::atomic<long> g_serial{1000};

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Turns any failed OpenSSL step into an exception naming that step, so the test aborts instead of
// receiving a half-built identity.
void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer and subject are given to the extension code because the "hash" subject key
    // identifier and the "keyid:always" authority key identifier are computed from them.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr, value.c_str());
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key`; self-signed when `issuer` is null.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                       long valid_from_s, long valid_to_s)
{
    CertPtr cert(X509_new());
    Require(cert != nullptr, "X509_new");
    // Version value 2 means X.509 v3, which the extensions added by the callers require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), g_serial++);
    // Validity is set in seconds relative to now. The CA uses -3600 to 86400, an hour ago to a day
    // ahead. The expired server certificate uses -7200 to -3600, so it ended an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), valid_from_s);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_to_s);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // With no issuer, the subject name is also the issuer name, which makes the certificate
    // self-signed. Signing is left to the callers, after they add the extensions.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

std::string CertPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // BIO_get_mem_data yields a pointer into the BIO's own buffer, so the PEM is copied into a
    // string before BIO_free releases that buffer.
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string KeyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // The key is written unencrypted, with no cipher and no passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

CertPtr ReadCert(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    CertPtr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    Require(cert != nullptr, "PEM certificate");
    return cert;
}

KeyPtr ReadKey(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    Require(key != nullptr, "PEM key");
    return key;
}

KeyPtr NewKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "EC key");
    return key;
}

// Reads one request head over TLS (up to its blank line, at most 64 KiB).
bool ReadTlsRequestHead(SSL* ssl, std::string* head)
{
    char buffer[1024];
    // The loop reads until the blank line that ends the head. The size check comes before each
    // read, and one read adds up to 1024 bytes. For example, a head at 65000 bytes may grow to
    // 66024 before the next check fails.
    while (head->find("\r\n\r\n") == std::string::npos) {
        if (head->size() > 65536)
            return false;
        int got = SSL_read(ssl, buffer, sizeof buffer);
        // A result of zero or below covers a clean close, an error and a receive timeout alike; in
        // each case the caller records no request.
        if (got <= 0)
            return false;
        head->append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool WriteTls(SSL* ssl, const char* data, size_t length)
{
    while (length > 0) {
        // SSL_write takes an int length, so each call gets at most 1 MiB. A partial write advances
        // the pointer and the loop continues.
        int sent = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(length, 1 << 20)));
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

TlsIdentity MakeTestCa(const std::string& common_name)
{
    KeyPtr key = NewKey();
    CertPtr cert = NewCertificate(key.get(), common_name, nullptr, nullptr, -3600, 86400);
    // CA:TRUE and keyCertSign let a client accept this certificate as an issuer. The subject key
    // identifier is what the server certificate's authority key identifier refers to.
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign CA");
    return {CertPem(cert.get()), KeyPem(key.get())};
}

TlsIdentity MakeTestServerCertificate(const TlsIdentity& ca, const std::vector<std::string>& names, bool expired)
{
    CertPtr ca_cert = ReadCert(ca.cert_pem);
    KeyPtr ca_key = ReadKey(ca.key_pem);
    KeyPtr key = NewKey();
    std::string alt_names;
    for (const std::string& name : names)
        alt_names += (alt_names.empty() ? "" : ",") + name;
    CertPtr cert = expired ? NewCertificate(key.get(), "test server", ca_cert.get(), ca_key.get(), -7200, -3600)
                           : NewCertificate(key.get(), "test server", ca_cert.get(), ca_key.get(), -3600, 86400);
    AddExtension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
    if (!alt_names.empty())
        AddExtension(cert.get(), ca_cert.get(), NID_subject_alt_name, alt_names);
    AddExtension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
    // Signed with the CA's key, not the new key, and only after every extension is added so that
    // all of them fall under the signature.
    Require(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "sign server");
    return {CertPem(cert.get()), KeyPem(key.get())};
}

TlsScriptedServer::TlsScriptedServer(const TlsIdentity& identity, std::vector<ScriptedReply> replies)
    : _replies(std::move(replies))
{
    // Setup runs before Start, so a certificate and key are already loaded when the first
    // connection can arrive.
    Setup(identity);
    Start();
}

TlsScriptedServer::TlsScriptedServer(const TlsIdentity& identity, ScriptedServer::Handler handler)
    : _handler(std::move(handler))
{
    Setup(identity);
    Start();
}

TlsScriptedServer::~TlsScriptedServer()
{
    // Stop runs first so that no connection is still using _context when it is freed.
    Stop();
    SSL_CTX_free(_context);
}

void TlsScriptedServer::Setup(const TlsIdentity& identity)
{
    // TLS writes go through write(2): a client that refuses the certificate
    // or stops reading a long body closes under a reply being sent, which
    // must end that connection, not the test process.
    signal(SIGPIPE, SIG_IGN);
    _context = SSL_CTX_new(TLS_server_method());
    Require(_context != nullptr, "server context");
    CertPtr cert = ReadCert(identity.cert_pem);
    KeyPtr key = ReadKey(identity.key_pem);
    // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the parsed
    // copies can be released when these locals go out of scope.
    Require(SSL_CTX_use_certificate(_context, cert.get()) == 1, "use certificate");
    Require(SSL_CTX_use_PrivateKey(_context, key.get()) == 1, "use key");
}

std::string TlsScriptedServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<std::string> TlsScriptedServer::requests() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _requests;
}

std::vector<std::string> TlsScriptedServer::server_names() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _server_names;
}

int TlsScriptedServer::failed_handshakes() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _failed_handshakes;
}

void TlsScriptedServer::Serve(LoopbackConnection& connection, int index)
{
    // These timeouts bound the handshake, the request read and the reply writes. A call that times
    // out makes SSL_accept, SSL_read or SSL_write fail, which ends the connection.
    timeval wait{SOCKET_WAIT_SECONDS, 0};
    setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(connection.fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    SSL* ssl = SSL_new(_context);
    if (!ssl)
        return;
    SSL_set_fd(ssl, connection.fd());
    // A failed handshake is counted, and the connection ends with no name or request recorded.
    // ERR_clear_error stops the failure from surfacing in later OpenSSL error checks on this
    // thread.
    if (SSL_accept(ssl) != 1) {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _failed_handshakes++;
        }
        SSL_free(ssl);
        ERR_clear_error();
        return;
    }
    // The SNI name is recorded even when no request head arrives, so server_names can hold more
    // entries than requests.
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::string request;
    bool have_request = ReadTlsRequestHead(ssl, &request);
    {
        std::lock_guard<std::mutex> hold(_lock);
        _server_names.push_back(sni ? sni : "");
        if (have_request)
            _requests.push_back(request);
    }
    ScriptedReply reply;
    bool have_reply = false;
    // A handler takes precedence when one is set. Otherwise the connection index picks the list
    // entry. An index past the end of the list, or a missing request head, leaves have_reply false
    // and nothing is sent.
    if (have_request) {
        if (_handler) {
            reply = _handler(request, index);
            have_reply = true;
        } else if (index < static_cast<int>(_replies.size())) {
            reply = _replies[static_cast<size_t>(index)];
            have_reply = true;
        }
    }
    // A false result from Pause is treated like a failed send: no byte goes out.
    bool sent = have_reply && (reply.delay_ms <= 0 || connection.Pause(reply.delay_ms));
    if (sent) {
        size_t length = std::min(reply.cut_at, reply.bytes.size());
        // cut_at bounds the length. The step is the whole length in one write unless step_delay_ms
        // is set. For example, 10 bytes with cut_at 7, step_delay_ms 50 and step_bytes 3 give
        // writes of 3, 3 and 1 bytes, with a pause before the second and third. The max with 1
        // keeps a step_bytes of 0 from leaving the loop stuck at offset 0.
        size_t step = reply.step_delay_ms > 0 ? std::max<size_t>(1, reply.step_bytes) : std::max<size_t>(1, length);
        for (size_t at = 0; sent && at < length; at += step) {
            if (at > 0 && reply.step_delay_ms > 0 && !connection.Pause(reply.step_delay_ms))
                sent = false;
            else
                sent = WriteTls(ssl, reply.bytes.data() + at, std::min(step, length - at));
        }
        if (sent && reply.stall)
            connection.HoldOpen();
    }
    // close_notify is sent only after a complete send, when it is enabled, and when the reply does
    // not stall. Otherwise the stream ends with no alert.
    if (sent && _close_notify && !reply.stall)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}
