/*
 * Accepts an advertisement entry only when it has its media address and both tracking addresses,
 * and turns player event codes into tracking requests or opening the click-through address.
 */
#include "app/content/AdEntry.h"

#include "app/content/WebApi.h"
#include "platform/SystemBrowser.h"

bool AdEntry::isValid() const { return !isEmptyText(ref) && !isEmptyText(adStart) && !isEmptyText(adEnd); }

void AdEntry::handleEvent(int event) const {
    switch (event) {
    case 0:
        if (!isEmptyText(adStart))
            WebApi::getCommonData(*adStart, 19, nullptr, 0);
        break;
    case 1:
    case 5:
        if (!isEmptyText(adEnd))
            WebApi::getCommonData(*adEnd, 19, nullptr, 0);
        break;
    case 3:
        if (!isEmptyText(url))
            platform::openInBrowser(*url);
        break;
    default:
        break;
    }
}
