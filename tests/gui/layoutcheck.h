#pragma once

// Whether a window as laid out can be read: every shown text fits the
// widget that shows it and is not cut off by a parent, no word is broken
// across lines, and no two controls lie on top of each other.
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QDir>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace LayoutCheck {

// What the label shows, without markup.
inline QString shownText(const QLabel *label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text))) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString nameOf(const QWidget *widget)
{
    QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                  : widget->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        name += QLatin1String(" \"") + shownText(label) + QLatin1Char('"');
    return name;
}

inline QRect rectInWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// The part of the widget that its parents leave visible, in window
// coordinates.
inline QRect visibleRect(const QWidget *widget)
{
    QRect visible = rectInWindow(widget);
    for (const QWidget *parent = widget->parentWidget(); parent && !parent->isWindow();
         parent = parent->parentWidget()) {
        visible &= rectInWindow(parent);
    }
    return visible & widget->window()->rect();
}

inline QString rectText(const QRect &rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

inline bool insideScrollArea(const QWidget *widget)
{
    for (const QWidget *parent = widget->parentWidget(); parent && !parent->isWindow();
         parent = parent->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(parent))
            return true;
    }
    return false;
}

// Problems of one label; none when it reads as it should.
inline QStringList labelProblems(const QLabel *label)
{
    QStringList problems;
    const QString text = shownText(label).trimmed();
    if (text.isEmpty() || !label->pixmap().isNull())
        return problems;
    const QString name = nameOf(label);
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int longestWord = 0;
    for (const QString &word : words) {
        // A path or address may be longer than any window: it breaks anywhere.
        if (!word.contains(QLatin1Char('/')))
            longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    }

    if (label->wordWrap()) {
        if (longestWord > width)
            problems << QStringLiteral("%1: a word needs %2 px, the label is %3 px wide").arg(name).arg(longestWord).arg(width);
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            problems << QStringLiteral("%1: needs %2 px of height, has %3").arg(name).arg(needed).arg(label->height());
    } else {
        const QStringList lines = text.split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        if (widest > width)
            problems << QStringLiteral("%1: needs %2 px, the label is %3 px wide").arg(name).arg(widest).arg(width);
        if (label->minimumSizeHint().height() > label->height())
            problems << QStringLiteral("%1: needs %2 px of height, has %3").arg(name)
                            .arg(label->minimumSizeHint().height()).arg(label->height());
    }
    // Scrolled text is reached by scrolling; everything else must be seen.
    if (!insideScrollArea(label) && visibleRect(label) != rectInWindow(label))
        problems << QStringLiteral("%1: cut off by its parents, %2 of %3").arg(name, rectText(visibleRect(label)),
                                                                          rectText(rectInWindow(label)));
    return problems;
}

// The controls a user sees: not the parts inside them.
inline void collectControls(QWidget *widget, QList<QWidget *> &controls)
{
    const QList<QWidget *> children = widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (!child->isVisible() || child->isWindow())
            continue;
        if (qobject_cast<QLabel *>(child) || qobject_cast<QLineEdit *>(child)
            || qobject_cast<QAbstractButton *>(child) || qobject_cast<QAbstractScrollArea *>(child)
            || qobject_cast<QComboBox *>(child) || qobject_cast<QProgressBar *>(child)) {
            controls.append(child);
        } else {
            collectControls(child, controls);
        }
    }
}

// Where every shown widget below root stands, outside scrolled views
// (whose scroll state is the user's), to compare two layouts.
inline QStringList placements(QWidget *root)
{
    QStringList placed;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (widget->isVisible() && !insideScrollArea(widget))
            placed << nameOf(widget) + QLatin1Char(' ') + rectText(rectInWindow(widget));
    }
    return placed;
}

// Every problem of the shown texts and controls below root.
inline QStringList problems(QWidget *root)
{
    QStringList found;
    QList<QWidget *> controls;
    collectControls(root, controls);
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (label->isVisible())
            found << labelProblems(label);
    }
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a = rectInWindow(controls.at(i));
        if (a.isEmpty())
            found << QStringLiteral("%1: has no room").arg(nameOf(controls.at(i)));
        for (int j = i + 1; j < controls.size(); ++j) {
            if (a.intersects(rectInWindow(controls.at(j))))
                found << QStringLiteral("%1 (%2) overlaps %3 (%4)").arg(nameOf(controls.at(i)), rectText(a),
                    nameOf(controls.at(j)), rectText(rectInWindow(controls.at(j))));
        }
    }
    const QList<QListWidget *> lists = root->findChildren<QListWidget *>();
    for (const QListWidget *list : lists) {
        if (!list->isVisible())
            continue;
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem *item = list->item(row);
            const QRect itemRect = list->visualItemRect(item);
            // The item view leaves a focus-frame margin on both sides of the text.
            const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
            // Item views elide a text that needs part of a pixel more.
            const int needed = int(std::ceil(QFontMetricsF(item->font()).horizontalAdvance(item->text()))) + 1
                + 2 * margin;
            if (needed > itemRect.width() || itemRect.right() >= list->viewport()->width())
                found << QStringLiteral("%1 item \"%2\": needs %3 px, has %4").arg(nameOf(list), item->text())
                             .arg(needed).arg(std::min(itemRect.width(), list->viewport()->width()));
        }
    }
    return found;
}

// The sizes every page is checked in, as the column "size": the wizard's
// smallest window and its default width.
inline void addWindowSizes()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest window") << QSize(500, 360);
    QTest::newRow("default width") << QSize(800, 360);
}

// Resizes the window, lets its layouts settle and tells what cannot be
// read then. With OKT_SCREENSHOT_DIR set, a picture of the window is saved
// there under name and the width.
inline QStringList problemsAt(QWidget *window, const QSize &size, const QString &name = QString())
{
    window->resize(size);
    // Layouts that changed on the resize are laid out again, each pass
    // asking for the next, as many passes as a busy machine lets take
    // longer than the short timers of the pages.
    QTest::qWait(50);
    QStringList laidOut;
    for (int pass = 0; pass < 100 && placements(window) != laidOut; ++pass) {
        laidOut = placements(window);
        QTest::qWait(10);
    }
    if (window->size() != size)
        return { QStringLiteral("the window is %1x%2").arg(window->width()).arg(window->height()) };
    const QString shots = qEnvironmentVariable("OKT_SCREENSHOT_DIR");
    if (!shots.isEmpty() && !name.isEmpty()) {
        const QString file = QStringLiteral("%1-%2.png").arg(name).arg(size.width());
        window->grab().save(QDir(shots).filePath(QString(file).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }
    return problems(window);
}

} // namespace LayoutCheck
