// Sending one answer body: byte ranges (206, Content-Range, 416), gzip and
// chunked framing when a client asks or a switch forces them, and the fault
// switches tests use (fail, stall, drop mid-body, refuse ranges, throttle).
//
// Every answer of the service goes through deliver(), so every switch works on
// every path. Switches come from the fault rules of the control endpoint
// (FaultSwitches) and from "demo_*" query parameters of the request itself:
//   demo_fail=STATUS    answer STATUS with a short text instead of the body
//   demo_stall=MS       wait MS milliseconds before the first body byte
//   demo_drop=BYTES     close the connection after BYTES body bytes
//   demo_norange=1      ignore Range and do not advertise byte ranges
//   demo_rate=BPS       send at most BPS bytes per second
//   demo_gzip=1         gzip the body even when the client did not ask
//   demo_chunked=1      send the body with chunked transfer coding
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

struct DeliveryOptions {
    int failStatus = 0;       // 0: deliver normally
    int stallMs = 0;          // wait before the first byte
    long long dropAfter = -1; // < 0: never drop
    bool noRanges = false;
    long long rateBps = 0; // 0: unthrottled
    bool gzip = false;
    bool chunked = false;

    // Applies the "demo_*" parameters found in `params` on top of these.
    void apply(const httplib::Params& params);
    // Applies the switches of `other` that are set on top of these.
    void merge(const DeliveryOptions& other);
};

class FaultSwitches;

// Answers `body` with `contentType`. `faults` may be null. Called on the
// server's worker thread; may block for a stall or a throttled transfer.
void deliver(const httplib::Request& req, httplib::Response& res, std::string body,
             const std::string& contentType, FaultSwitches* faults);

// The Accept-Encoding the client sent. The service strips the header before
// routing so that the HTTP library never compresses on its own; deliver()
// decides instead.
std::string delivery_client_encoding(const httplib::Request& req);
void delivery_take_encoding(httplib::Request& req);

// Ends every stall and throttle wait at once; called when the service stops.
void delivery_shutdown();

// Gzip-encodes `data` (RFC 1952 framing).
std::string gzip_encode(const std::string& data);
