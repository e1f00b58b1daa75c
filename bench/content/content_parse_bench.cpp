// How much the record-building parsers cost over the libraries beneath them:
// a news roll list and an XML part list of N items each, parsed R times by
// our parser and by the bare reader (nlohmann::json::parse, expat without
// handlers). Prints one table on standard output.
//
// A second table checks that cost grows with the size of an answer and no
// faster: milliseconds per MB for answers of 100 KB and of 1 MB that hold one
// long text in many pieces (a topic title broken by line breaks and
// references), many parts, and markup in a title for cleanHtml; the two
// figures of a row should be close (ratio near 1). The last row is the time
// to refuse a 400-byte advertisement that declares nested entities.
#include "app/content/Video.h"
#include "app/content/XmlParser.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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

// A topic list whose one title of about `bytes` bytes arrives in many pieces.
std::string topicInPieces(size_t bytes) {
    std::string title;
    while (title.size() < bytes)
        title += "标题&amp;片段\n";
    return "<document><item><title>" + title + "</title></item></document>";
}

std::string partListOfSize(size_t bytes) {
    int items = 1;
    while (partList(items).size() < bytes)
        items *= 2;
    return partList(items);
}

std::string markupOfSize(size_t bytes) {
    std::string text;
    while (text.size() < bytes)
        text += "<b class=\"t\">片</b>&nbsp;&lt;i&gt;";
    return text;
}

std::string entityAdvertisement() {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE ads [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\">";
    for (char level = 'b'; level <= 'g'; ++level) {
        doc += std::string("<!ENTITY ") + level + " \"";
        for (int i = 0; i < 12; ++i)
            doc += std::string("&") + char(level - 1) + ";";
        doc += "\">";
    }
    return doc + "]><ads><entry><pos>&g;</pos></entry></ads>";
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

    // Scaling: about 10 MB of work per size, so both figures are steady.
    std::printf("\n%-22s %14s %14s %8s\n", "answer", "ms/MB 100 KB", "ms/MB 1 MB", "ratio");
    struct Workload {
        const char* name;
        std::function<std::string(size_t)> make;
        std::function<size_t(const std::string&)> parse;
    };
    const Workload workloads[] = {
        {"topic text in pieces", topicInPieces, [](const std::string& d) { return XmlParser::parseTopicVideos(d).size(); }},
        {"part list", partListOfSize, [](const std::string& d) { return XmlParser::parsePlayItems(d).size(); }},
        {"cleanHtml title", markupOfSize, [](const std::string& d) { return Video::cleanHtml(d)->size(); }},
    };
    for (const auto& w : workloads) {
        double msPerMB[2];
        const size_t sizes[2] = {100 * 1024, 1024 * 1024};
        for (int k = 0; k < 2; ++k) {
            std::string doc = w.make(sizes[k]);
            int n = std::max(1, int((10.0 * 1024 * 1024) / double(doc.size())));
            double t = seconds([&] { sink += w.parse(doc); }, n);
            msPerMB[k] = t * 1000.0 / (double(doc.size()) * n / (1024.0 * 1024.0));
        }
        std::printf("%-22s %14.2f %14.2f %8.2f\n", w.name, msPerMB[0], msPerMB[1], msPerMB[1] / msPerMB[0]);
    }
    std::string ad = entityAdvertisement();
    double refuse = seconds([&] { sink += XmlParser::parseAdEntry(ad) ? 0 : 1; }, 1000) / 1000;
    std::printf("%-22s %zu bytes refused in %.1f us\n", "entity advertisement", ad.size(), refuse * 1e6);
    return sink == 0 ? 1 : 0;
}
