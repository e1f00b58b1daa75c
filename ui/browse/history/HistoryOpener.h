// What a history list asks of the screen it was opened from. The search
// screen runs a search for a tapped row; the settings keep the list open
// when a row leaves for a video. Other openers take the defaults.
// Main thread only.
#pragma once

#include <QString>

class HistoryOpener {
public:
    virtual ~HistoryOpener() = default;
    // Searches for the text of a tapped search-history row.
    virtual void searchFor(const QString& text) { (void)text; }
    // Whether the history list stays open when a row opens a video.
    virtual bool keepsHistoryOpen() const { return false; }
};
