// Feeds arbitrary bytes to the subtitle reader: detection, every parser, the
// display clean-up and the embedded SSA packet reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pipeline/subtitle_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = subtitle_split_lines(bytes);
    subtitle_detect_format(lines);
    const int formats[] = {SUB_SUBRIP, SUB_SUBRIP_DOT, SUB_SUBVIEWER, SUB_SSA1, SUB_SSA2_4, SUB_ASS};
    std::vector<SubtitleEntry> entries;
    for (int format : formats) {
        subtitle_parse(format, lines, &entries);
        for (const SubtitleEntry& entry : entries)
            subtitle_display_text(entry.text, format >= SUB_SSA1 && format <= SUB_ASS, format == SUB_SSA1);
    }
    std::string text;
    int64_t start, end;
    bool has_times;
    subtitle_ssa_packet_text(bytes.data(), bytes.size(), 1, &text, &start, &end, &has_times);
    return 0;
}
