#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace Ostra {

// True when the real user id of the process is 0.
bool isSuperUser();

// Runs program with administrator rights through pkexec and waits for it; true
// when pkexec started, finished and returned 0. Every occurrence of hiddenText
// is masked in the log. standardInput is written to the program's standard
// input, which is then closed, so that a secret never has to appear on a
// command line. On failure, errorString (when given) tells the user why, in
// one sentence: pkexec is missing, the authentication was cancelled, or it
// was refused (no authentication agent included); what pkexec printed goes
// to the log. Nothing is shown: the caller reports the failure once.
bool executeElevated(QWidget *parent, const QString &program, const QStringList &arguments,
                     const QString &hiddenText = QString(),
                     const QByteArray &standardInput = QByteArray(),
                     QString *errorString = nullptr);

// The command with every occurrence of hiddenText replaced by asterisks.
QString maskedCommand(const QString &command, const QString &hiddenText);

} // namespace Ostra
