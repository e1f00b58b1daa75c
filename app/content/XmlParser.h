// The XML answers: part lists (data type 18), advertisements (19) and topic
// lists (29), read with an event-driven parser (expat). Element text counts
// only while its element is the one most recently opened; a parse error is
// logged and the records built so far are the result. A document that
// declares entities (an internal DTD subset) or refers to external ones is
// refused as a parse error before any record is built.
#pragma once

#include "app/content/AsyncRequestDelegate.h"

#include <memory>
#include <string>

struct XML_ParserStruct;

class XmlParser {
public:
    // Parses the answer for the data type; result() then holds the records.
    XmlParser(const std::string& data, int dataType);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // The result for the data type: the part list (18), the advertisement
    // entry or null (19), the topic videos (29).
    RequestResult result() const;

    const PlayItemList& playItems() const { return _playItems; }
    const AdEntryPtr& adEntry() const { return _adEntry; }
    const VideoList& videos() const { return _videos; }
    // False when the parser stopped on an error (the partial result stays).
    bool succeeded() const { return _succeeded; }

    static PlayItemList parsePlayItems(const std::string& data);
    static AdEntryPtr parseAdEntry(const std::string& data);
    static VideoList parseTopicVideos(const std::string& data);

private:
    struct Events;
    void run(const std::string& document);
    void startElement(const std::string& name);
    void endElement();
    void text(const std::string& value, bool cdata);
    void flushText();
    void refuse(const char* reason);

    int _dataType;
    std::string _currentElement;  // empty when the last event closed an element
    std::string _eventName;       // remembered advertisement event name
    std::string _pieces;          // plain text of the open element since the last boundary
    std::string _cdata;           // the character-data section being read
    std::string _refusal;         // why the document was refused; empty when it was not
    XML_ParserStruct* _parser = nullptr;  // the running parser, during run() only
    bool _inCdata = false;
    bool _succeeded = true;
    bool _listFull = false;  // stopped on purpose: the list holds as many items as an answer may
    PlayItemList _playItems;
    AdEntryPtr _adEntry;
    VideoList _videos;
};
