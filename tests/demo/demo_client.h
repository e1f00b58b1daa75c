// Small HTTP helpers for the demo service's tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/demo_service.h"

// Starts the service for one test; fails the test when it does not come up.
#define START_DEMO_SERVICE(service, ...) ASSERT_TRUE((service).Start(__VA_ARGS__)) << "demo service did not start"

inline httplib::Client DemoClient(const DemoService& service) {
    httplib::Client client("127.0.0.1", service.port());
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    client.set_decompress(false);
    return client;
}

inline httplib::Result DemoGet(const DemoService& service, const std::string& target, httplib::Headers headers = {}) {
    auto client = DemoClient(service);
    return client.Get(target, headers);
}

// The JSON body of a GET, or a discarded value (checked by the caller).
inline nlohmann::json DemoJson(const DemoService& service, const std::string& target) {
    auto res = DemoGet(service, target);
    if (!res || res->status != 200)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(res->body, nullptr, false);
}

inline std::string Encode(const std::string& s) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Runs a command and returns its standard output.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}
