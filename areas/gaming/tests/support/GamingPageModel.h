#pragma once
// The gaming page's list of games as its tests read it: an entry by title,
// and the titles in the page's order.
#include "areas/gaming/pages/GameManagerModel.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace PageTest {

// The page's entry of that title; a failure of the test when there is none.
inline UI_GameManager::AppModel* Entry(const UI_GameManager::GameManagerModel& model, const char* title)
{
    for (QObject* object : model.apps())
        if (auto* app = qobject_cast<UI_GameManager::AppModel*>(object); app->title() == QString::fromUtf8(title))
            return app;
    ADD_FAILURE() << "no entry " << title;
    return nullptr;
}

inline std::vector<std::string> Titles(const UI_GameManager::GameManagerModel& model)
{
    std::vector<std::string> titles;
    for (QObject* object : model.apps())
        titles.push_back(qobject_cast<UI_GameManager::AppModel*>(object)->title().toStdString());
    return titles;
}

} // namespace PageTest
