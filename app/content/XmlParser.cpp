#include "app/content/XmlParser.h"

#include "app/content/AnswerBounds.h"
#include "app/content/Setting.h"
#include "app/content/Utility.h"
#include "platform/Log.h"

#include <expat.h>

#include <algorithm>

struct XmlParser::Events {
    static void XMLCALL start(void* user, const XML_Char* name, const XML_Char**) {
        static_cast<XmlParser*>(user)->startElement(name);
    }
    static void XMLCALL end(void* user, const XML_Char*) { static_cast<XmlParser*>(user)->endElement(); }
    // Pieces are only collected here and handed on once the text is whole
    // (at the next element boundary or the end of the section), so a long
    // text in many pieces costs its length, not its length times the pieces.
    static void XMLCALL characters(void* user, const XML_Char* data, int length) {
        auto* self = static_cast<XmlParser*>(user);
        (self->_inCdata ? self->_cdata : self->_pieces).append(data, static_cast<size_t>(length));
    }
    static void XMLCALL startCdata(void* user) {
        auto* self = static_cast<XmlParser*>(user);
        self->flushText();
        self->_inCdata = true;
        self->_cdata.clear();
    }
    static void XMLCALL endCdata(void* user) {
        auto* self = static_cast<XmlParser*>(user);
        self->_inCdata = false;
        self->text(self->_cdata, true);
        self->_cdata.clear();
    }
    // Entity declarations can make a few hundred bytes expand to megabytes,
    // and external entities would read other files or addresses; no answer of
    // these services needs either, so such a document is refused outright. A
    // DOCTYPE line without an internal subset is harmless and read as usual.
    static void XMLCALL startDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                     int hasInternalSubset) {
        if (hasInternalSubset)
            static_cast<XmlParser*>(user)->refuse("document type with an internal subset");
    }
    static void XMLCALL entityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                          const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<XmlParser*>(user)->refuse("entity declaration");
    }
    static void XMLCALL skippedEntity(void* user, const XML_Char*, int) {
        static_cast<XmlParser*>(user)->refuse("reference to an external entity");
    }
    static int XMLCALL externalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
        return XML_STATUS_ERROR;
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
    _parser = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Events::start, &Events::end);
    XML_SetCharacterDataHandler(parser, &Events::characters);
    XML_SetCdataSectionHandler(parser, &Events::startCdata, &Events::endCdata);
    XML_SetStartDoctypeDeclHandler(parser, &Events::startDoctype);
    XML_SetEntityDeclHandler(parser, &Events::entityDeclaration);
    XML_SetSkippedEntityHandler(parser, &Events::skippedEntity);
    XML_SetExternalEntityRefHandler(parser, &Events::externalEntity);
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
    // Text cut off by an error still counts, as each piece did when it came.
    flushText();
    if (!ok && !_listFull) {
        _succeeded = false;
        platform::logf("error = %s", _refusal.empty() ? XML_ErrorString(XML_GetErrorCode(parser)) : _refusal.c_str());
    }
    _parser = nullptr;
    XML_ParserFree(parser);
}

void XmlParser::refuse(const char* reason) {
    if (_refusal.empty())
        _refusal = std::string("refused: ") + reason;
    XML_StopParser(_parser, XML_FALSE);
}

void XmlParser::flushText() {
    // Blanks between elements or around a section are layout, not a value.
    if (_pieces.find_first_not_of(" \t\r\n") != std::string::npos)
        text(_pieces, false);
    _pieces.clear();
}

void XmlParser::startElement(const std::string& name) {
    flushText();  // the text so far belongs to the element it was written in
    _currentElement = name;
    if (_dataType == 18 && name == "durl") {
        _playItems.push_back(std::make_shared<PlayItem>());
    } else if (_dataType == 19 && name == "entry") {
        _adEntry = std::make_shared<AdEntry>();
    } else if (_dataType == 29) {
        platform::logLine(name);
        if (name == "item") {
            // A full list ends the reading: what follows is dropped, and
            // what was read stands as a whole answer.
            if (_videos.size() >= kMaxListAnswerItems) {
                _listFull = true;
                XML_StopParser(_parser, XML_FALSE);
                return;
            }
            _videos.push_back(std::make_shared<Video>());
        }
    }
}

void XmlParser::endElement() {
    flushText();
    _currentElement.clear();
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
