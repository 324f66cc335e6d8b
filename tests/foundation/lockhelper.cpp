// A second process for the lock-file and run-once tests.
//   okt_lock_helper lock PATH          lock PATH, report, then obey stdin:
//                                      "unlock" unlocks; end of input exits
//   okt_lock_helper guard PATH MODE    report anotherInstanceRunning(MODE),
//                                      then wait for end of input
//   okt_lock_helper stress PATH MARKER N
//                                      N times: lock (retrying), create MARKER
//                                      exclusively, remove it, unlock; exit 1
//                                      when MARKER already existed
//   okt_lock_helper rundirectory TEMPLATE
//                                      make a run folder in the temporary
//                                      directory with a file in it, report
//                                      "made PATH", then obey stdin: "die"
//                                      ends the process as a kill does (no
//                                      clean-up); end of input exits normally
//   okt_lock_helper unnamed PATH       write PATH with an unnamed save file,
//                                      report "writing", then obey stdin:
//                                      "die" as above, "commit" commits and
//                                      reports "committed 1" or "committed 0"
//   okt_lock_helper atomic PATH SIZE   replace PATH by SIZE bytes "a" with
//                                      the atomic file write, report
//                                      "written" or "failed ERROR"
// Reports go to standard output, one line each.

#include <foundation/atomicfilewrite.h>
#include <foundation/instanceguard.h>
#include <foundation/lockfile.h>
#include <foundation/temppaths.h>
#include <foundation/unnamedsavefile.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void report(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("lock")) {
        NyUpdater::LockFile lockFile(args.at(2));
        if (lockFile.lock())
            report(QStringLiteral("locked %1").arg(::getpid()));
        else
            report(QStringLiteral("failed %1").arg(lockFile.errorString()));
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "unlock")
                report(QStringLiteral("unlocked %1").arg(lockFile.unlock() ? 1 : 0));
        }
        return 0;
    }
    if (args.size() >= 4 && args.at(1) == QLatin1String("guard")) {
        NyUpdater::InstanceGuard guard(args.at(2));
        const auto mode = NyUpdater::InstanceGuard::CheckModes::fromInt(args.at(3).toInt());
        report(QStringLiteral("running %1").arg(guard.anotherInstanceRunning(mode) ? 1 : 0));
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (args.size() >= 5 && args.at(1) == QLatin1String("stress")) {
        const QByteArray marker = QFile::encodeName(args.at(3));
        const int rounds = args.at(4).toInt();
        for (int i = 0; i < rounds; ++i) {
            NyUpdater::LockFile lockFile(args.at(2));
            while (!lockFile.lock())
                ::usleep(100);
            const int fd = ::open(marker.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0) {
                report(QStringLiteral("overlap in round %1").arg(i));
                return 1;
            }
            ::close(fd);
            ::usleep(50);
            ::unlink(marker.constData());
            if (!lockFile.unlock()) {
                report(lockFile.errorString());
                return 1;
            }
        }
        report(QStringLiteral("done"));
        return 0;
    }
    if (args.size() >= 3 && args.at(1) == QLatin1String("rundirectory")) {
        const Ostra::RunDirectory directory(args.at(2));
        if (!directory.isValid()) {
            report(QStringLiteral("failed %1").arg(directory.errorString()));
            return 1;
        }
        QFile file(directory.filePath(QStringLiteral("work")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'w')) != 4096) {
            report(QStringLiteral("failed %1").arg(file.errorString()));
            return 1;
        }
        file.close();
        report(QStringLiteral("made %1").arg(directory.path()));
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "die")
                ::_exit(9);
        }
        return 0;
    }
    if (args.size() >= 3 && args.at(1) == QLatin1String("unnamed")) {
        Ostra::UnnamedSaveFile file(args.at(2));
        if (!file.open() || file.device()->write(QByteArray(1 << 20, 'u')) != (1 << 20)) {
            report(QStringLiteral("failed %1").arg(file.errorString()));
            return 1;
        }
        report(QStringLiteral("writing"));
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "die")
                ::_exit(9);
            if (line == "commit")
                report(QStringLiteral("committed %1").arg(file.commit() ? 1 : 0));
        }
        return 0;
    }
    if (args.size() >= 4 && args.at(1) == QLatin1String("atomic")) {
        Ostra::FileWriteError error;
        if (!Ostra::writeFileAtomically(args.at(2), QByteArray(args.at(3).toInt(), 'a'), &error)) {
            report(QStringLiteral("failed %1").arg(error.message()));
            return 1;
        }
        report(QStringLiteral("written"));
        return 0;
    }
    report(QStringLiteral("usage"));
    return 2;
}
