// Decodes arbitrary bytes as a download job's desc file and re-encodes what
// was read.
#include <cstdint>
#include <cstdlib>

#include "engine/download/job_desc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JobDesc desc;
    if (!job_desc_decode(data, size, &desc))
        return 0;
    std::string bytes = job_desc_encode(desc.source_url, desc.entry_count, desc.entries);
    JobDesc again;
    if (!job_desc_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &again) ||
        again.source_url != desc.source_url)
        abort();
    return 0;
}
