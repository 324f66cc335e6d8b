#pragma once

#include <repositories/packageupdateinfo.h>

#include <QtCore/QList>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

namespace NyUpdater {

class UpdatesInfoData;

// Reads one Updates.xml from the local disk into one record per PackageUpdate.
// Copies share their data until one of them changes.
class UpdatesInfo
{
public:
    enum Error {
        NoError = 0,
        NotYetReadError = 1,
        CouldNotReadUpdateInfoFileError = 2,
        InvalidContentError = 4
    };

    explicit UpdatesInfo(bool scriptsPostLoadByDefault = false);
    UpdatesInfo(const UpdatesInfo &other);
    UpdatesInfo &operator=(const UpdatesInfo &other);
    ~UpdatesInfo();

    bool isValid() const;
    int error() const;
    QString errorString() const;

    QString fileName() const;
    // A new name drops what an earlier parse found; it does not parse.
    void setFileName(const QString &updateXmlFile);

    // Reads the file. A file that cannot be read, a wrong root element, a
    // missing header or required package value, and malformed or truncated
    // XML make the index invalid.
    void parse();

    QString applicationName() const;
    QString applicationVersion() const;
    int packageUpdateCount() const;
    PackageUpdateInfo packageUpdate(int index) const;
    QList<PackageUpdateInfo> packageUpdates() const;

private:
    QSharedDataPointer<UpdatesInfoData> d;
};

} // namespace NyUpdater
