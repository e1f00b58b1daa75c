// Receives the authorisation code of the web-page grant: the browser is
// redirected to http://127.0.0.1:PORT/?code=..., and whatever follows "code="
// in that address is handed to the owner on the main thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

class LoopbackCodeReceiver {
public:
    using CodeHandler = std::function<void(const std::string& code)>;

    LoopbackCodeReceiver() = default;
    ~LoopbackCodeReceiver();  // stops and joins the listening thread
    LoopbackCodeReceiver(const LoopbackCodeReceiver&) = delete;
    LoopbackCodeReceiver& operator=(const LoopbackCodeReceiver&) = delete;

    // Listens on a free loopback port; false when no socket could be opened.
    bool start(CodeHandler onCode);
    void stop();
    // "http://127.0.0.1:PORT/" once started.
    std::string redirectURI() const;

private:
    void serve();

    int _listener = -1;
    int _wake[2] = {-1, -1};  // writing a byte ends serve()
    int _port = 0;
    CodeHandler _onCode;
    std::thread _thread;
};
