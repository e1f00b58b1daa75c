/*
 * Implements the shared widget helpers: the application font and resource pictures, integer tags
 * kept as a dynamic property on each widget, and label and button factories that size themselves
 * to their text. cleanView() relies on the tags, deleting a view's positively tagged children, or
 * those of a scroll area's content.
 */
#include "ui/kit/Kit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

namespace kit {

namespace {
constexpr const char* kTagProperty = "vexaTag";
const QColor kDisabledTitleColour(190, 190, 190);
}  // namespace

QFont font(int pixelSize, bool bold) {
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QPixmap picture(const QString& name) {
    // "logo" becomes ":/images/logo.png", while "logo.jpg" is used as it is.
    QString file = name.contains('.') ? name : name + QStringLiteral(".png");
    return QPixmap(QStringLiteral(":/images/") + file);
}

// A widget whose property was never set yields an invalid QVariant, which toInt() turns into 0.
int tagOf(const QWidget* view) { return view ? view->property(kTagProperty).toInt() : 0; }

void setTag(QWidget* view, int tag) {
    if (view)
        view->setProperty(kTagProperty, tag);
}

QWidget* viewWithTag(QWidget* view, int tag) {
    if (!view)
        return nullptr;
    // findChildren searches every level below view, not only direct children, and the first match
    // in its order wins.
    for (QWidget* child : view->findChildren<QWidget*>())
        if (tagOf(child) == tag)
            return child;
    return nullptr;
}

void nameWidget(QWidget* widget, const QString& objectName, const QString& accessibleName) {
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

QLabel* createLabel(const QString& text, const QFont& font, const QColor& color, int height, int left, int top,
                    QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::HighlightedText, Qt::red);
    label->setPalette(palette);
    // The text is laid out wrapped in a box 2000 wide at the given height, and the label takes the
    // width of its widest line.
    int width = text.isEmpty() ? 0
                               : QFontMetrics(font).boundingRect(QRect(0, 0, 2000, height), Qt::TextWordWrap, text).width();
    label->setGeometry(left, top, width, height);
    return label;
}

QPushButton* createButton(const QString& text, const QFont& font, const QColor& color, int height, int left, int top,
                          QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setFlat(true);
    // A disabled button greys its title: the colour alone would make it
    // look as tappable as ever.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(color.name(), kDisabledTitleColour.name()));
    // A title 60 points wide gives an 80-point button, and an empty title still gets 20.
    int width = (text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text)) + 20;
    button->setGeometry(left, top, width, height);
    button->setAccessibleName(text);
    return button;
}

void cleanView(QWidget* view, bool removeAll) {
    if (!view)
        return;
    QWidget* holder = view;
    if (auto* area = qobject_cast<QScrollArea*>(view)) {
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
        holder = area->widget();
        if (!holder)
            return;
        // Brings content that earlier items made larger back to the visible area.
        holder->resize(area->viewport()->size());
    }
    // Only direct children are checked, so the children of a kept child stay with it.
    for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (removeAll || tagOf(child) > 0) {
            child->hide();
            child->deleteLater();
            // Detached at once, so the view stops listing it while the deletion waits for the
            // event loop.
            child->setParent(nullptr);
        }
    }
}

}  // namespace kit
