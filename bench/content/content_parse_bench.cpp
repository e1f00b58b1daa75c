// How much the record-building parsers cost over the libraries beneath them:
// a news roll list and an XML part list of N items each, parsed R times by
// our parser and by the bare reader (nlohmann::json::parse, expat without
// handlers). Prints one table on standard output.
#include "content/Video.h"
#include "content/XmlParser.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

std::string newsList(int items) {
    std::string text = R"({"result": {"data": [)";
    for (int i = 0; i < items; ++i) {
        if (i)
            text += ',';
        text += R"({"title": "新闻标题 )" + std::to_string(i) + R"(", "url": "http://video.example/v/b/)" +
                std::to_string(100000 + i) + R"(-1.html", "img": "http://img.example/)" + std::to_string(i) +
                R"(.jpg", "createtime": "1335873600"})";
    }
    return text + "]}}";
}

std::string partList(int items) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><video>";
    for (int i = 0; i < items; ++i)
        text += "<durl><order>" + std::to_string(i + 1) + "</order><length>60000</length><url><![CDATA[http://media.example/part" +
                std::to_string(i) + ".hlv?key=abcdef]]></url></durl>";
    return text + "</video>";
}

double seconds(const std::function<void()>& work, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void row(const char* name, size_t bytes, int items, int rounds, double ours, double bare) {
    double mb = static_cast<double>(bytes) * rounds / (1024.0 * 1024.0);
    std::printf("%-12s %8zu %6d %10.1f %10.1f %12.0f %8.2f\n", name, bytes, items, mb / ours, mb / bare,
                items * rounds / ours, ours / bare);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VEXA_LOG", "0", 1);
    int items = argc > 1 ? std::atoi(argv[1]) : 2000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (items <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: content_parse_bench [items] [rounds]\n");
        return 2;
    }
    std::string json = newsList(items);
    std::string xml = partList(items);
    size_t sink = 0;

    double ours = seconds([&] { sink += Video::parseVideoListFromPublishSystem(json, 0).size(); }, rounds);
    double bare = seconds([&] { sink += nlohmann::json::parse(json, nullptr, false).size(); }, rounds);
    std::printf("%-12s %8s %6s %10s %10s %12s %8s\n", "answer", "bytes", "items", "ours MB/s", "bare MB/s",
                "records/s", "ratio");
    row("news list", json.size(), items, rounds, ours, bare);

    ours = seconds([&] { sink += XmlParser::parsePlayItems(xml).size(); }, rounds);
    bare = seconds(
        [&] {
            XML_Parser parser = XML_ParserCreate(nullptr);
            sink += XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
            XML_ParserFree(parser);
        },
        rounds);
    row("part list", xml.size(), items, rounds, ours, bare);
    return sink == 0 ? 1 : 0;
}
