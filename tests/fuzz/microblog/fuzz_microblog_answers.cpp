// The microblog client's answer handling: any bytes as a service answer are
// read as a result or an error, and as a token answer, without a crash, and
// whatever they yield can be copied and printed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "microblog/PGAuthorize.h"
#include "microblog/PGRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string answer(reinterpret_cast<const char*>(data), size);
    auto parsed = PGRequest::parseJSONData(answer);
    if (auto* error = std::get_if<PGError>(&parsed)) {
        PGError copy = *error;
        (void)copy.userInfo.dump();
        return 0;
    }
    const PGResult& result = std::get<PGResult>(parsed);
    PGResult copy = result;
    (void)copy.json.dump();
    auto token = PGAuthorize::readTokenAnswer(result);
    if (auto* granted = std::get_if<PGToken>(&token)) {
        if (granted->expiresIn < 0 || granted->expiresIn > PGAuthorize::kMaxExpiresIn)
            __builtin_trap();
    }
    return 0;
}
