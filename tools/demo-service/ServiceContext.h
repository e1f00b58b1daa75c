// What every route of the service shares: the catalogue, the media, the fault
// rules, the kept records and the request log. Created before the server
// starts and destroyed after it stopped; each member guards itself.
#pragma once

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tools/demo-service/Catalogue.h"
#include "tools/demo-service/Delivery.h"
#include "tools/demo-service/FaultSwitches.h"
#include "tools/demo-service/MediaLibrary.h"
#include "tools/demo-service/ServiceRecords.h"

struct ServiceContext {
    Catalogue catalogue;
    MediaLibrary media;
    FaultSwitches faults;
    ServiceRecords records;
    int port = 0;

    // "http://host:port" as the client addressed us, for absolute addresses
    // in answers.
    std::string base(const httplib::Request& req) const;

    void answerJson(const httplib::Request& req, httplib::Response& res, const nlohmann::json& body);
    void answerText(const httplib::Request& req, httplib::Response& res, const std::string& body,
                    const std::string& contentType);
    // Serves a file of the media folder, with `prefix` bytes in front of the
    // part of it that starts at `offset`. 404 when it cannot be read.
    void answerFile(const httplib::Request& req, httplib::Response& res, const std::string& path,
                    const std::string& contentType, const std::string& prefix = {}, size_t offset = 0);
};

// Route tables, one per kind of service.
void addContentRoutes(httplib::Server& server, ServiceContext& ctx);
void addMediaRoutes(httplib::Server& server, ServiceContext& ctx);
void addLiveRoutes(httplib::Server& server, ServiceContext& ctx);
void addPostRoutes(httplib::Server& server, ServiceContext& ctx);
void addMicroblogRoutes(httplib::Server& server, ServiceContext& ctx);
void addControlRoutes(httplib::Server& server, ServiceContext& ctx);

// Small shared helpers.
// The service's clock, seconds since 1970: the system's, or the instant set
// with set_now_seconds running on from there.
long long now_seconds();
void set_now_seconds(long long instant);
// Seconds since 1970 of a local time "yyyy-MM-dd HH:mm[:ss]" (the service's
// time zone), or of "@SECONDS"; false when the text is neither.
bool parse_now(const std::string& text, long long* out);
// Formats a time (seconds since 1970) in Beijing time (UTC+8) with a strftime pattern.
std::string beijing_time(long long seconds, const char* pattern);
// Form fields of a body "a=b&c=d", percent-decoding values leniently
// ("+" stays a plus, a malformed escape stays as written).
httplib::Params parse_form(const std::string& body);
std::string xml_escape(const std::string& s);
