#pragma once

#include <QtCore/QMultiHash>
#include <QtCore/QSharedData>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace Ostra {

class SettingsData : public QSharedData
{
public:
    QMultiHash<QString, QVariant> m_data;
    bool m_replacementRepos = false;
};

} // namespace Ostra
