// One asynchronous HTTP request of the microblog client: a form or multipart
// body out, a JSON answer back. Created, connected and answered on the main
// thread; the exchange itself runs on a worker.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/microblog/PGError.h"

// A picture parameter, already encoded as PNG.
struct PGPicture {
    std::string png;
};
// Raw bytes sent as "content/unknown".
struct PGData {
    std::string bytes;
};
using PGParamValue = std::variant<std::string, PGPicture, PGData>;
// Parameters in the order they are sent.
using PGParams = std::vector<std::pair<std::string, PGParamValue>>;
using PGHeaders = std::vector<std::pair<std::string, std::string>>;

enum PGPostDataType { PGPostDataTypeNone = 0, PGPostDataTypeNormal = 1, PGPostDataTypeMultipart = 2 };

// The answer: parsed JSON, or the raw bytes when they parsed to null.
struct PGResult {
    nlohmann::json json;
    std::string rawData;
    bool isRaw = false;
};

class PGRequest;

// Every call is optional.
class PGRequestDelegate {
public:
    virtual ~PGRequestDelegate() = default;
    virtual void requestDidReceiveResponse(PGRequest*, int status) {}
    virtual void requestDidReceiveRawData(PGRequest*, const std::string& data) {}
    virtual void requestDidFailWithError(PGRequest*, const PGError& error) {}
    virtual void requestDidFinishLoadingWithResult(PGRequest*, const PGResult& result) {}
};

class PGRequest {
public:
    static constexpr const char* kBoundary = "293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw";
    static constexpr int kTimeoutSeconds = 180;
    // Answers nested deeper than this are refused as unreadable; the
    // service's own answers nest a few levels.
    static constexpr int kMaxAnswerDepth = 64;

    static std::shared_ptr<PGRequest> requestWithURL(const std::string& url, const std::string& httpMethod,
                                                     const PGParams& params, int postDataType,
                                                     const PGHeaders& httpHeaderFields, PGRequestDelegate* delegate);
    // The same, with "access_token" added to the parameters.
    static std::shared_ptr<PGRequest> requestWithAccessToken(const std::string& accessToken, const std::string& url,
                                                             const std::string& httpMethod, const PGParams& params,
                                                             int postDataType, const PGHeaders& httpHeaderFields,
                                                             PGRequestDelegate* delegate);

    // GET: the parameters follow the URL after "?" (or "&" when it has a
    // query already); any other method keeps the URL unchanged.
    static std::string serializeURL(const std::string& url, const PGParams& params, const std::string& httpMethod);
    // "key=value" for every text parameter (value URL-encoded), joined by "&".
    static std::string stringFromDictionary(const PGParams& params);
    // Parses an answer; errors for non-JSON text or an answer nested deeper
    // than kMaxAnswerDepth (101, "200") and for an "error_code" other than 200
    // (100, with the answer's top-level plain fields as user information).
    static std::variant<PGResult, PGError> parseJSONData(const std::string& data);

    ~PGRequest();
    PGRequest(const PGRequest&) = delete;
    PGRequest& operator=(const PGRequest&) = delete;

    // The multipart body of the parameters.
    std::string postBody() const;

    // Starts the exchange; the delegate hears the outcome on the main thread.
    void connect();
    // Cancels: no call-back reaches the delegate afterwards.
    void disconnect();

    std::string url;
    std::string httpMethod;
    PGParams params;
    int postDataType = PGPostDataTypeNone;
    PGHeaders httpHeaderFields;
    PGRequestDelegate* delegate = nullptr;  // weak

private:
    PGRequest() = default;
    struct Connection {
        std::atomic<bool> cancelled{false};
    };
    void handleResponse(int status, const std::string& body, const std::string& transportError);

    std::shared_ptr<Connection> _connection;
    std::string _responseData;
};
