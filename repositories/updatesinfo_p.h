#pragma once

#include <repositories/updatesinfo.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSharedData>

QT_BEGIN_NAMESPACE
class QXmlStreamReader;
QT_END_NAMESPACE

namespace NyUpdater {

class UpdatesInfoData : public QSharedData
{
    Q_DECLARE_TR_FUNCTIONS(NyUpdater::UpdatesInfoData)

public:
    explicit UpdatesInfoData(bool postLoadByDefault) : scriptsPostLoadByDefault(postLoadByDefault) {}

    int error = UpdatesInfo::NotYetReadError;
    QString errorMessage;
    QString fileName;
    QString applicationName;
    QString applicationVersion;
    QList<PackageUpdateInfo> packageUpdates;
    bool scriptsPostLoadByDefault = false;

    void setInvalidContentError(const QString &detail);
    void parseFile();

private:
    bool parsePackageUpdate(QXmlStreamReader &reader);
    void parseLicenses(QXmlStreamReader &reader, QHash<QString, QVariant> &values);
    void parseOperations(QXmlStreamReader &reader, QHash<QString, QVariant> &values);
    bool readerFailed(const QXmlStreamReader &reader);
};

} // namespace NyUpdater
