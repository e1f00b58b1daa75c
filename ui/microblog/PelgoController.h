// The microblog compose screen: a text to post with its remaining count
// (140 counted characters), a clear button, cancel and share. Sharing hands
// the text to the application's microblog engine and closes at once; the
// post goes on, and its answer reaches the screen that opened this one (its
// message strip) or, when that is gone, the window. Not logged in or an
// expired log-in keeps the screen and its text and shows the log-in panel.
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class FormSheet;
class PostLengthCounter;
class QPlainTextEdit;
class QPushButton;

class PelgoController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 300;

    explicit PelgoController(const QString& text, QWidget* parent = nullptr);
    ~PelgoController() override;

    // Presents the screen in a form sheet over the window; `opener` shows
    // the post's answer. Returns the screen.
    static PelgoController* present(const QString& text, QWidget* opener);

    QString text() const;
    int remaining() const;
    bool canShare() const;

    void calculateTextLength();
    void clearText();
    void cancelButtonClicked();
    void shareButtonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void close();

    QPointer<QWidget> _opener;
    QPlainTextEdit* _wordTextView;
    PostLengthCounter* _wordLengthLabel;
    QPushButton* _clearTextButton;
    QPushButton* _shareButton;
    bool _pageBegun = false;
};
