// Parsers of the comment service's answers.
#include "app/content/AnswerBounds.h"
#include "app/content/Comment.h"

#include "app/content/JsonFields.h"
#include "platform/Log.h"

using namespace json_fields;

// Any field missing from the item stays null in the comment.
CommentPtr Comment::parseComment(const Json& item) {
    auto comment = std::make_shared<Comment>();
    comment->commentUsername = text(item, "nick");
    comment->commentDetail = text(item, "content");
    comment->commentTime = text(item, "time");
    // Keeps the text after the last '&' and then after the last '='. For example, "a=1&img=p.jpg"
    // gives "img=p.jpg" and then "p.jpg". Text with neither character is kept whole.
    if (Text config = text(item, "config")) {
        std::string picture = *config;
        if (size_t amp = picture.rfind('&'); amp != std::string::npos)
            picture = picture.substr(amp + 1);
        if (size_t eq = picture.rfind('='); eq != std::string::npos)
            picture = picture.substr(eq + 1);
        comment->thumbnailUrl = picture;
    }
    comment->commentMid = text(item, "mid");
    return comment;
}

// Items that are not objects are skipped and do not count toward the cap of kMaxListAnswerItems.
CommentList Comment::parseCommentInfo(const std::string& data) {
    platform::logLine("json_url= " + data);
    CommentList list;
    Json root = read(data);
    const Json* array = items(root, {"result", "cmntlist"});
    if (!array)
        return list;
    for (const Json& item : *array) {
        if (list.size() >= kMaxListAnswerItems)
            break;
        if (!item.is_object())
            continue;
        list.push_back(parseComment(item));
    }
    return list;
}

int Comment::parseCommentReturn(const std::string& data) {
    platform::logLine("json_url= " + data);
    Json root = read(data);
    const Json* status = at(root, {"result", "status"});
    // Gives 1 also when the body does not read. Otherwise the code is read with intValue, so a
    // status without a code gives 0.
    if (!status || !status->is_object() || !at(root, {"result"})->is_object())
        return 1;
    platform::logLine(textOrEmpty(text(*status, "msg")));
    int code = intValue(*status, "code");
    platform::logf("NUM11 = %d", code);
    return code;
}
