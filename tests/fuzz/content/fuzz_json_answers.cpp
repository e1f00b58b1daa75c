// Every JSON answer parser of the content layer on arbitrary bytes: none may
// crash, hang or read outside the input, whatever the server sends.
//
// Build and run (clang, from the repository root):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVEXA_FUZZ=ON -DVEXA_ASAN=ON
//   cmake --build build-fuzz -j2 --target fuzz_json_answers
//   mkdir -p /tmp/json-corpus && cp tests/data/content/*.json tests/data/content/*.js /tmp/json-corpus/
//   VEXA_LOG=0 build-fuzz/tests/fuzz/fuzz_json_answers -max_total_time=60 /tmp/json-corpus
#include "app/content/Comment.h"
#include "app/content/Video.h"
#include "app/content/WebApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] { return setenv("VEXA_LOG", "0", 1) == 0; }();
    (void)quiet;
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (int dataType : {0, 1, 2, 3, 4, 7, 8, 10, 11, 12, 13, 14, 17, 21, 22, 25, 27, 28, 32})
        WebApi::parse(body, dataType, dataType == 17 ? 15 : 12);
    Video::parseTopVideoList(body, 0);
    Comment::parseCommentReturn(body);
    return 0;
}
