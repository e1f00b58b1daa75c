// Where each kind of remote service lives. Every request address is a path
// and query of the endpoint catalogue after the host of its service kind.
//
// Configuration, first match wins per kind:
//   1. ServiceHosts::set (tests, command-line options);
//   2. the environment variable VEXA_SERVICE_HOST: one base address, such as
//      "http://127.0.0.1:8090", for every kind;
//   3. the JSON file named by VEXA_SERVICES_FILE, else "services.json" in the
//      data folder (the parent of Documents, see resources/config/);
//      {"default": "http://host:port", "hosts": {"<kind>": "http://..."}};
//   4. the demo service on loopback, kDefaultServiceHost.
// The file is read once, on first use.
#pragma once

#include <string>

namespace ServiceHosts {

// The kinds of service the catalogue names (keys of the "hosts" object).
constexpr const char* NewsRoll = "newsroll";          // news roll lists
constexpr const char* Portal = "portal";              // video portal
constexpr const char* Music = "music";                // music-video service
constexpr const char* Recommend = "recommend";        // recommendation lists
constexpr const char* XmlList = "xmllist";            // XML topic lists
constexpr const char* Ranking = "ranking";            // ranking service
constexpr const char* Ranking2 = "ranking2";          // second ranking host
constexpr const char* Search = "search";              // search service
constexpr const char* OpenPlatform = "openapi";       // open platform
constexpr const char* Live = "live";                  // live service
constexpr const char* PartList = "partlist";          // part-list service
constexpr const char* Upload = "upload";              // uploaded clips
constexpr const char* Comment = "comment";            // comment service
constexpr const char* Admin = "admin";                // client administration
constexpr const char* Advertisement = "ad";           // advertisement service
constexpr const char* Push = "push";                  // push service

constexpr const char* kDefaultServiceHost = "http://127.0.0.1:8090";

// The base address of a kind, without a trailing "/".
std::string host(const std::string& kind);

// Overrides one kind; an empty kind overrides every kind.
void set(const std::string& kind, const std::string& host);
// Forgets overrides and re-reads the environment and the file on next use.
void reset();

}  // namespace ServiceHosts
