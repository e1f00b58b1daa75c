// The small dialog that takes a web address to play: its play button stays
// off until the text is an http:// or https:// address with a host.
// Window-modal and never blocking: the address arrives through
// addressChosen. GUI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class AddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddressDialog(QWidget* parent = nullptr);

    QLineEdit* addressEdit() const { return _edit; }
    QPushButton* playButton() const { return _play; }
    // The address typed, as the player takes it; empty while it is not one.
    QString address() const;

signals:
    void addressChosen(const QString& address);

private:
    void textChanged();

    QLineEdit* _edit;
    QLabel* _hint;
    QPushButton* _play;
};
