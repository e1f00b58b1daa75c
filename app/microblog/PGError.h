// Errors of the microblog client.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

constexpr const char* kPGErrorDomain = "PelGoSDKErrorDomain";
constexpr const char* kPGErrorCodeKey = "PelGoSDKErrorCodeKey";
constexpr int kPGErrorCodeInterface = 100;  // the service answered with an error
constexpr int kPGErrorCodeSDK = 101;        // the client could not use the answer

// Client-side failure reasons, in the user information under kPGErrorCodeKey.
constexpr const char* kPGSDKErrorParseError = "200";        // the answer is not JSON
constexpr const char* kPGSDKErrorMissingToken = "203";      // a token answer without token or user id

struct PGError {
    std::string domain = kPGErrorDomain;
    int code = 0;
    nlohmann::json userInfo;  // the service's answer, top-level plain fields only (100), or {kPGErrorCodeKey: reason} (101)
    std::string message;      // transport errors: what the HTTP layer said

    static PGError sdk(const char* reason)
    {
        PGError error;
        error.code = kPGErrorCodeSDK;
        error.userInfo = {{kPGErrorCodeKey, reason}};
        return error;
    }
};

// The transport's own failures (no answer, time-out) keep this domain.
constexpr const char* kPGTransportErrorDomain = "HTTPTransportErrorDomain";
