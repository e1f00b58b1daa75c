// Drives a segment download item through replayed server replies: a
// loopback server in this process answers the item's n-th connection of an
// input with the input's n-th reply (replies are separated by "@@@@"), and
// closes later connections unanswered. The first byte chooses the item's
// options and whether an earlier run left a partial file to resume, so the
// opening, the resume and the gap-filling jumps all meet odd replies. The
// item must end (or be stopped) without a crash, a leak or undefined
// behaviour, and whatever it left on disk must load again.
//
//   build-asan/tests/fuzz/fuzz_catch_item -max_total_time=60 -max_len=8192
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/download/CCatchItem.h"
#include "engine/download/item_header.h"
#include "tests/fuzz/engine/fuzz_reply_server.h"

namespace {

constexpr int kRunMs = 300;  // an item still jumping after this is stopped

std::vector<std::string> SplitReplies(const uint8_t* data, size_t size)
{
    std::vector<std::string> replies;
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (replies.size() < 8) {
        size_t mark = all.find("@@@@", start);
        replies.push_back(all.substr(start, mark == std::string::npos ? std::string::npos : mark - start));
        if (mark == std::string::npos)
            break;
        start = mark + 4;
    }
    return replies;
}

// An earlier run's file: 100000 bytes known, the blocks whose bits `mask` sets present.
void SeedPartialFile(const std::string& path, uint8_t mask)
{
    CatchHeader header;
    header.size_known = true;
    header.total_size = 100000;
    header.bitmap.assign(1, uint32_t(mask & 0x0f) << 28);
    std::vector<uint8_t> bytes = catch_header_encode(header);
    bytes.resize(bytes.size() + header.total_size, 0x47);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzReplyServer* server = new FuzzReplyServer;
    static const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/seg.ts";
    static const std::string path = "/tmp/fuzz_catch_item." + std::to_string(getpid()) + ".mav";
    if (size < 1)
        return 0;
    uint8_t options = data[0];
    server->SetReplies(SplitReplies(data + 1, size - 1), false);
    unlink(path.c_str());
    if (options & 0x10)
        SeedPartialFile(path, options);

    RefPtr<CCatchItem> item = new CCatchItem(url.c_str(), path.c_str(), 0);
    item->SetAlwaysRange(options & 0x20);
    item->SetPacketCheck(options & 0x40);
    if (options & 0x80)
        item->DisableRanges();
    item->SetStallTimeout(200);
    item->Start();
    item->OpenReader();
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int32_t status = item->GetStatus();
        if (status == CATCH_COMPLETE || status == CATCH_FAILED || status == CATCH_STOPPED)
            break;
        item->ReadNext(buffer, sizeof buffer, 20);
        if (item->GetTotalSize() > 40000)
            item->SeekReader(40000);
    }
    item->RequestStop();
    item->Stop();
    item->ReadAt(0, buffer, sizeof buffer, 0);
    item->GetProgress();
    item->CloseReader();

    // Whatever is on disk loads again without trouble.
    RefPtr<CCatchItem> again = new CCatchItem(url.c_str(), path.c_str(), 0);
    again->SetLocalOnly(true);
    again->Start();
    again->Stop();
    unlink(path.c_str());
    return 0;
}
