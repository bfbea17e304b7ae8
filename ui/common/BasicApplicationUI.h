#pragma once
// An application page that keeps the host's lifecycle contract without a
// page of its own: its id, prerequisite runtimes, host shells, QML
// document and tile, and its availability from the feature switch of its
// component. It has no models yet, so connecting them always succeeds and
// the show, hide and unload calls have nothing to do.
#include "core/host/Foundations.h"

#include <QString>

#include <vector>

namespace UI_Common {

class BasicApplicationUI : public Foundations::IUIApplicationLifecycleParticipant, public Foundations::IApplication {
public:
    struct Description {
        int applicationId;
        std::vector<int> prerequisiteRuntimes;
        std::vector<int> hostShellIds;
        QString qmlUrl;
        QString title;
        QString iconUrl;
        bool followsFeatureSwitch; // false: always available
    };

    explicit BasicApplicationUI(Description description);

    // Foundations::IUIApplicationLifecycleParticipant
    void RegisterQmlTypes() override {}
    void Pause() override {}
    void Unpause() override {}
    std::vector<int> GetPrerequisiteRuntimes() const override { return description_.prerequisiteRuntimes; }
    int ConnectModel(QQmlContext*, int) override { return 0; }
    void Show(int) override {}
    void Hide(int) override {}
    // The page's document for a shell that hosts it; empty for any other.
    QString GetQmlUrl(int shellId) const override;
    Foundations::IApplication* GetApplication() override { return this; }
    int GetApplicationId() const override { return description_.applicationId; }
    std::vector<int> GetHostShellIds() const override { return description_.hostShellIds; }
    void Unload(int) override {}

    // Foundations::IApplication
    bool IsAvailable() const override;
    QString GetIconUrl() const override { return description_.iconUrl; }
    QString GetTitle() const override { return description_.title; }

protected:
    ~BasicApplicationUI() = default;

private:
    Description description_;
};

} // namespace UI_Common
