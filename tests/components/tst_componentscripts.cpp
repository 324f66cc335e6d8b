// Component scripts, forms and licences of a component, driven through a
// headless core's component script engine.

#include <components/component.h>
#include <components/scriptengine.h>
#include <core/packagemanagercore.h>
#include <foundation/errors.h>
#include <foundation/settings.h>
#include <operations/init.h>
#include <operations/updateoperation.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

using Ostra::Component;
using Ostra::PackageManagerCore;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList operationNames(Component &component)
{
    QStringList names;
    const Ostra::OperationList operations = component.operations();
    for (const Ostra::Operation *operation : operations)
        names.append(operation->name() + QLatin1Char(' ') + operation->arguments().join(QLatin1Char(' ')));
    return names;
}

} // namespace

class tst_ComponentScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Ostra::initFramework());
        QVERIFY(m_dir.isValid());
    }

    void loadErrors_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no file
        QTest::addColumn<QString>("error");
        QTest::newRow("missing file") << QByteArray() << QStringLiteral("Cannot open script file at ");
        QTest::newRow("syntax error") << QByteArray("function Component() {\n  var = 1;\n}\n")
                                      << QStringLiteral("on line number: 2");
        QTest::newRow("missing constructor") << QByteArray("function Other() {}\n")
                                             << QStringLiteral("Missing Component constructor. "
                                                               "Please check your script.");
        QTest::newRow("constructor throws") << QByteArray("function Component() { throw 'no way'; }\n")
                                            << QStringLiteral("no way");
    }

    void loadErrors()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                                            + QLatin1String(".qs"));
        if (!script.isEmpty())
            QVERIFY(writeFile(path, script));
        for (const bool allowUnstable : { false, true }) {
            PackageManagerCore core;
            core.installerSettings().setAllowUnstableComponents(allowUnstable);
            auto *componentInCore = new Component(&core);
            Component &component = *componentInCore;
            component.setValue(QStringLiteral("Name"), QStringLiteral("A"));
            core.appendRootComponent(componentInCore);
            QSignalSpy loaded(&component, &Component::loaded);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(error)));
            QString message;
            try {
                component.loadComponentScriptFile(path);
            } catch (const Ostra::Error &e) {
                message = e.message();
            }
            if (allowUnstable) {
                QVERIFY2(message.isEmpty(), qPrintable(message));
                QCOMPARE(loaded.size(), 1);
            } else {
                QVERIFY2(message.contains(error), qPrintable(message));
                QVERIFY2(message.contains(path), qPrintable(message));
                QCOMPARE(loaded.size(), 0);
            }
            QVERIFY(component.isUnstable());
            // A broken post-load script always stops the loading.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(error)));
            QVERIFY_THROWS_EXCEPTION(Ostra::Error, component.loadComponentScriptFile(path, true));
        }
    }

    void nameIsAStringLiteral()
    {
        const QString path = m_dir.filePath(QStringLiteral("name.qs"));
        QVERIFY(writeFile(path, "function Component() { installer.setValue('seen', component.name); }\n"));
        PackageManagerCore core;
        auto *component = new Component(&core);
        const QString name = QStringLiteral("a'); installer.setValue('hacked', 'yes'); ('\\\"\n\u2028z");
        component->setValue(QStringLiteral("Name"), name);
        core.appendRootComponent(component);
        component->loadComponentScriptFile(path);
        QVERIFY(!core.containsValue(QStringLiteral("hacked")));
        QCOMPARE(core.value(QStringLiteral("seen")), name);
        QCOMPARE(Component::scriptInjection(name).count(QLatin1Char('\n')), 0);
    }

    void callbacks()
    {
        const QString install = m_dir.filePath(QStringLiteral("install.qs"));
        const QString postLoad = m_dir.filePath(QStringLiteral("postload.qs"));
        QVERIFY(writeFile(install,
                          "function Component() { installer.setValue('constructed', component.name); }\n"
                          "Component.prototype.isDefault = function() { return true; };\n"
                          "Component.prototype.beginInstallation = function() {\n"
                          "  installer.setValue('begun', 'yes'); };\n"
                          "Component.prototype.validate = function() { return false; };\n"
                          "Component.prototype.createOperations = function() {\n"
                          "  component.createOperations();\n"
                          "  component.addOperation('Mkdir', '@TargetDir@/install');\n"
                          "  component.addOperation('Copy', ['from', 'to']);\n"
                          "  installer.setValue('short', String(component.addOperation('Mkdir')));\n"
                          "};\n"));
        QVERIFY(writeFile(postLoad,
                          "function Component() {}\n"
                          "Component.prototype.createOperations = function() {\n"
                          "  component.addElevatedOperation('Mkdir', ['@TargetDir@/post']); };\n"));

        for (const bool withPostLoad : { false, true }) {
            PackageManagerCore core;
            core.setValue(QStringLiteral("TargetDir"), QStringLiteral("/target"));
            auto *component = new Component(&core);
            component->setValue(QStringLiteral("Name"), QStringLiteral("A"));
            component->setValue(QStringLiteral("Default"), QStringLiteral("script"));
            component->metadataOperations.append(
                qMakePair(QStringLiteral("Mkdir"), QVariant(QStringList { QStringLiteral("@TargetDir@/meta") })));
            core.appendRootComponent(component);

            component->loadComponentScriptFile(install);
            QCOMPARE(core.value(QStringLiteral("constructed")), QStringLiteral("A"));
            if (withPostLoad)
                component->loadComponentScriptFile(postLoad, true);
            QVERIFY(component->isDefault());
            component->beginInstallation();
            QCOMPARE(core.value(QStringLiteral("begun")), QStringLiteral("yes"));
            QVERIFY(component->callValidatorCallback());
            component->setValidatorCallbackName(QStringLiteral("validate"));
            QVERIFY(!component->callValidatorCallback());
            component->setValidatorCallbackName(QStringLiteral("noSuchFunction"));
            QVERIFY(!component->callValidatorCallback());

            const QStringList expected = withPostLoad
                ? QStringList { QStringLiteral("Mkdir /target/post"), QStringLiteral("MinimumProgress ") }
                : QStringList { QStringLiteral("Mkdir /target/meta"), QStringLiteral("Mkdir /target/install"),
                                QStringLiteral("Copy from to"), QStringLiteral("MinimumProgress ") };
            QCOMPARE(operationNames(*component), expected);
            if (withPostLoad)
                QCOMPARE(component->operations().constFirst()->value(QStringLiteral("admin")).toBool(), true);
            else
                QCOMPARE(core.value(QStringLiteral("short")), QStringLiteral("false"));
        }
    }

    // Every component object a script reaches takes operations: the one of
    // another component's script, and those the control script gets from
    // the core, in the variadic, the list and the mixed form.
    void operationsOnReachedComponents()
    {
        const QString install = m_dir.filePath(QStringLiteral("other.qs"));
        QVERIFY(writeFile(install,
                          "function Component() {}\n"
                          "Component.prototype.createOperations = function() {\n"
                          "  var b = installer.componentByName('B');\n"
                          "  installer.setValue('fromA', String(b.addOperation('Mkdir', '@TargetDir@/a')));\n"
                          "  b.addElevatedOperation('Copy', ['x', 'y']);\n"
                          "  installer.setValue('shortA', String(b.addOperation('Mkdir')));\n"
                          "};\n"));

        PackageManagerCore core;
        core.setValue(QStringLiteral("TargetDir"), QStringLiteral("/target"));
        auto *a = new Component(&core);
        a->setValue(QStringLiteral("Name"), QStringLiteral("A"));
        a->setAutoCreateOperations(false);
        core.appendRootComponent(a);
        auto *b = new Component(&core);
        b->setValue(QStringLiteral("Name"), QStringLiteral("B"));
        b->setAutoCreateOperations(false);
        core.appendRootComponent(b);

        a->loadComponentScriptFile(install);
        a->callScriptMethod(QStringLiteral("createOperations"));
        QCOMPARE(core.value(QStringLiteral("fromA")), QStringLiteral("true"));
        QCOMPARE(core.value(QStringLiteral("shortA")), QStringLiteral("false"));

        Ostra::ScriptEngine *control = core.controlScriptEngine();
        const QJSValue result = control->evaluate(QStringLiteral(
            "var first = installer.componentByName('B').addOperation('Execute', 'tool', ['-a', '-b'], 'end');\n"
            "installer.componentByName('B');\n"
            "var all = installer.components();\n"
            "var second = false;\n"
            "for (var i = 0; i < all.length; ++i)\n"
            "  if (all[i].name == 'B') second = all[i].addElevatedOperation('Mkdir', '@TargetDir@/ctl');\n"
            "[first, second, typeof installer.componentByName('A').addOperation].join(' ');"));
        QVERIFY2(!control->lastEvaluationThrew(), qPrintable(result.toString()));
        QCOMPARE(result.toString(), QStringLiteral("true true function"));

        QCOMPARE(operationNames(*b), (QStringList { QStringLiteral("Mkdir /target/a"), QStringLiteral("Copy x y"),
                                                    QStringLiteral("Execute tool -a -b end"),
                                                    QStringLiteral("Mkdir /target/ctl") }));
        const Ostra::OperationList operations = b->operations();
        QCOMPARE(operations.at(1)->value(QStringLiteral("admin")).toBool(), true);
        QCOMPARE(operations.at(3)->value(QStringLiteral("admin")).toBool(), true);
        QCOMPARE(operations.at(0)->value(QStringLiteral("admin")).toBool(), false);
        QVERIFY(operationNames(*a).isEmpty());
    }

    // The repository calls of "installer" reach the settings from a script.
    void repositoriesFromScripts()
    {
        PackageManagerCore core;
        Ostra::ScriptEngine *control = core.controlScriptEngine();
        const QJSValue result = control->evaluate(QStringLiteral(
            "installer.addUserRepositories(['http://127.0.0.1:1/user']);\n"
            "installer.setTemporaryRepositories(['http://127.0.0.1:1/temp'], true);\n"
            "'done';"));
        QVERIFY2(!control->lastEvaluationThrew(), qPrintable(result.toString()));
        QStringList user;
        for (const Ostra::Repository &repository : core.installerSettings().userRepositories())
            user.append(repository.url().toString());
        QCOMPARE(user, QStringList { QStringLiteral("http://127.0.0.1:1/user") });
        QStringList temporary;
        for (const Ostra::Repository &repository : core.installerSettings().temporaryRepositories())
            temporary.append(repository.url().toString());
        QCOMPARE(temporary, QStringList { QStringLiteral("http://127.0.0.1:1/temp") });
        QVERIFY(core.installerSettings().temporaryRepositoriesReplaceDefaults());
    }

    void noScript()
    {
        PackageManagerCore core;
        Component component(&core);
        component.setValue(QStringLiteral("Name"), QStringLiteral("A"));
        QSignalSpy loaded(&component, &Component::loaded);
        component.loadComponentScript();
        QCOMPARE(loaded.size(), 0);
        QVERIFY(component.callScriptMethod(QStringLiteral("createOperations")).isUndefined());
    }

    void forms()
    {
        const QString folder = m_dir.filePath(QStringLiteral("forms"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QLatin1String("/page.ui"),
                          "<ui version=\"4.0\"><class>MyPage</class>"
                          "<widget class=\"QWidget\" name=\"MyPage\">"
                          "<widget class=\"QLineEdit\" name=\"pathEdit\"/></widget></ui>"));
        QVERIFY(writeFile(folder + QLatin1String("/broken.ui"), "<ui version=\"4.0\"><widget"));
        QVERIFY(writeFile(folder + QLatin1String("/pick.qs"),
                          "function Component() {}\n"
                          "Component.prototype.pageName = function() {\n"
                          "  return component.userInterface('MyPage').pathEdit.objectName; };\n"));
        PackageManagerCore core;
        auto *component = new Component(&core);
        component->setValue(QStringLiteral("Name"), QStringLiteral("A"));
        core.appendRootComponent(component);
        component->loadUserInterfaces(folder, { QStringLiteral("page.ui") });
        QCOMPARE(component->userInterfaces(), QStringList { QStringLiteral("MyPage") });
        QVERIFY(component->userInterface(QStringLiteral("MyPage")));
        QVERIFY(!component->userInterface(QStringLiteral("Other")));
        component->loadComponentScriptFile(folder + QLatin1String("/pick.qs"));
        QCOMPARE(component->callScriptMethod(QStringLiteral("pageName")).toString(), QStringLiteral("pathEdit"));

        QSignalSpy inserted(&core, &PackageManagerCore::wizardPageInsertionRequested);
        QVERIFY(core.addWizardPage(component, QStringLiteral("MyPage"), PackageManagerCore::TargetDirectory));
        QVERIFY(!core.addWizardPage(component, QStringLiteral("Other"), PackageManagerCore::TargetDirectory));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(0).value<QWidget *>(), component->userInterface(QStringLiteral("MyPage")));

        try {
            component->loadUserInterfaces(folder, { QStringLiteral("broken.ui") });
            QFAIL("no exception");
        } catch (const Ostra::Error &error) {
            QVERIFY2(error.message().startsWith(QLatin1String("Cannot load the requested UI file \"broken.ui\"")),
                     qPrintable(error.message()));
        }
        QCOMPARE(component->userInterfaces(), QStringList { QStringLiteral("MyPage") });
    }

    void translations_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("configured");
        QTest::addColumn<QString>("greeting");
        const QLocale germany(QLocale::German, QLocale::Germany);
        const QLocale france(QLocale::French, QLocale::France);
        QTest::newRow("German user") << germany << QStringList() << QStringLiteral("Hallo");
        QTest::newRow("French user") << france << QStringList() << QStringLiteral("Bonjour");
        QTest::newRow("English user") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringList()
                                      << QStringLiteral("Hello");
        // Translations named in the configuration win over the user's language.
        QTest::newRow("configured French") << germany << QStringList { QStringLiteral("okt_FR.qm") }
                                           << QStringLiteral("Bonjour");
        QTest::newRow("configured other") << germany << QStringList { QStringLiteral("okt_it.qm") }
                                          << QStringLiteral("Hello");
    }

    void translations()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, configured);
        QFETCH(QString, greeting);
        const QString folder = QStringLiteral(OKT_COMPONENT_QM_DIR) + QLatin1Char('/');
        QVERIFY2(QFileInfo::exists(folder + QLatin1String("de.qm")), qPrintable(folder));
        const QLocale before;
        QLocale::setDefault(locale);
        PackageManagerCore core;
        core.installerSettings().setTranslations(configured);
        {
            Component component(&core);
            component.loadTranslations(folder, { QStringLiteral("*.qm") });
            QLocale::setDefault(before);
            QCOMPARE(QCoreApplication::translate("ComponentTranslation", "Hello"), greeting);
        }
        // The translators go with their component.
        QCOMPARE(QCoreApplication::translate("ComponentTranslation", "Hello"), QStringLiteral("Hello"));
    }

    void licenses_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("content");
        const QLocale germany(QLocale::German, QLocale::Germany);
        const QString plain = QStringLiteral("license.txt");
        const QString de = QStringLiteral("license_de.txt");
        const QString deDE = QStringLiteral("license_de-DE.txt");
        const QString deCH = QStringLiteral("license_de-CH.txt");
        QTest::newRow("language file") << germany << QStringList { plain, de } << de;
        QTest::newRow("plain file") << germany << QStringList { plain } << plain;
        // The user's region comes before the bare language.
        QTest::newRow("region file") << germany << QStringList { plain, de, deDE } << deDE;
        QTest::newRow("other region") << germany << QStringList { plain, de, deCH } << de;
        QTest::newRow("English user") << QLocale(QLocale::English, QLocale::UnitedStates)
                                      << QStringList { plain, de, deDE } << plain;
    }

    void licenses()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, files);
        QFETCH(QString, content);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &file : files)
            QVERIFY(writeFile(dir.filePath(file), file.toUtf8()));
        const QLocale before;
        QLocale::setDefault(locale);
        PackageManagerCore core;
        Component component(&core);
        QVariantMap entry { { QStringLiteral("file"), QStringLiteral("license.txt") } };
        component.loadLicenses(dir.path() + QLatin1Char('/'), { { QStringLiteral("Terms"), entry } });
        QLocale::setDefault(before);
        QCOMPARE(component.licenses().value(QStringLiteral("Terms")).value(QStringLiteral("content")).toString(),
                 content);

        entry.insert(QStringLiteral("file"), QStringLiteral("missing.txt"));
        try {
            component.loadLicenses(dir.path() + QLatin1Char('/'), { { QStringLiteral("Gone"), entry } });
            QFAIL("no exception");
        } catch (const Ostra::Error &error) {
            QVERIFY2(error.message().startsWith(QLatin1String("Cannot open the requested license file \"")),
                     qPrintable(error.message()));
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_ComponentScripts)

#include "tst_componentscripts.moc"
