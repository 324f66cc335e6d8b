#include <foundation/buildinfo.h>

#include <buildinfo.h>

// volatile keeps the compiler from folding reads of the field into constants:
// the bytes are patched in the executable file after the build.
extern "C" {
__attribute__((used)) const volatile char okt_installer_creation_time[Ostra::CreationTimeFieldSize]
    = "0000-00-00 - 00:00:00";
}

namespace Ostra {

QString frameworkVersion()
{
    return QStringLiteral(OKT_FRAMEWORK_VERSION);
}

QString qtBuildVersion()
{
    return QStringLiteral(QT_VERSION_STR);
}

QString buildDate()
{
    return QStringLiteral(__DATE__);
}

QString sourceRevision()
{
    return QStringLiteral(OKT_SOURCE_REVISION);
}

QByteArray creationTimeField()
{
    QByteArray text;
    for (int i = 0; i < CreationTimeFieldSize; ++i) {
        const char c = okt_installer_creation_time[i];
        if (c == '\0')
            break;
        text.append(c);
    }
    return text;
}

QDateTime installerCreationTime()
{
    return QDateTime::fromString(QString::fromLatin1(creationTimeField()),
                                 QLatin1String(CreationTimeFormat));
}

} // namespace Ostra
