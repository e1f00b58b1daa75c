/*
 * Shows a prompt, a line edit, a hint label and play and cancel buttons, and re-checks the text on
 * every edit. address() trims the text, parses it tolerantly and returns the fully encoded form
 * only when MediaInput::isWebAddress accepts it, and textChanged uses that result to enable play
 * and set the hint. Accepting with a valid address closes the dialog and then emits addressChosen;
 * cancelling just rejects.
 */
#include "ui/desktop/AddressDialog.h"

#include "ui/desktop/MediaInput.h"
#include "ui/kit/Kit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QUrl urlOfText(const QString& text)
{
    // TolerantMode lets QUrl correct some malformed input rather than reject it outright.
    return QUrl(text.trimmed(), QUrl::TolerantMode);
}

}  // namespace

AddressDialog::AddressDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("打开网络地址"));
    setWindowModality(Qt::WindowModal);
    kit::nameWidget(this, QStringLiteral("addressDialog"), QStringLiteral("打开网络地址"));

    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("视频或播放列表的网络地址："), this);
    _edit = new QLineEdit(this);
    _edit->setPlaceholderText(QStringLiteral("http:// 或 https://"));
    _edit->setMinimumWidth(420);
    kit::nameWidget(_edit, QStringLiteral("addressEdit"), QStringLiteral("网络地址"));
    prompt->setBuddy(_edit);
    _hint = new QLabel(this);
    _hint->setObjectName(QStringLiteral("addressHint"));
    auto* buttons = new QDialogButtonBox(this);
    _play = buttons->addButton(QStringLiteral("播放"), QDialogButtonBox::AcceptRole);
    kit::nameWidget(_play, QStringLiteral("addressPlay"), QStringLiteral("播放"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    kit::nameWidget(cancel, QStringLiteral("addressCancel"), QStringLiteral("取消"));
    _play->setDefault(true);
    layout->addWidget(prompt);
    layout->addWidget(_edit);
    layout->addWidget(_hint);
    layout->addWidget(buttons);

    connect(_edit, &QLineEdit::textChanged, this, [this] { textChanged(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString chosen = address();
        if (chosen.isEmpty())
            return;  // Enter on a text that is no address keeps the dialog
        accept();
        // The address is computed before accept(), so the emitted value is the text as it was at
        // acceptance.
        emit addressChosen(chosen);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Run once at start, so with the edit empty the play button begins disabled and the hint
    // begins blank.
    textChanged();
}

QString AddressDialog::address() const
{
    const QUrl url = urlOfText(_edit->text());
    return MediaInput::isWebAddress(url) ? url.toString(QUrl::FullyEncoded) : QString();
}

void AddressDialog::textChanged()
{
    const bool valid = !address().isEmpty();
    _play->setEnabled(valid);
    // The hint appears only for non-blank text that is not an address. An empty or all-space field
    // shows no hint but still disables play.
    _hint->setText(valid || _edit->text().trimmed().isEmpty() ? QString()
                                                               : QStringLiteral("请输入以 http:// 或 https:// 开头的地址"));
}
