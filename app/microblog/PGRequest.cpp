/*
 * Builds, sends and decodes the client's HTTP requests. connect() builds the exchange on the main
 * thread and runs it on a two-thread worker queue. handleResponse, back on the main thread, tells
 * the delegate of the response, the raw data, then a result or an error. A shared Connection flag,
 * set by disconnect(), is checked before the exchange and before delivery. parseJSONData limits
 * nesting before building a tree and turns "error_code" answers into errors.
 */
#include "app/microblog/PGRequest.h"

#include "app/microblog/PGEncode.h"
#include "platform/HttpExchange.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"

namespace {

// The exchanges run here; the queue's threads end with the process.
platform::OperationQueue& exchangeQueue()
{
    static platform::OperationQueue queue(2);
    return queue;
}

}  // namespace

std::shared_ptr<PGRequest> PGRequest::requestWithURL(const std::string& url, const std::string& httpMethod,
                                                     const PGParams& params, int postDataType,
                                                     const PGHeaders& httpHeaderFields, PGRequestDelegate* delegate)
{
    // The constructor is private, so requests exist only as shared pointers made here.
    std::shared_ptr<PGRequest> request(new PGRequest());
    request->url = url;
    request->httpMethod = httpMethod;
    request->params = params;
    request->postDataType = postDataType;
    request->httpHeaderFields = httpHeaderFields;
    request->delegate = delegate;
    return request;
}

std::shared_ptr<PGRequest> PGRequest::requestWithAccessToken(const std::string& accessToken, const std::string& url,
                                                             const std::string& httpMethod, const PGParams& params,
                                                             int postDataType, const PGHeaders& httpHeaderFields,
                                                             PGRequestDelegate* delegate)
{
    PGParams withToken = params;
    // The token goes after the caller's parameters, so [status] becomes [status, access_token].
    withToken.emplace_back("access_token", accessToken);
    return requestWithURL(url, httpMethod, withToken, postDataType, httpHeaderFields, delegate);
}

std::string PGRequest::stringFromDictionary(const PGParams& params)
{
    std::string out;
    for (const auto& [key, value] : params) {
        const auto* text = std::get_if<std::string>(&value);
        // Pictures and raw data have no text form and are left out; only values are URL-encoded,
        // and keys are used as given.
        if (!text)
            continue;
        if (!out.empty())
            out += '&';
        out += key + "=" + PGEncode::URLEncodedString(*text);
    }
    return out;
}

std::string PGRequest::serializeURL(const std::string& url, const PGParams& params, const std::string& httpMethod)
{
    if (httpMethod != "GET")
        return url;
    const char* joiner = url.find('?') != std::string::npos ? "&" : "?";
    // With no text parameters the URL still gains the joiner, so "x" becomes "x?".
    return url + joiner + stringFromDictionary(params);
}

std::string PGRequest::postBody() const
{
    const std::string boundary = kBoundary;
    std::string body = "--" + boundary + "\r\n";
    std::vector<const std::pair<std::string, PGParamValue>*> setAside;
    // Text parts come first in their order, each followed by a boundary line. Picture and data
    // parts follow after them, whatever their place in params, each ended by the closing
    // delimiter.
    for (const auto& param : params) {
        const auto* text = std::get_if<std::string>(&param.second);
        if (!text) {
            setAside.push_back(&param);
            continue;
        }
        body += "Content-Disposition: form-data; name=\"" + param.first + "\"\r\n\r\n" + *text + "\r\n";
        body += "--" + boundary + "\r\n";
    }
    for (const auto* param : setAside) {
        if (const auto* picture = std::get_if<PGPicture>(&param->second)) {
            body += "Content-Disposition: form-data; name=\"" + param->first + "\"; filename=\"file.png\"\r\n";
            body += "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n";
            body += picture->png;
        } else if (const auto* data = std::get_if<PGData>(&param->second)) {
            body += "Content-Disposition: form-data; name=\"" + param->first + "\"\r\n";
            body += "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n";
            body += data->bytes;
        }
        body += "\r\n--" + boundary + "--\r\n";
    }
    return body;
}

namespace {

// Counts nesting while the reader walks the answer and stops it past the
// limit, before any tree is built. The tree of an accepted answer is then
// shallow enough to copy, print or destroy without exhausting the stack.
class NestingLimit : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Depth rises with each opening bracket; the 65th nested object or array returns false, which
    // stops sax_parse at once.
    bool start_object(std::size_t) override { return ++_depth <= PGRequest::kMaxAnswerDepth; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --_depth >= 0; }
    bool start_array(std::size_t) override { return ++_depth <= PGRequest::kMaxAnswerDepth; }
    bool end_array() override { return --_depth >= 0; }
    // Returning false makes sax_parse report failure instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int _depth = 0;
};

// The top-level texts, numbers and flags of an error answer ("error_code",
// "error", "request"): what a caller shows or logs. Nested values stay out.
nlohmann::json errorFields(const nlohmann::json& answer)
{
    nlohmann::json fields = nlohmann::json::object();
    for (auto it = answer.begin(); it != answer.end(); ++it)
        if (it->is_primitive())
            fields[it.key()] = *it;
    return fields;
}

}  // namespace

std::variant<PGResult, PGError> PGRequest::parseJSONData(const std::string& data)
{
    NestingLimit limit;
    // The depth pass builds nothing, so an over-deep answer is refused before any tree exists.
    // Only then is the text parsed into a tree, with exceptions off so bad input comes back
    // discarded.
    if (!nlohmann::json::sax_parse(data, &limit, nlohmann::json::input_format_t::json, false))
        return PGError::sdk(kPGSDKErrorParseError);
    nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
    if (parsed.is_discarded())
        return PGError::sdk(kPGSDKErrorParseError);
    // An answer without "error_code" succeeds. Otherwise only a value reading as 200 does:
    // integers as they are, floats only at exactly 200.0, and text through strtol, so "200" passes
    // and "abc" reads 0. Any other type stays 0, which is an error.
    if (parsed.is_object() && parsed.contains("error_code")) {
        const auto& code = parsed["error_code"];
        long value = 0;
        if (code.is_number_integer() || code.is_number_unsigned())
            value = code.get<long>();
        else if (code.is_number_float())
            value = code.get<double>() == 200.0 ? 200 : 0;  // any other value, however large, is an error
        else if (code.is_string())
            value = std::strtol(code.get<std::string>().c_str(), nullptr, 10);
        if (value != 200) {
            PGError error;
            error.code = kPGErrorCodeInterface;
            error.userInfo = errorFields(parsed);
            return error;
        }
    }
    PGResult result;
    // Only a literal JSON null gets here as null; its text is passed on raw with isRaw set.
    if (parsed.is_null()) {
        result.isRaw = true;
        result.rawData = data;
    } else {
        result.json = std::move(parsed);
    }
    return result;
}

PGRequest::~PGRequest() { disconnect(); }

void PGRequest::connect()
{
    // Marks any earlier exchange cancelled, so one request delivers at most one answer.
    disconnect();
    platform::HttpRequest exchange;
    exchange.url = serializeURL(url, params, httpMethod);
    exchange.timeoutSeconds = kTimeoutSeconds;
    if (httpMethod == "POST") {
        exchange.method = platform::HttpRequest::Method::Post;
        if (postDataType == PGPostDataTypeMultipart) {
            // Content-Type comes before the caller's headers, which are appended after it.
            exchange.headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
            exchange.body = postBody();
        } else {
            exchange.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
            exchange.body = stringFromDictionary(params);
        }
    }
    for (const auto& header : httpHeaderFields)
        exchange.headers.push_back(header);

    // The task holds its own reference to the flag, so it can still read it after disconnect()
    // drops ours.
    auto connection = std::make_shared<Connection>();
    _connection = connection;
    exchangeQueue().add([this, connection, exchange] {
        // Checked on the worker, so an exchange cancelled while still queued never goes out.
        if (connection->cancelled)
            return;
        platform::HttpResponse response = platform::HttpExchange::shared()->perform(exchange);
        // Delivery and cancelling both happen on the main thread, so a
        // request that is still connected there is still alive.
        platform::runOnMain([this, connection, response] {
            // The destructor calls disconnect(), so a request destroyed before delivery has set
            // this flag, and the captured this is not used.
            if (connection->cancelled)
                return;
            handleResponse(response.status, response.body, response.error);
        });
    });
}

void PGRequest::disconnect()
{
    // Only the flag is set; a later connect() makes a new Connection, so old tasks keep seeing
    // cancelled.
    if (_connection)
        _connection->cancelled = true;
    _connection.reset();
    _responseData.clear();
}

void PGRequest::handleResponse(int status, const std::string& body, const std::string& transportError)
{
    // The delegate may disconnect or even drop this request from any of its
    // call-backs; the shared flag says whether it did, without touching us.
    auto connection = _connection;
    // Reads the local copy, since a delegate that disconnects resets _connection and one that
    // drops the request may destroy this.
    auto stillWanted = [&connection] { return !connection->cancelled; };
    if (!transportError.empty()) {
        PGError error;
        error.domain = kPGTransportErrorDomain;
        error.message = transportError;
        // Released before the failure call-back, so the delegate may connect again from within it.
        _connection.reset();
        if (delegate)
            delegate->requestDidFailWithError(this, error);
        return;
    }
    _responseData = body;
    if (delegate)
        delegate->requestDidReceiveResponse(this, status);
    if (!stillWanted())
        return;
    if (delegate)
        delegate->requestDidReceiveRawData(this, _responseData);
    if (!stillWanted())
        return;
    auto parsed = parseJSONData(_responseData);
    // Cleared before the final call-back, leaving the request idle; the result or error carries
    // what the delegate needs.
    _connection.reset();
    _responseData.clear();
    if (!delegate)
        return;
    if (auto* error = std::get_if<PGError>(&parsed))
        delegate->requestDidFailWithError(this, *error);
    else
        delegate->requestDidFinishLoadingWithResult(this, std::get<PGResult>(parsed));
}
