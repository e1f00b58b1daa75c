// A test HTTPS server: the scripted server's replies sent over TLS, with
// certificates made at test time by a throw-away certificate authority.
//
//   TlsIdentity ca = MakeTestCa("Test CA");
//   TlsIdentity cert = MakeTestServerCertificate(ca, {"IP:127.0.0.1", "DNS:localhost"});
//   TlsScriptedServer server(cert, {ScriptedReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
//   CHttpEasy http(server.url("/").c_str());   // "https://127.0.0.1:<port>/"
//   http.SetCaFile(<a file holding ca.cert_pem>);
//
// Each accepted connection runs the handshake, reads one request head,
// records it with the name the client sent by SNI, and sends the reply as
// the scripted server does (delay, cut, stall). Unless told otherwise it
// then ends the stream with a close_notify alert. A failed handshake (the
// client refused the certificate) ends the connection. Every socket wait is
// bounded, and the destructor stops and joins everything.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

typedef struct ssl_ctx_st SSL_CTX;

// A certificate and its private key, both PEM.
struct TlsIdentity {
    std::string cert_pem;
    std::string key_pem;
};

// A self-signed CA certificate valid from an hour ago for a day.
TlsIdentity MakeTestCa(const std::string& common_name);
// A server certificate signed by `ca` for the subject alternative names
// `names` ("DNS:host", "IP:127.0.0.1"). `expired` makes it valid only in
// the past.
TlsIdentity MakeTestServerCertificate(const TlsIdentity& ca, const std::vector<std::string>& names,
                                      bool expired = false);

class TlsScriptedServer : public LoopbackServer {
public:
    TlsScriptedServer(const TlsIdentity& identity, std::vector<ScriptedReply> replies);
    TlsScriptedServer(const TlsIdentity& identity, ScriptedServer::Handler handler);
    ~TlsScriptedServer() override;

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;
    // Every request head received, in the order of arrival.
    std::vector<std::string> requests() const;
    // The SNI names of the connections that completed a handshake ("" when
    // none was sent).
    std::vector<std::string> server_names() const;
    // Connections whose handshake failed.
    int failed_handshakes() const;
    // False: replies end with a bare close instead of a close_notify alert,
    // as a cut on the path would look.
    void set_close_notify(bool send) { _close_notify = send; }

protected:
    void Serve(LoopbackConnection& connection, int index) override;

private:
    void Setup(const TlsIdentity& identity);

    SSL_CTX* _context = nullptr;
    ScriptedServer::Handler _handler;
    std::vector<ScriptedReply> _replies;
    bool _close_notify = true;  // set before connections arrive
    mutable std::mutex _lock;
    std::vector<std::string> _requests;      // guarded by _lock
    std::vector<std::string> _server_names;  // guarded by _lock
    int _failed_handshakes = 0;              // guarded by _lock
};
