#pragma once
// Texts from outside that hold markup, and the check that a text item shows
// such a text as it came: letter for letter, with no link in it.
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QMetaObject>
#include <QQuickItem>
#include <QString>

#include <string>

namespace KxTest {

// A picture of the server (fetched, were the text read as markup), a bold
// word and a link to a local file.
inline std::string MarkupText(const TestHttpServer& server, const std::string& what)
{
    return "<img src='" + server.BaseUrl() + "/" + what + ".png' width=64 height=64><b>" + what +
           "</b><a href='file:///etc/passwd'>passwd</a>";
}

// As markup the item would be a picture's width and two words wide, with a
// link; shown as it came it is as wide as the whole text in its font.
inline ::testing::AssertionResult ShownLiterally(QQuickItem* item)
{
    if (!item)
        return ::testing::AssertionFailure() << "no text item";
    const QString text = item->property("text").toString();
    const QFontMetricsF metrics(item->property("font").value<QFont>());
    const qreal whole = metrics.horizontalAdvance(text);
    if (item->implicitWidth() < 0.9 * whole)
        return ::testing::AssertionFailure() << "drawn " << item->implicitWidth() << " wide, the text is " << whole;
    for (qreal x = 0; x < item->width(); x += 2) {
        QString link;
        if (!QMetaObject::invokeMethod(item, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                       Q_ARG(qreal, item->height() / 2)))
            return ::testing::AssertionFailure() << "not a text item";
        if (!link.isEmpty())
            return ::testing::AssertionFailure() << "a link to " << link.toStdString() << " at " << x;
    }
    return ::testing::AssertionSuccess();
}

} // namespace KxTest
