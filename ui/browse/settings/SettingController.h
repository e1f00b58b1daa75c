// The settings tab: four sections chosen down the side (the player's two
// switches, about, version notes, feedback), and the play-history button.
// The switches are stored at once; feedback goes to the administration
// service and its outcome is told once the service has answered.
// Main thread only.
#pragma once

#include "ui/browse/history/HistoryOpener.h"
#include "ui/kit/Popover.h"
#include "ui/kit/ViewController.h"

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

// The feedback text: Return sends instead of breaking the line (a Return
// that commits an input method's composition never reaches here).
class FeedbackTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;
Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class SettingController : public ViewController, public HistoryOpener {
    Q_OBJECT
public:
    static constexpr int kFeedbackContext = 10;
    static constexpr int kFeedbackDataType = 10;
    static const QString kPrompt;

    explicit SettingController(QWidget* parent = nullptr);

    // Section 1 to 4: highlights its button, shows its page and title.
    void showView(int tag);
    void selectIndex(int index);
    void feedBackType(int tag);
    void sendFeedback();
    void showPlayHistory();
    // The play history stays open over the settings when a row opens a video.
    bool keepsHistoryOpen() const override { return true; }

    int currentSection() const { return _section; }
    QLabel* nameLabel() const { return _nameLable; }
    QList<QPushButton*> sectionButtons() const { return _sectionButtons; }
    QList<QWidget*> pages() const { return _pages; }
    QCheckBox* fullScreenSwitch() const { return _fullScreenSwitch; }
    QCheckBox* playNextSwitch() const { return _playNextSwitch; }
    FeedbackTextView* feedbackView() const { return _feedbackView; }
    QPushButton* sendButton() const { return _sendButton; }
    QPushButton* playHistoryButton() const { return _playHistoryButton; }
    QList<QPushButton*> typeBoxes() const { return _typeBoxes; }
    bool feedbackFlag(int tag) const;
    bool isSending() const { return _sending; }
    Popover* historyPopover() const { return _popover; }

private:
    void switchChanged(const char* name, bool on);
    void feedbackAnswered(bool success);

    int _section = 1;
    bool _flags[4] = {false, false, false, false};
    bool _sending = false;
    QList<QPushButton*> _sectionButtons;
    QList<QWidget*> _pages;
    QLabel* _nameLable;
    QCheckBox* _fullScreenSwitch;
    QCheckBox* _playNextSwitch;
    FeedbackTextView* _feedbackView;
    QPushButton* _sendButton;
    QPushButton* _playHistoryButton;
    QList<QPushButton*> _typeBoxes;
    QPointer<Popover> _popover;
};
