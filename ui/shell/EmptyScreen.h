// The page a tab shows while its screen does not exist yet: the tab's title
// on the shell's background.
#pragma once

#include "ui/kit/ViewController.h"

class EmptyScreen : public ViewController {
    Q_OBJECT
public:
    explicit EmptyScreen(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
