/*
 * Answers each accepted connection with one scripted reply. The reply comes from a fixed list,
 * picked by connection index, or from a Handler called with the request head and that index. Serve
 * records each head it reads, then applies the reply's delay, paced sending, cut and stall in that
 * order.
 */
#include "tests/support/scripted_server.h"

#include <algorithm>

ScriptedServer::ScriptedServer(std::vector<ScriptedReply> replies) : _replies(std::move(replies))
{
    Start();
}

ScriptedServer::ScriptedServer(Handler handler) : _handler(std::move(handler))
{
    Start();
}

ScriptedServer::~ScriptedServer()
{
    Stop();
}

std::vector<std::string> ScriptedServer::requests() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _requests;
}

std::string ScriptedServer::last_request() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _requests.empty() ? std::string() : _requests.back();
}

ScriptedReply ScriptedServer::ReplyFor(const std::string& request, int index, bool* found)
{
    *found = true;
    // A handler takes precedence over the list. An index past the end of the list gives no reply,
    // and the connection closes without an answer.
    if (_handler)
        return _handler(request, index);
    if (index < static_cast<int>(_replies.size()))
        return _replies[static_cast<size_t>(index)];
    *found = false;
    return {};
}

void ScriptedServer::Serve(LoopbackConnection& connection, int index)
{
    std::string request;
    bool have_reply = false;
    ScriptedReply reply;
    // Whether to wait for the head is a property of the reply, so a list
    // entry can be looked at before reading anything.
    if (!_handler && index < static_cast<int>(_replies.size()) && _replies[static_cast<size_t>(index)].skip_request) {
        reply = ReplyFor(request, index, &have_reply);
    } else {
        if (!connection.ReadRequestHead(&request))
            return;
        {
            std::lock_guard<std::mutex> hold(_lock);
            _requests.push_back(request);
        }
        reply = ReplyFor(request, index, &have_reply);
    }
    if (!have_reply)
        return;
    if (reply.delay_ms > 0 && !connection.Pause(reply.delay_ms))
        return;

    // The bytes are truncated at cut_at; for example, 100 bytes with cut_at 40 send only 40.
    size_t length = std::min(reply.cut_at, reply.bytes.size());
    if (reply.step_delay_ms > 0) {
        // A step_bytes of 0 counts as 1. The pauses fall between pieces, not before the first, so
        // 10 bytes in steps of 4 go out as 4, 4 and 2 with two pauses.
        size_t step = std::max<size_t>(1, reply.step_bytes);
        for (size_t sent = 0; sent < length; sent += step) {
            if (sent > 0 && !connection.Pause(reply.step_delay_ms))
                return;
            if (!connection.SendAll(reply.bytes.data() + sent, std::min(step, length - sent)))
                return;
        }
    } else if (!connection.SendAll(reply.bytes.data(), length)) {
        return;
    }
    // A stall keeps the connection open after whatever was sent, cut or not.
    if (reply.stall)
        connection.HoldOpen();
}
