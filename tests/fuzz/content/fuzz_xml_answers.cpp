// The XML answer reader (part lists, advertisements, topic lists) on
// arbitrary bytes: none may crash, hang or read outside the input.
//
// Build and run (clang, from the repository root):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVEXA_FUZZ=ON -DVEXA_ASAN=ON
//   cmake --build build-fuzz -j2 --target fuzz_xml_answers
//   mkdir -p /tmp/xml-corpus && cp tests/data/content/*.xml /tmp/xml-corpus/
//   VEXA_LOG=0 build-fuzz/tests/fuzz/fuzz_xml_answers -max_total_time=60 /tmp/xml-corpus
#include "app/content/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] { return setenv("VEXA_LOG", "0", 1) == 0; }();
    (void)quiet;
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (int dataType : {18, 19, 29}) {
        XmlParser parser(body, dataType);
        (void)parser.succeeded();
    }
    return 0;
}
