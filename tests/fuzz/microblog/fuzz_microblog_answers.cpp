// The microblog client's answer handling: any bytes as a service answer are
// read as a result or an error, and as a token answer, without a crash, and
// whatever they yield can be copied and printed.
//
// Build and run (clang, from the repository root):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVEXA_FUZZ=ON -DVEXA_ASAN=ON
//   cmake --build build-fuzz -j2 --target fuzz_microblog_answers
//   VEXA_LOG=0 build-fuzz/tests/fuzz/fuzz_microblog_answers -max_total_time=60 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/microblog/PGAuthorize.h"
#include "app/microblog/PGRequest.h"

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
