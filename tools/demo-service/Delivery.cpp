// Body delivery with ranges, codings and fault switches (see Delivery.h).
#include "tools/demo-service/Delivery.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tools/demo-service/FaultSwitches.h"

namespace {

// Header name under which delivery_take_encoding keeps the client's Accept-Encoding, so the
// library sees no Accept-Encoding and leaves compression to deliver().
const char STRIPPED_ENCODING_HEADER[] = "X-Demo-Client-Accept-Encoding";
// Largest piece written at once; small enough that throttling is smooth.
const size_t WRITE_SLICE = 16 * 1024;

// Lock, condition and flag are shared by every stall and throttle wait, so one delivery_shutdown
// call wakes all transfers at once.
std::mutex g_stopLock;
std::condition_variable g_stopCond;
bool g_stopping = false;

// Sleeps up to `ms`; false when the service is stopping.
bool pause_for(long long ms) {
    std::unique_lock<std::mutex> lock(g_stopLock);
    // With a predicate, wait_for returns true when g_stopping is set, whether it was already set
    // or arrives during the wait, and false on timeout. The negation is therefore true only after
    // a full sleep; once stopping has begun it returns false at once.
    return !g_stopCond.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stopping; });
}

long long to_ll(const std::string& s) {
    // Text that is not a number gives 0 and trailing characters are ignored, so "100k" reads as
    // 100.
    return std::strtoll(s.c_str(), nullptr, 10);
}

bool compressible(const std::string& type) {
    return type.rfind("text/", 0) == 0 || type.find("json") != std::string::npos ||
           type.find("xml") != std::string::npos || type.find("javascript") != std::string::npos ||
           type.find("mpegurl") != std::string::npos;
}

// Parses a single "bytes=a-b" range against `size`. Returns 0 for no usable
// range (absent, several, or malformed: the whole body is sent), 1 for a
// satisfiable range in [first, last], -1 for an unsatisfiable one.
int parse_range(const httplib::Request& req, size_t size, size_t* first, size_t* last) {
    if (!req.has_header("Range"))
        return 0;
    std::string v = req.get_header_value("Range");
    if (v.rfind("bytes=", 0) != 0 || v.find(',') != std::string::npos)
        return 0;
    v = v.substr(6);
    size_t dash = v.find('-');
    if (dash == std::string::npos)
        return 0;
    std::string a = v.substr(0, dash), b = v.substr(dash + 1);
    // Worked cases for a 100-byte body: "bytes=-30" gives 70-99, "bytes=-500" gives 0-99,
    // "bytes=90-" gives 90-99, "bytes=50-200" is clamped to 50-99, "bytes=100-" is unsatisfiable
    // (-1), and "bytes=60-40" sends the whole body (0).
    if (a.empty()) { // suffix range: the last b bytes
        long long n = to_ll(b);
        if (b.empty() || n <= 0)
            return size == 0 ? -1 : 0;
        if (size == 0)
            return -1;
        *first = size - std::min(size, static_cast<size_t>(n));
        *last = size - 1;
        return 1;
    }
    long long s = to_ll(a);
    // This also makes any start-offset range on an empty body unsatisfiable.
    if (s < 0 || static_cast<size_t>(s) >= size)
        return -1;
    long long e = b.empty() ? static_cast<long long>(size) - 1 : to_ll(b);
    if (e < s)
        return 0;
    *first = static_cast<size_t>(s);
    *last = std::min(size - 1, static_cast<size_t>(e));
    return 1;
}

// State shared by the pieces of one throttled, stalled or dropped transfer.
struct Transfer {
    // The body to send; when a range was asked it is already cut down to that range.
    std::string data;
    DeliveryOptions opts;
    // Set on the first write; the stall runs only on that write, before the first byte, never
    // again in the same transfer.
    bool stalled = false;

    // Writes from `offset` on; false to cut the connection.
    bool write(size_t offset, size_t length, httplib::DataSink& sink) {
        if (!stalled) {
            stalled = true;
            if (opts.stallMs > 0 && !pause_for(opts.stallMs))
                return false;
        }
        // Once the offset reaches dropAfter, returning false makes the library cut the connection.
        // Example: with dropAfter 1000 the client gets exactly 1000 body bytes.
        if (opts.dropAfter >= 0 && offset >= static_cast<size_t>(opts.dropAfter))
            return false;
        // Each piece is at most what the library asked for, what is left of the data, and 16 KiB.
        size_t n = std::min({length, data.size() - offset, WRITE_SLICE});
        if (opts.dropAfter >= 0)
            n = std::min(n, static_cast<size_t>(opts.dropAfter) - offset);
        if (opts.rateBps > 0) {
            // Each piece is at most a tenth of the rate and is preceded by a wait of n*1000/rate
            // ms. With rate 50000 that is 5000 bytes every 100 ms; with rate 5 the tenth rounds up
            // to 1 byte and each wait is 200 ms.
            size_t tenth = static_cast<size_t>(std::max(1LL, opts.rateBps / 10));
            n = std::min(n, tenth);
            if (!pause_for(static_cast<long long>(n) * 1000 / opts.rateBps))
                return false;
        }
        return n == 0 || sink.write(data.data() + offset, n);
    }
};

} // namespace

void DeliveryOptions::apply(const httplib::Params& params) {
    // Later keys overwrite earlier ones. A flag is switched on by any value but "0", even an empty
    // one. Since deliver applies the query after the rules, demo_fail=0 in a query cancels a
    // rule's failure.
    for (const auto& [key, value] : params) {
        if (key == "demo_fail")
            failStatus = static_cast<int>(to_ll(value));
        else if (key == "demo_stall")
            stallMs = static_cast<int>(to_ll(value));
        else if (key == "demo_drop")
            dropAfter = to_ll(value);
        else if (key == "demo_norange")
            noRanges = value != "0";
        else if (key == "demo_rate")
            rateBps = to_ll(value);
        else if (key == "demo_gzip")
            gzip = value != "0";
        else if (key == "demo_chunked")
            chunked = value != "0";
    }
}

// Only the switches that are set in `o` win: a nonzero number, a dropAfter of zero or more. Flags
// are ORed, so a later rule can override an earlier rule's numbers but can never switch a flag
// off.
void DeliveryOptions::merge(const DeliveryOptions& o) {
    if (o.failStatus)
        failStatus = o.failStatus;
    if (o.stallMs)
        stallMs = o.stallMs;
    if (o.dropAfter >= 0)
        dropAfter = o.dropAfter;
    noRanges = noRanges || o.noRanges;
    if (o.rateBps)
        rateBps = o.rateBps;
    gzip = gzip || o.gzip;
    chunked = chunked || o.chunked;
}

std::string delivery_client_encoding(const httplib::Request& req) {
    return req.get_header_value(STRIPPED_ENCODING_HEADER);
}

// Called before routing. Only the first Accept-Encoding value is kept, but erase by key removes
// every Accept-Encoding entry.
void delivery_take_encoding(httplib::Request& req) {
    auto it = req.headers.find("Accept-Encoding");
    if (it == req.headers.end())
        return;
    std::string value = it->second;
    req.headers.erase("Accept-Encoding");
    req.headers.emplace(STRIPPED_ENCODING_HEADER, value);
}

void delivery_shutdown() {
    // Setting the flag under the lock means no waiter can miss it between checking the predicate
    // and going to sleep.
    std::lock_guard<std::mutex> lock(g_stopLock);
    g_stopping = true;
    g_stopCond.notify_all();
}

std::string gzip_encode(const std::string& data) {
    z_stream zs{};
    // Window bits of 15 plus 16 make zlib write gzip framing instead of zlib framing. If set-up
    // fails, the result is an empty string.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out;
    // The output is sized from deflateBound up front, so a single deflate call with Z_FINISH can
    // write everything; it is trimmed to total_out afterwards.
    out.resize(deflateBound(&zs, data.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

void deliver(const httplib::Request& req, httplib::Response& res, std::string body,
             const std::string& contentType, FaultSwitches* faults) {
    // Order matters: rule switches first, then query switches on top of them; failure before
    // anything else; gzip before ranges, so that ranges and Content-Range count compressed bytes.
    DeliveryOptions opts;
    if (faults)
        opts.merge(faults->match(req.path));
    opts.apply(req.params);

    // The library would apply the parsed ranges to our body a second time;
    // ranges are answered here, so its copy is cleared. The request object
    // is the server's own, non-const one.
    const_cast<httplib::Request&>(req).ranges.clear();

    // A failStatus below 400, such as 200 or 302, is ignored and the body is sent normally.
    if (opts.failStatus >= 400) {
        res.status = opts.failStatus;
        res.set_content("demo service: failure switched on for this path\n", "text/plain");
        return;
    }
    if (!opts.noRanges)
        res.set_header("Accept-Ranges", "bytes");

    const std::string accepted = delivery_client_encoding(req);
    // demo_gzip forces gzip for any type. Otherwise the type must be compressible and the client's
    // Accept-Encoding must contain "gzip" anywhere in it.
    if (opts.gzip || (compressible(contentType) && accepted.find("gzip") != std::string::npos)) {
        body = gzip_encode(body);
        res.set_header("Content-Encoding", "gzip");
    }

    size_t first = 0, last = 0;
    // With noRanges set, any Range header is ignored and the whole body goes out with 200.
    int range = opts.noRanges ? 0 : parse_range(req, body.size(), &first, &last);
    if (range < 0) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
        res.set_content("", "text/plain");
        return;
    }
    if (range > 0) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                            std::to_string(body.size()));
        // For a 100-byte body and bytes=-30: first 70, last 99, so 30 bytes are sent with "bytes
        // 70-99/100".
        body = body.substr(first, last - first + 1);
    } else {
        res.status = 200;
    }

    bool plain = opts.stallMs <= 0 && opts.dropAfter < 0 && opts.rateBps <= 0 && !opts.chunked;
    // An empty body has nothing to stall, throttle or cut, so it also goes out directly unless
    // chunked framing was asked for.
    if (plain || (body.empty() && !opts.chunked)) {
        res.set_content(std::move(body), contentType.c_str());
        return;
    }
    // Shared ownership keeps the body and switches alive in the provider lambdas after deliver
    // returns.
    auto transfer = std::make_shared<Transfer>();
    transfer->data = std::move(body);
    transfer->opts = opts;
    if (opts.chunked) {
        res.set_chunked_content_provider(contentType, [transfer](size_t offset, httplib::DataSink& sink) {
            if (offset >= transfer->data.size()) {
                // At the end of the data, a dropAfter at or before that point cuts the connection
                // before the final empty chunk, so the client sees an unterminated chunked body.
                if (transfer->opts.dropAfter >= 0 && offset >= static_cast<size_t>(transfer->opts.dropAfter))
                    return false;
                sink.done();
                return true;
            }
            // The whole rest is offered; write trims it to a slice, the drop point and the rate.
            return transfer->write(offset, transfer->data.size() - offset, sink);
        });
    } else {
        size_t size = transfer->data.size();
        // With a fixed length, the library sends Content-Length for the whole body, so a drop
        // leaves the client with fewer bytes than announced.
        res.set_content_provider(size, contentType,
                                 [transfer](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return transfer->write(offset, length, sink);
                                 });
    }
}
