// A popup frame under an anchor widget holding one content widget; an
// outside click or Esc closes it. Main thread only.
#pragma once

#include <QFrame>

class Popover : public QFrame {
    Q_OBJECT
public:
    // Takes ownership of content.
    Popover(QWidget* content, QWidget* parent = nullptr);
    // Shows the frame below the anchor's lower edge (above its upper edge
    // when there is no room below), its centre under the anchor's centre,
    // kept inside the anchor's window.
    void showUnder(QWidget* anchor);
    QWidget* content() const { return _content; }

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* _content;
};
