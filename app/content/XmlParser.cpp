#include "content/XmlParser.h"

#include "content/Setting.h"
#include "content/Utility.h"
#include "platform/Log.h"

#include <expat.h>

#include <algorithm>

struct XmlParser::Events {
    static void XMLCALL start(void* user, const XML_Char* name, const XML_Char**) {
        static_cast<XmlParser*>(user)->startElement(name);
    }
    static void XMLCALL end(void* user, const XML_Char*) { static_cast<XmlParser*>(user)->endElement(); }
    static void XMLCALL characters(void* user, const XML_Char* data, int length) {
        auto* self = static_cast<XmlParser*>(user);
        self->_pieces.append(data, static_cast<size_t>(length));
        // Blanks between elements or around a section are layout, not a value.
        if (!self->_inCdata && self->_pieces.find_first_not_of(" \t\r\n") == std::string::npos)
            return;
        self->text(self->_pieces, self->_inCdata);
    }
    static void XMLCALL startCdata(void* user) {
        auto* self = static_cast<XmlParser*>(user);
        self->_inCdata = true;
        self->_pieces.clear();
    }
    static void XMLCALL endCdata(void* user) {
        auto* self = static_cast<XmlParser*>(user);
        self->_inCdata = false;
        self->_pieces.clear();
    }
};

XmlParser::XmlParser(const std::string& data, int dataType) : _dataType(dataType) {
    if (dataType == 29) {
        size_t start = data.find("<document>");
        if (start == std::string::npos)
            return;
        std::string document = data.substr(start);
        platform::logLine(document);
        run(document);
        return;
    }
    run(data);
}

XmlParser::~XmlParser() = default;

void XmlParser::run(const std::string& document) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        _succeeded = false;
        return;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Events::start, &Events::end);
    XML_SetCharacterDataHandler(parser, &Events::characters);
    XML_SetCdataSectionHandler(parser, &Events::startCdata, &Events::endCdata);
    // Feed in slices: expat takes an int length.
    const size_t kSlice = 1 << 20;
    size_t offset = 0;
    bool ok = true;
    do {
        size_t length = std::min(kSlice, document.size() - offset);
        bool last = offset + length >= document.size();
        ok = XML_Parse(parser, document.data() + offset, static_cast<int>(length), last) == XML_STATUS_OK;
        offset += length;
    } while (ok && offset < document.size());
    if (!ok) {
        _succeeded = false;
        platform::logf("error = %s", XML_ErrorString(XML_GetErrorCode(parser)));
    }
    XML_ParserFree(parser);
}

void XmlParser::startElement(const std::string& name) {
    _currentElement = name;
    _pieces.clear();
    if (_dataType == 18 && name == "durl") {
        _playItems.push_back(std::make_shared<PlayItem>());
    } else if (_dataType == 19 && name == "entry") {
        _adEntry = std::make_shared<AdEntry>();
    } else if (_dataType == 29) {
        platform::logLine(name);
        if (name == "item")
            _videos.push_back(std::make_shared<Video>());
    }
}

void XmlParser::endElement() {
    _currentElement.clear();
    _pieces.clear();
}

void XmlParser::text(const std::string& value, bool cdata) {
    const std::string& element = _currentElement;
    if (element.empty())
        return;
    if (_dataType == 18) {
        if (_playItems.empty())
            return;
        PlayItem& item = *_playItems.back();
        if (!cdata && element == "order")
            item.order = Utility::intValue(value);
        else if (!cdata && element == "length")
            item.length = Utility::intValue(value);
        else if (cdata && element == "url")
            item.url = value;
    } else if (_dataType == 19) {
        if (!_adEntry)
            return;
        AdEntry& ad = *_adEntry;
        if (!cdata) {
            if (element == "pos")
                ad.pos = value;
            else if (element == "type")
                ad.type = value;
            else if (element == "range")
                ad.range = value;
            else if (element == "length")
                ad.length = Utility::intValue(value);
            else if (element == "event")
                _eventName = value;
        } else if (element == "ref") {
            ad.ref = value;
        } else if (element == "url") {
            if (_eventName.empty()) {
                ad.url = value;
            } else if (_eventName == "adStart") {
                ad.adStart = value;
                _eventName.clear();
            } else if (_eventName == "adEnd") {
                ad.adEnd = value;
                _eventName.clear();
            }
        }
    } else if (_dataType == 29) {
        if (_videos.empty())
            return;
        Video& video = *_videos.back();
        if (element == "title") {
            video.title = value;
        } else if (element == "imageLink") {
            video.thumbnailUrl = value;
        } else if (element == "duration") {
            video.duration = value;
        } else if (element == "playLink") {
            video.videoInfoUrl = Setting::getVideoInfoUrl(3, value);
            video.shareUrl = value;
        }
    }
}

RequestResult XmlParser::result() const {
    switch (_dataType) {
    case 18: return _playItems;
    case 19: return _adEntry;
    default: return _videos;
    }
}

PlayItemList XmlParser::parsePlayItems(const std::string& data) { return XmlParser(data, 18).playItems(); }

AdEntryPtr XmlParser::parseAdEntry(const std::string& data) { return XmlParser(data, 19).adEntry(); }

VideoList XmlParser::parseTopicVideos(const std::string& data) { return XmlParser(data, 29).videos(); }
