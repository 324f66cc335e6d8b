// Test data is written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <csignal>

#include "flowsrepositories.h"
#include "processrun.h"

using namespace FlowsRepositories;

// The executable against real servers as a user's network has them: nginx
// with a certificate nobody trusts, with Basic authentication and with a
// failing archive, tinyproxy as the proxy, and a server that never answers.
// Every run has its output redirected, as in a CI job, unless it runs on a
// terminal that okt_ptyrun drives.
class tst_NetworkRuns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestServers::Nginx *m_nginx = nullptr;
    QString m_installer;

    // The repository of the Flows packages, below the server's root at path,
    // with an extra package whose script adds an operation that does not exist.
    QString writeRepository(const QString &path)
    {
        const QString packages = m_dir.filePath("packages");
        if (!QFileInfo::exists(packages)) {
            if (!writePackages(packages, "1.0")
                || !writeFile(packages + "/org.flows.typo/meta/package.xml",
                              "<Package><DisplayName>Typo</DisplayName><Version>1.0</Version>"
                              "<ReleaseDate>2026-12-01</ReleaseDate><Script>install.qs</Script></Package>")
                || !writeFile(packages + "/org.flows.typo/meta/install.qs",
                              "function Component() {}\n"
                              "Component.prototype.createOperations = function() {\n"
                              "    component.createOperations();\n"
                              "    component.addOperation('Createlink', '@TargetDir@/a', '@TargetDir@/b');\n"
                              "};\n")
                || !writeFile(packages + "/org.flows.typo/data/typo.txt", "typo\n")) {
                return "cannot write the packages";
            }
        }
        return pack({ "repository", "-p", packages, m_nginx->wwwRoot() + path });
    }

    static ProcessResult runIn(const QString &folder, const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &extra = QProcessEnvironment())
    {
        return runProcess(program, arguments, folder, extra);
    }

    // An install of the given packages from repository into a fresh folder;
    // the folder's path in *folder.
    ProcessResult install(const QString &repository, const QStringList &packages, const QStringList &extra,
                          QString *target)
    {
        const QString folder = QDir(m_dir.path()).filePath(QString("run-%1").arg(++m_runs));
        QDir().mkpath(folder);
        *target = folder + "/target";
        return runIn(folder, m_installer,
                     QStringList { "install" } + packages
                         + QStringList { "--st", repository, "--root", *target, "--cache-path", folder + "/cache",
                                         "--accept-licenses", "--confirm-command" }
                         + extra);
    }

    static QString lastLine(const QString &text)
    {
        QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    // The end of a run's output, for the message of a failed check.
    static QString tail(const ProcessResult &result)
    {
        const QStringList lines = result.err.split('\n', Qt::SkipEmptyParts);
        return QString::number(result.exitCode) + "\n" + lines.mid(qMax(0, int(lines.size()) - 8)).join('\n');
    }

    // A maintenance tool of an installation of org.flows.app 0.9 in a folder
    // of its own, with network.xml when given; the tool's path.
    QString makeTool(const QString &name, const QByteArray &network)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder + "/tool");
        const QString tool = folder + "/tool/maintenancetool";
        if (!writeMaintenanceTool(m_installer, OKT_BASE_EXECUTABLE, tool)
            || !writeFile(folder + "/tool/components.xml",
                          "<Packages><ApplicationName>Flows</ApplicationName>"
                          "<ApplicationVersion>1.0</ApplicationVersion>"
                          "<Package><Name>org.flows.lib</Name><Title>Lib</Title><Version>1.0</Version></Package>"
                          "<Package><Name>org.flows.app</Name><Title>App</Title><Version>0.9</Version>"
                          "<Dependencies>org.flows.lib</Dependencies></Package></Packages>")
            || (!network.isEmpty() && !writeFile(folder + "/tool/network.xml", network))) {
            return QString();
        }
        return tool;
    }

    ProcessResult runTool(const QString &tool, const QStringList &arguments,
                          const QProcessEnvironment &extra = QProcessEnvironment())
    {
        const QString folder = QFileInfo(QFileInfo(tool).path()).path();
        return runIn(folder, tool,
                     arguments + QStringList { "TargetDir=" + QFileInfo(tool).path(), "--cache-path",
                                               folder + QString("/cache-%1").arg(++m_runs) },
                     extra);
    }

    static QByteArray network(int proxyType, quint16 proxyPort)
    {
        return "<?xml version=\"1.0\"?><Network><ProxyType>" + QByteArray::number(proxyType)
            + "</ProxyType><Http><Host>127.0.0.1</Host><Port>" + QByteArray::number(proxyPort)
            + "</Port><Username></Username><Password></Password></Http></Network>";
    }

    int m_runs = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Plain HTTP serves the indexes; the data archives of the "tls"
        // repository are redirected to the TLS port, whose certificate is
        // self-signed. An archive of the "failing" repository is missing, one
        // of the "broken" repository answers 500.
        m_nginx = new TestServers::Nginx(m_dir.filePath("nginx"));
        QVERIFY2(m_nginx->start("  location ~ ^/tls/.*content\\.7z(\\.sha1)?$ {\n"
                                "   if ($scheme = http) { return 302 https://127.0.0.1:%HTTPS%$request_uri; }\n"
                                "  }\n"
                                "  location ~ ^/broken/org\\.flows\\.app/.*content\\.7z$ { return 500; }\n",
                                true),
                 qPrintable(m_nginx->errorText()));
        for (const QString &path : { "/plain", "/tls", "/auth/flows", "/failing", "/broken", "/other" }) {
            const QString error = writeRepository(path);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // A repository of another product.
        const QString otherIndex = m_nginx->wwwRoot() + "/other/Updates.xml";
        QByteArray index = readFile(otherIndex);
        QVERIFY(index.contains("<ApplicationName>{AnyApplication}</ApplicationName>"));
        QVERIFY(writeFile(otherIndex, index.replace("{AnyApplication}", "Other")));
        const QDir app(m_nginx->wwwRoot() + "/failing/org.flows.lib");
        const QStringList archives = app.entryList({ "*content.7z" }, QDir::Files);
        QCOMPARE(archives.size(), 1);
        QVERIFY(QFile::remove(app.filePath(archives.first())));

        m_installer = m_dir.filePath("online-installer");
        const QString error = packOnlineInstaller(m_dir.path(), m_installer);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() { delete m_nginx; }

    // An untrusted certificate of the archive server is accepted only by the
    // answer for its own question, never by an answer for all questions.
    void untrustedCertificate_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nobody answers") << QStringList() << false;
        QTest::newRow("accept-messages") << QStringList { "--accept-messages" } << false;
        QTest::newRow("default-answer") << QStringList { "--default-answer" } << false;
        QTest::newRow("answer for the question")
            << QStringList { "--auto-answer", "SecureConnectionFailed=Yes" } << true;
    }

    void untrustedCertificate()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, accepted);
        QString target;
        const ProcessResult result =
            install(m_nginx->url("/tls").toString(), { "org.flows.app" }, options, &target);
        if (accepted) {
            QVERIFY2(result.exitCode == 0, qPrintable(tail(result)));
            QVERIFY(QFileInfo::exists(target + "/app.txt"));
            QVERIFY2(result.err.contains("Accepted the untrusted certificate of host 127.0.0.1 for this run "
                                         "(the answer set for SecureConnectionFailed)"),
                     qPrintable(tail(result)));
            return;
        }
        QVERIFY2(result.exitCode == 1, qPrintable(tail(result)));
        QVERIFY(!QFileInfo::exists(target + "/app.txt"));
        QVERIFY(!result.err.contains("Accepted the untrusted certificate"));
        const QString last = lastLine(result.err);
        QVERIFY2(last.contains("the certificate of host 127.0.0.1 is not trusted: ")
                     && last.contains("self-signed", Qt::CaseInsensitive),
                 qPrintable(tail(result)));
    }

    // A download or operation that fails in a run nobody answers, or that an
    // answer for all questions gave up on, is a failure (1) whose last line
    // names the file and the cause; only a Cancel chosen for the question
    // cancels (3).
    void failures_data()
    {
        QTest::addColumn<QString>("repository");
        QTest::addColumn<QStringList>("packages");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine"); // a regular expression

        const QString missing = "Error while loading http://127.0.0.1:\\d+/failing/org\\.flows\\.lib/1\\.0content\\.7z"
                                ".*Not Found";
        QTest::newRow("404, nobody answers") << "/failing" << QStringList { "org.flows.app" } << QStringList()
                                              << 1 << missing;
        QTest::newRow("404, reject-messages") << "/failing" << QStringList { "org.flows.app" }
                                               << QStringList { "--reject-messages" } << 1 << missing;
        QTest::newRow("500, accept-messages gives up")
            << "/broken" << QStringList { "org.flows.app" } << QStringList { "--accept-messages" } << 1
            << "Error while loading http://127.0.0.1:\\d+/broken/org\\.flows\\.app/1\\.0content\\.7z.*"
               "Internal Server Error";
        QTest::newRow("404, Cancel chosen for the question")
            << "/failing" << QStringList { "org.flows.app" }
            << QStringList { "--auto-answer", "archiveDownloadError=Cancel" } << 3 << QString();
        QTest::newRow("no such operation, nobody answers")
            << "/plain" << QStringList { "org.flows.typo" } << QStringList() << 1
            << "Cannot create the operations of component org\\.flows\\.typo: no such operation Createlink\\.";
        QTest::newRow("no such operation, Abort chosen for the question")
            << "/plain" << QStringList { "org.flows.typo" }
            << QStringList { "--auto-answer", "OperationDoesNotExistError=Abort" } << 3 << QString();
    }

    void failures()
    {
        QFETCH(QString, repository);
        QFETCH(QStringList, packages);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        QString target;
        const ProcessResult result = install(m_nginx->url(repository).toString(), packages, options, &target);
        QVERIFY2(result.exitCode == exitCode, qPrintable(tail(result)));
        QVERIFY(!QFileInfo::exists(target + "/maintenancetool"));
        if (!lastLine.isEmpty()) {
            QVERIFY2(QRegularExpression(lastLine).match(tst_NetworkRuns::lastLine(result.err)).hasMatch(),
                     qPrintable(tail(result)));
        }
    }

    // Credentials typed once at the prompt serve the index, the metadata
    // and the data archives of the repository: one prompt per run. Which of
    // two copies of the repository a run took depended on hash order, so
    // the run is made several times.
    void credentialsOnce_data()
    {
        QTest::addColumn<int>("attempt");
        for (int attempt = 1; attempt <= 4; ++attempt)
            QTest::addRow("run %d", attempt) << attempt;
    }

    void credentialsOnce()
    {
        const QString folder = m_dir.filePath(QString("credentials-%1").arg(++m_runs));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/target";
        const QStringList arguments { "--", m_installer, "install", "org.flows.app", "--st",
                                      m_nginx->url("/auth/flows").toString(), "--root", target,
                                      "--cache-path", folder + "/cache", "--accept-licenses",
                                      "--confirm-command" };
        const ProcessResult result = runIn(folder, OKT_PTYRUN,
                                           QStringList { "--expect", "Username: ", "--send", "user\n",
                                                         "--expect", "Password: ", "--send", "secret\n" }
                                               + arguments);
        QVERIFY2(result.exitCode == 0, qPrintable(QString::number(result.exitCode) + "\n" + result.out));
        QVERIFY(QFileInfo::exists(target + "/app.txt"));
        QCOMPARE(result.out.count("Username: "), 1);
    }

    // Without a terminal nobody can give credentials: the run fails once,
    // without a second pass over the same repositories.
    void credentialsNobodyGives()
    {
        QString target;
        const ProcessResult result = install(m_nginx->url("/auth/flows").toString(), { "org.flows.app" }, {}, &target);
        QVERIFY2(result.exitCode == 1, qPrintable(tail(result)));
        QVERIFY2(lastLine(result.err).contains("Authentication failed."), qPrintable(tail(result)));
        QCOMPARE(result.err.count("Fetching latest update information..."), 1);
        QVERIFY(!result.err.contains("Searching from additional repositories"));
    }

    // The proxy stored in network.xml applies without --sp or --np; "system"
    // means the environment's. The origin "origin.test" is known only to the
    // proxy, which sends it to nginx.
    void storedProxy_data()
    {
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<bool>("environmentProxy");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("stored manual proxy") << 2 << false << QStringList() << true;
        QTest::newRow("stored no proxy, environment ignored") << 0 << true << QStringList() << false;
        QTest::newRow("stored system proxy, environment taken") << 1 << true << QStringList() << true;
        QTest::newRow("--np over a stored manual proxy") << 2 << false << QStringList { "--np" } << false;
    }

    void storedProxy()
    {
        QFETCH(int, proxyType);
        QFETCH(bool, environmentProxy);
        QFETCH(QStringList, options);
        QFETCH(bool, throughProxy);
        const QString name = QString("proxy-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^a-z-]"), "-");
        TestServers::TinyProxy proxy(m_dir.filePath(name + "-tinyproxy"));
        QVERIFY(QDir().mkpath(m_dir.filePath(name + "-tinyproxy")));
        QVERIFY(proxy.start(m_nginx->port()));
        const QString tool = makeTool(name, network(proxyType, proxy.port()));
        QVERIFY(!tool.isEmpty());
        QProcessEnvironment environment;
        if (environmentProxy)
            environment.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port()));
        const ProcessResult result = runTool(tool, QStringList { "check-updates", "--st", "http://origin.test/plain" }
                                                 + options, environment);
        if (throughProxy) {
            QVERIFY2(result.exitCode == 0, qPrintable(tail(result)));
            QCOMPARE(listed(result.out, "updates", "update", "id"), QStringList { "org.flows.app 1.0" });
            QVERIFY2(proxy.log().contains("origin.test"), qPrintable(proxy.log()));
        } else {
            QVERIFY2(result.exitCode == 1, qPrintable(tail(result)));
            QVERIFY2(!proxy.log().contains("origin.test"), qPrintable(proxy.log()));
            QVERIFY2(lastLine(result.err).contains("\"http://origin.test/plain\""), qPrintable(tail(result)));
        }
    }

    // The last line names what failed: the repository's network error, the
    // proxy when it was the proxy, the application a repository is for.
    void lastLineNamesTheCause_data()
    {
        QTest::addColumn<QString>("repository");
        QTest::addColumn<bool>("deadProxy");
        QTest::addColumn<QString>("cause"); // a regular expression
        QTest::newRow("404") << m_nginx->url("/missing").toString() << false
                             << "cannot read the repository \"http://127.0.0.1:\\d+/missing\": .*Not Found";
        QTest::newRow("connection refused") << QString("http://127.0.0.1:%1/repo").arg(TestServers::freePort())
                                            << false << "cannot read the repository .*Connection refused";
        QTest::newRow("unknown host") << "http://no-such-host.invalid/repo" << false
                                      << "cannot read the repository \"http://no-such-host.invalid/repo\": "
                                         ".*[Hh]ost.*not found";
        QTest::newRow("dead proxy") << "http://origin.test/plain" << true
                                    << "cannot read the repository \"http://origin.test/plain\": .*"
                                       "\\(proxy 127\\.0\\.0\\.1:\\d+\\)";
        QTest::newRow("another application") << m_nginx->url("/other").toString() << false
                                             << "the repositories are for the application Other, not for Flows";
    }

    void lastLineNamesTheCause()
    {
        QFETCH(QString, repository);
        QFETCH(bool, deadProxy);
        QFETCH(QString, cause);
        const QString name = QString("cause-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^a-z-]"), "-");
        const QString tool = makeTool(name, deadProxy ? network(2, TestServers::freePort()) : QByteArray());
        QVERIFY(!tool.isEmpty());
        const QRegularExpression expression(cause);
        // The installer and the maintenance tool say the same.
        QString target;
        const ProcessResult installed = install(repository, { "org.flows.app" }, {}, &target);
        const ProcessResult checked = runTool(tool, { "check-updates", "--st", repository });
        if (!deadProxy) {
            QVERIFY2(installed.exitCode == 1, qPrintable(tail(installed)));
            QVERIFY2(expression.match(lastLine(installed.err)).hasMatch(), qPrintable(tail(installed)));
        }
        QVERIFY2(checked.exitCode == 1, qPrintable(tail(checked)));
        QVERIFY2(expression.match(lastLine(checked.err)).hasMatch(), qPrintable(tail(checked)));
    }

    // --add-repository is kept for good after any command, its password
    // sealed.
    void addedRepositoryKept_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("search") << QStringList { "search", "org" };
        QTest::newRow("check-updates") << QStringList { "check-updates" };
    }

    void addedRepositoryKept()
    {
        QFETCH(QStringList, command);
        const QString name = QString("added-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^a-z-]"), "-");
        const QString tool = makeTool(name, QByteArray());
        QVERIFY(!tool.isEmpty());
        QUrl url = m_nginx->url("/auth/flows");
        url.setUserName("user");
        url.setPassword("secret");
        const ProcessResult result = runTool(tool, command + QStringList { "--add-repository", url.toString() });
        QVERIFY2(result.exitCode == 0, qPrintable(tail(result)));
        const QByteArray stored = readFile(QFileInfo(tool).path() + "/network.xml");
        QVERIFY2(stored.contains(m_nginx->url("/auth/flows").toString().toUtf8()), stored.constData());
        QVERIFY2(!stored.contains("secret"), stored.constData());
        // The next run reads it back: no repository option is needed.
        const ProcessResult again = runTool(tool, { "check-updates" });
        QVERIFY2(again.exitCode == 0, qPrintable(tail(again)));
        QCOMPARE(listed(again.out, "updates", "update", "id"), QStringList { "org.flows.app 1.0" });
    }

    // A signal while the metadata is being downloaded cancels the run (3).
    void signalDuringMetadata()
    {
        // Connections are accepted by the kernel and never answered.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString folder = m_dir.filePath("signal");
        QVERIFY(QDir().mkpath(folder));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", folder);
        environment.insert("XDG_RUNTIME_DIR", folder);
        process.setProcessEnvironment(environment);
        process.start(m_installer, { "install", "org.flows.app", "--st",
                                     QString("http://127.0.0.1:%1/repo").arg(silent.serverPort()),
                                     "--root", folder + "/target", "--cache-path", folder + "/cache",
                                     "--accept-licenses", "--confirm-command" });
        QVERIFY(process.waitForStarted(10000));
        QByteArray err;
        QElapsedTimer timer;
        timer.start();
        while (!err.contains("Retrieving information from remote repositories") && timer.elapsed() < 60000
               && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            err += process.readAllStandardError();
        }
        QVERIFY2(err.contains("Retrieving information from remote repositories"),
                 qPrintable(QString::number(process.exitCode()) + "\n" + err + process.readAllStandardOutput()));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(60000));
        err += process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 3,
                 qPrintable(QString::number(process.exitCode()) + "\n" + err));
    }
};

QTEST_GUILESS_MAIN(tst_NetworkRuns)
#include "tst_networkruns.moc"
