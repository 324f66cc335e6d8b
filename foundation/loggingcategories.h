#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>

namespace Ostra {

const QLoggingCategory &lcInstallerInstallLog();
const QLoggingCategory &lcServer();
const QLoggingCategory &lcProgressIndicator();
const QLoggingCategory &lcDeveloperBuild();

// The category names listed in the help of the logging-rules option.
QStringList loggingCategories();

} // namespace Ostra
