// Waiting for one answer of the content client in a test: the call-backs of
// one request, collected on the request thread and read by the test thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "app/content/AsyncRequestDelegate.h"

// Collects the call-backs of one request.
class Answer : public AsyncRequestDelegate {
public:
    void requestComplete(const RequestResult& result, int context) override {
        std::lock_guard<std::mutex> lock(_lock);
        _result = result;
        _context = context;
        _done = true;
        _changed.notify_all();
    }
    void requestError(const Text& description, int context) override {
        std::lock_guard<std::mutex> lock(_lock);
        _error = description ? *description : "(no description)";
        _context = context;
        _done = true;
        _changed.notify_all();
    }
    // Waits for the call-back; false when none came within 20 s.
    bool wait() {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _done; });
    }
    RequestResult result() {
        std::lock_guard<std::mutex> lock(_lock);
        return _result;
    }
    std::string error() {
        std::lock_guard<std::mutex> lock(_lock);
        return _error;
    }
    int context() {
        std::lock_guard<std::mutex> lock(_lock);
        return _context;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    bool _done = false;
    RequestResult _result;
    std::string _error;
    int _context = -1;
};

// Issues one request and returns its answer (waited for).
template <typename Issue>
inline std::shared_ptr<Answer> Ask(Issue issue) {
    auto answer = std::make_shared<Answer>();
    issue(answer);
    EXPECT_TRUE(answer->wait()) << "no call-back";
    return answer;
}

template <typename T>
inline T ResultAs(const std::shared_ptr<Answer>& a) {
    RequestResult r = a->result();
    if (!std::holds_alternative<T>(r)) {
        ADD_FAILURE() << "unexpected result kind " << r.index() << " error " << a->error();
        return T{};
    }
    return std::get<T>(r);
}
