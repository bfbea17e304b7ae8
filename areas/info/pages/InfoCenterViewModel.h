#pragma once
// The system page's model, published to its document as "infocenter": the
// page menu (Overview, Software, one Hardware page per GPU), the rows of
// each page, and the clipboard texts. It keeps its own copies of the
// runtime's records. Rows are built on first request and handed to QML as
// lists of row objects; the hardware rows go with every hardware refresh,
// released later so that a document still showing them never reads a
// deleted row (it fetches them again on dohwinfoChanged). UI thread only.
#include "areas/info/runtime/InfoCenter.h"
#include "ui/common/BaseUiModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace UI_InfoCenter {

// One row of a page: its label (untranslated; the document translates it)
// and its value.
class DataModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString value READ value CONSTANT)

public:
    DataModel(QObject* parent, QString name, QString value);
    QString name() const { return name_; }
    QString value() const { return value_; }

private:
    const QString name_;
    const QString value_;
};

class InfoCenterViewModel final : public UI_Common::BaseUiModel {
    Q_OBJECT

public:
    // workstation: the labels name the workstation product.
    InfoCenterViewModel(QObject* parent, bool workstation);
    ~InfoCenterViewModel() override;

    void SetSWInfo(const std::optional<Runtime::SWInfo>& info);
    void SetMachineInfo(const std::optional<Runtime::MachineInfo>& info);
    // A machine record that gained what came later (the processor's name):
    // the overview rows are built again, and the document told.
    void UpdateMachineInfo(const std::optional<Runtime::MachineInfo>& info);
    // bdf: the GPU's bus, device and function (-1 when not known), which
    // tells apart equal chipsets on one bus.
    void AddHWInfo(const Runtime::HWInfo& info, int bdf = -1);
    // The GPU list emptied and the hardware rows released (later).
    void ClearHWData();
    void BuildMenu();

    // The text "Copy All" puts on the clipboard for a page; empty for none.
    QString PageText(int index);

    Q_INVOKABLE void CopyAllToClipboard(int index_);
    Q_INVOKABLE void CopyToClipboard(QString text_);
    Q_INVOKABLE QList<QObject*> OverviewData();
    Q_INVOKABLE QList<QObject*> SWData();
    Q_INVOKABLE QList<QObject*> HWData(int index_);
    Q_INVOKABLE int MenuCount();
    Q_INVOKABLE QString MenuItem(int index_);
    Q_INVOKABLE bool IsHardwarePageRequested(int index_);
    Q_INVOKABLE QString GetAppDescription(int index_);

signals:
    void dohwinfoChanged();
    // The overview rows were replaced: the document fetches them again.
    void domachineinfoChanged();

private:
    DataModel* Row(const char* label, const QString& value);
    DataModel* Row(const QString& label, const QString& value);
    QString ProductLabel(const char* velarLabel) const;

    const bool workstation_;
    std::optional<Runtime::SWInfo> software_;
    std::optional<Runtime::MachineInfo> machine_;
    std::vector<Runtime::HWInfo> gpus_;
    std::vector<int> bdfs_; // beside gpus_
    QStringList menu_;
    QList<QObject*> softwareRows_;
    bool softwareBuilt_ = false;
    QList<QObject*> overviewRows_;
    bool overviewBuilt_ = false;
    // By position in the GPU list.
    std::map<int, QList<QObject*>> hardwareRows_;
};

} // namespace UI_InfoCenter
