// The settings dialog as a real widget on a core with configured network
// settings: its tabs and initial states, the repository tree with its masked
// passwords and addresses, the buttons, the Settings that OK hands out, and the
// repository test against nginx on 127.0.0.1.
#include "../repositories/testservers.h"

#include <core/packagemanagercore.h>
#include <foundation/settings.h>
#include <gui/passworddelegate.h>
#include <gui/repositoryitem.h>
#include <gui/serverauthenticationdialog.h>
#include <gui/settingsdialog.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

using namespace Ostra;

Q_DECLARE_METATYPE(Ostra::Settings)

namespace {

const QChar circle(0x25CF);

Repository repository(const QString &url, bool isDefault, const QString &user = QString(),
                      const QString &password = QString())
{
    Repository repository(QUrl(url), isDefault);
    repository.setUsername(user);
    repository.setPassword(password);
    return repository;
}

template<typename T>
T *child(QWidget &parent, const char *name)
{
    T *widget = parent.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("missing child %s", name);
    return widget;
}

QPushButton *button(QWidget &dialog, const char *name)
{
    return child<QPushButton>(dialog, name);
}

RepositoryItem *group(QWidget &dialog, int index)
{
    return static_cast<RepositoryItem *>(child<QTreeWidget>(dialog, "m_repositoriesView")->topLevelItem(index));
}

RepositoryItem *repositoryItem(QWidget &dialog, int groupIndex, int row)
{
    return static_cast<RepositoryItem *>(group(dialog, groupIndex)->child(row));
}

// Shows the dialog on its Repositories tab, where editors can open.
bool showRepositories(QWidget &dialog)
{
    dialog.show();
    child<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(1);
    return QTest::qWaitForWindowExposed(&dialog);
}

void clickOk(QWidget &dialog)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// What a message box of the dialog showed, and the button that answered it.
struct BoxSeen
{
    QString text;
    QString informativeText;
    QString detailedText;
    QMessageBox::StandardButtons buttons;
    bool formEnabled = true;
};

// Answers the message boxes of the dialog with one button and the server
// authentication dialog with the given credentials, while it lives.
class Answerer : public QObject
{
public:
    Answerer(QWidget *dialog, QMessageBox::StandardButton answer, const QString &user = QString(),
             const QString &password = QString())
        : m_dialog(dialog), m_answer(answer), m_user(user), m_password(password)
    {
        connect(&m_timer, &QTimer::timeout, this, &Answerer::poll);
        m_timer.start(20);
    }

    QList<BoxSeen> boxes;
    int credentialDialogs = 0;

private:
    void poll()
    {
        if (auto *login = qobject_cast<ServerAuthenticationDialog *>(QApplication::activeModalWidget())) {
            ++credentialDialogs;
            login->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(m_user);
            login->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(m_password);
            login->accept();
            return;
        }
        const QList<QMessageBox *> shown = m_dialog->findChildren<QMessageBox *>();
        for (QMessageBox *box : shown) {
            if (!box->isVisible())
                continue;
            BoxSeen seen;
            seen.text = box->text();
            seen.informativeText = box->informativeText();
            seen.detailedText = box->detailedText();
            seen.buttons = box->standardButtons();
            seen.formEnabled = m_dialog->findChild<QTabWidget *>()->isEnabled()
                || m_dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->isEnabled();
            boxes.append(seen);
            QAbstractButton *answer = box->button(m_answer);
            if (!answer)
                answer = box->button(QMessageBox::Close);
            answer->click();
        }
    }

    QWidget *m_dialog;
    QMessageBox::StandardButton m_answer;
    QString m_user;
    QString m_password;
    QTimer m_timer;
};

} // namespace

class tst_SettingsDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PackageManagerCore> m_core;

    Settings &settings() { return m_core->installerSettings(); }

    // A configuration with values beyond the network ones, and three
    // repositories of each kind.
    void configure()
    {
        const QString path = m_dir->filePath(QStringLiteral("config.xml"));
        QVERIFY(TestServers::writeFile(path, "<?xml version=\"1.0\"?>\n<Installer>\n<Name>Example</Name>\n"
                                             "<Version>1.0</Version>\n<Title>Example Title</Title>\n"
                                             "<TargetDir>/opt/example</TargetDir>\n</Installer>\n"));
        settings() = Settings::loadFromFile(path);
        settings().setDefaultRepositories({ repository(QStringLiteral("http://default.test/repo"), true) });
        settings().setUserRepositories({ repository(QStringLiteral("http://user.test/one"), false,
                                                    QStringLiteral("alice"), QStringLiteral("pw12")),
                                         repository(QStringLiteral("http://user.test/two"), false) });
        settings().setTemporaryRepositories({ repository(QStringLiteral("http://temp.test/repo"), false) }, false);
        settings().setLocalCachePath(m_dir->filePath(QStringLiteral("cache")));
    }

    void setProxiesWithCredentials()
    {
        settings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("http.test"), 3128,
                                              QStringLiteral("proxyuser"), QStringLiteral("proxypass")));
        settings().setFtpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("ftp.test"), 2121,
                                             QStringLiteral("ftpuser"), QStringLiteral("ftppass")));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_core = std::make_unique<PackageManagerCore>();
        configure();
    }

    void cleanup()
    {
        m_core.reset();
        m_dir.reset();
    }

    void form()
    {
        SettingsDialog dialog(m_core.get());
        QCOMPARE(dialog.objectName(), QStringLiteral("SettingsDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dialog.size(), QSize(543, 443));
        auto *tabs = child<QTabWidget>(dialog, "tabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Network"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Repositories"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Local cache"));
        QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("m_network"));
        QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("m_repositories"));
        QCOMPARE(tabs->widget(2)->objectName(), QStringLiteral("m_localCache"));

        const std::pair<const char *, const char *> texts[] = {
            { "m_noProxySettings", "No proxy" },
            { "m_systemProxySettings", "System proxy settings" },
            { "m_manualProxySettings", "Manual proxy configuration" },
            { "m_httpProxyLabel", "HTTP proxy:" },
            { "m_ftpProxyLabel", "FTP proxy:" },
            { "m_httpAuthLabel", "Add Username and Password for authentication if needed." },
            { "m_useTmpRepositories", "Use temporary repositories only" },
            { "m_addRepository", "Add" },
            { "m_removeRepository", "Remove" },
            { "m_testRepository", "Test" },
            { "m_selectAll", "Select All" },
            { "m_deselectAll", "Deselect All" },
            { "m_showPasswords", "Show Passwords" },
            { "m_cachePathLabel", "Path for cache:" },
            { "m_clearCacheProgressLabel", "Clearing cache..." },
            { "m_clearPushButton", "Clear cache" },
        };
        for (const auto &[name, text] : texts) {
            QObject *widget = dialog.findChild<QObject *>(QString::fromLatin1(name));
            QVERIFY2(widget, name);
            QCOMPARE(widget->property("text").toString(), QString::fromLatin1(text));
        }
        QCOMPARE(button(dialog, "m_clearPushButton")->toolTip(),
                 QStringLiteral("Deletes the contents of the cache directory"));
        QVERIFY(child<QLabel>(dialog, "m_cacheDescriptionLabel")->wordWrap());
        QVERIFY(child<QLabel>(dialog, "m_cacheDescriptionLabel")->text().startsWith(
            QLatin1String("The meta information from remote repositories is cached to disk")));
        QCOMPARE(child<QSpinBox>(dialog, "m_httpProxyPort")->maximum(), 65535);
        QCOMPARE(child<QSpinBox>(dialog, "m_ftpProxyPort")->minimum(), 0);
        auto *bar = child<QProgressBar>(dialog, "m_clearCacheProgressBar");
        QCOMPARE(bar->maximum(), 0);
        QVERIFY(bar->isHidden());
        QVERIFY(child<QLabel>(dialog, "m_clearCacheProgressLabel")->isHidden());
        dialog.showClearCacheProgress(true);
        QVERIFY(!bar->isHidden());
        QVERIFY(!child<QLabel>(dialog, "m_clearCacheProgressLabel")->isHidden());
        QCOMPARE(child<QLineEdit>(dialog, "m_cachePathLineEdit")->text(), m_dir->filePath(QStringLiteral("cache")));

        // The tree: three groups spanning all columns, filled from the settings.
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        QCOMPARE(view->columnCount(), 5);
        QCOMPARE(view->headerItem()->text(1), QStringLiteral("Use"));
        QCOMPARE(view->headerItem()->text(2), QStringLiteral("Username"));
        QCOMPARE(view->headerItem()->text(3), QStringLiteral("Password"));
        QCOMPARE(view->headerItem()->text(4), QStringLiteral("Repository"));
        QCOMPARE(view->topLevelItemCount(), 3);
        const QStringList titles { QStringLiteral("Default repositories"), QStringLiteral("Temporary repositories"),
                                   QStringLiteral("User defined repositories") };
        const QList<int> counts { 1, 1, 2 };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(group(dialog, i)->text(0), titles.at(i));
            QCOMPARE(group(dialog, i)->type(), 1000);
            QVERIFY(group(dialog, i)->isFirstColumnSpanned());
            QVERIFY(group(dialog, i)->isExpanded());
            QCOMPARE(group(dialog, i)->childCount(), counts.at(i));
            QVERIFY(group(dialog, i)->data(0, Qt::UserRole).toBool());
        }
        QVERIFY(!(repositoryItem(dialog, 0, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(repositoryItem(dialog, 2, 0)->flags() & Qt::ItemIsEditable);
        QCOMPARE(repositoryItem(dialog, 0, 0)->data(4, Qt::DisplayRole).toString(),
                 QStringLiteral("http://default.test/repo"));
        QCOMPARE(repositoryItem(dialog, 0, 0)->data(0, Qt::DisplayRole).toString(), QStringLiteral(" "));
        QCOMPARE(repositoryItem(dialog, 0, 0)->data(1, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(repositoryItem(dialog, 0, 0)->data(1, Qt::ToolTipRole).toString(),
                 QStringLiteral("Check this to use repository during fetch."));
        QCOMPARE(repositoryItem(dialog, 0, 0)->data(4, Qt::ToolTipRole).toString(),
                 QStringLiteral("The server's URL that contains a valid repository."));
        QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(view->header()->sectionResizeMode(1), QHeaderView::Fixed);
    }

    void hiddenRepositoriesPage()
    {
        const QString path = m_dir->filePath(QStringLiteral("hidden.xml"));
        QVERIFY(TestServers::writeFile(path, "<?xml version=\"1.0\"?>\n<Installer>\n<Name>Example</Name>\n"
                                             "<Version>1.0</Version>\n"
                                             "<RepositorySettingsPageVisible>false</RepositorySettingsPageVisible>\n"
                                             "</Installer>\n"));
        settings() = Settings::loadFromFile(path);
        QVERIFY(!settings().repositorySettingsPageVisible());
        SettingsDialog dialog(m_core.get());
        auto *tabs = child<QTabWidget>(dialog, "tabWidget");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Network"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Local cache"));
        auto *page = child<QWidget>(dialog, "m_repositories");
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), &dialog);
        QVERIFY(page->isHidden());
    }

    void proxyFields_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("checked");
        QTest::newRow("no proxy") << 0 << QStringLiteral("m_noProxySettings");
        QTest::newRow("system proxy") << 1 << QStringLiteral("m_systemProxySettings");
        QTest::newRow("manual proxy") << 2 << QStringLiteral("m_manualProxySettings");
    }

    void proxyFields()
    {
        QFETCH(int, type);
        QFETCH(QString, checked);
        settings().setProxyType(Settings::ProxyType(type));
        settings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("http.test"), 3128));
        settings().setFtpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("ftp.test"), 2121));
        SettingsDialog dialog(m_core.get());
        QVERIFY(dialog.findChild<QRadioButton *>(checked)->isChecked());
        QCOMPARE(child<QLineEdit>(dialog, "m_httpProxy")->text(), QStringLiteral("http.test"));
        QCOMPARE(child<QSpinBox>(dialog, "m_httpProxyPort")->value(), 3128);
        QCOMPARE(child<QLineEdit>(dialog, "m_ftpProxy")->text(), QStringLiteral("ftp.test"));
        QCOMPARE(child<QSpinBox>(dialog, "m_ftpProxyPort")->value(), 2121);

        const char *fields[] = { "m_httpProxyLabel", "m_httpProxy", "m_httpProxyPortLabel", "m_httpProxyPort",
                                 "m_httpAuthWidget", "m_ftpProxyLabel", "m_ftpProxy", "m_ftpProxyPortLabel",
                                 "m_ftpProxyPort", "m_ftpAuthWidget" };
        for (const char *name : fields)
            QCOMPARE(child<QWidget>(dialog, name)->isEnabled(), type == 2);
        // The fields follow the manual choice both ways.
        child<QRadioButton>(dialog, type == 2 ? "m_noProxySettings" : "m_manualProxySettings")->setChecked(true);
        for (const char *name : fields)
            QCOMPARE(child<QWidget>(dialog, name)->isEnabled(), type != 2);
    }

    void temporaryRepositoriesOnly_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("replace") << true;
        QTest::newRow("keep defaults") << false;
    }

    void temporaryRepositoriesOnly()
    {
        QFETCH(bool, replace);
        settings().setTemporaryRepositories(settings().temporaryRepositories(), replace);
        SettingsDialog dialog(m_core.get());
        auto *box = child<QCheckBox>(dialog, "m_useTmpRepositories");
        QCOMPARE(box->isChecked(), replace);
        QCOMPARE(box->isEnabled(), replace);
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        QCOMPARE(view->currentItem(), group(dialog, replace ? 1 : 0));
        QCOMPARE(group(dialog, 0)->isDisabled(), replace);
        QCOMPARE(group(dialog, 2)->isDisabled(), replace);
        QCOMPARE(repositoryItem(dialog, 2, 0)->isDisabled(), replace);
        QVERIFY(!group(dialog, 1)->isDisabled());

        // Removing the last temporary repository drops the choice.
        view->setCurrentItem(repositoryItem(dialog, 1, 0));
        button(dialog, "m_removeRepository")->click();
        QCOMPARE(group(dialog, 1)->childCount(), 0);
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());
        QVERIFY(!group(dialog, 0)->isDisabled());
        QVERIFY(!group(dialog, 2)->isDisabled());

        // Adding one to the temporary group offers it again.
        view->setCurrentItem(group(dialog, 1));
        button(dialog, "m_addRepository")->click();
        QCOMPARE(group(dialog, 1)->childCount(), 1);
        QVERIFY(box->isEnabled());
        box->click();
        QVERIFY(group(dialog, 0)->isDisabled());
        QVERIFY(group(dialog, 2)->isDisabled());
        box->click();
        QVERIFY(!group(dialog, 0)->isDisabled());
    }

    void buttonStates_data()
    {
        QTest::addColumn<int>("groupIndex");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("test");
        QTest::newRow("default group") << 0 << -1 << false << false << false;
        QTest::newRow("default repository") << 0 << 0 << false << false << true;
        QTest::newRow("temporary group") << 1 << -1 << true << false << false;
        QTest::newRow("temporary repository") << 1 << 0 << true << true << true;
        QTest::newRow("user-defined group") << 2 << -1 << true << false << false;
        QTest::newRow("user repository") << 2 << 1 << true << true << true;
    }

    void buttonStates()
    {
        QFETCH(int, groupIndex);
        QFETCH(int, row);
        QFETCH(bool, add);
        QFETCH(bool, remove);
        QFETCH(bool, test);
        SettingsDialog dialog(m_core.get());
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        // Start from the opposite item so that the change is signalled.
        view->setCurrentItem(groupIndex == 2 && row == 1 ? group(dialog, 0) : repositoryItem(dialog, 2, 1));
        QTreeWidgetItem *target = row < 0 ? group(dialog, groupIndex) : repositoryItem(dialog, groupIndex, row);
        view->setCurrentItem(target);
        QCOMPARE(button(dialog, "m_addRepository")->isEnabled(), add);
        QCOMPARE(button(dialog, "m_removeRepository")->isEnabled(), remove);
        QCOMPARE(button(dialog, "m_testRepository")->isEnabled(), test);
    }

    void addAndRemove()
    {
        SettingsDialog dialog(m_core.get());
        QVERIFY(showRepositories(dialog));
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        RepositoryItem *users = group(dialog, 2);
        RepositoryItem *second = repositoryItem(dialog, 2, 1);

        // In front of the selected repository, with the address editor open.
        view->setCurrentItem(second);
        button(dialog, "m_addRepository")->click();
        QCOMPARE(users->childCount(), 3);
        QCOMPARE(users->child(2), second);
        auto *added = static_cast<RepositoryItem *>(users->child(1));
        QCOMPARE(view->currentItem(), added);
        QVERIFY(added->repository().isEnabled());
        QVERIFY(added->repository().url().isEmpty());
        QVERIFY(!added->repository().isDefault());
        auto *editor = view->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(editor, QStringLiteral("http://new.test/repo"));
        // The view commits the editor's text on the next pass of the event loop.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(added->repository().url(), QUrl(QStringLiteral("http://new.test/repo")));
        QCOMPARE(added->data(4, Qt::DisplayRole).toString(), QStringLiteral("http://new.test/repo"));

        // First in the group when the group itself is selected.
        view->setCurrentItem(users);
        button(dialog, "m_addRepository")->click();
        QCOMPARE(users->childCount(), 4);
        QCOMPARE(view->currentItem(), users->child(0));

        // Groups stay, even when asked directly.
        view->setCurrentItem(users);
        QMetaObject::invokeMethod(&dialog, "removeRepository");
        QCOMPARE(view->topLevelItemCount(), 3);
        view->setCurrentItem(added);
        button(dialog, "m_removeRepository")->click();
        QCOMPARE(users->childCount(), 3);
    }

    void selectAndDeselectAll()
    {
        settings().setTemporaryRepositories(settings().temporaryRepositories(), true);
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        button(dialog, "m_deselectAll")->click();
        for (int g = 0; g < 3; ++g) {
            for (int row = 0; row < group(dialog, g)->childCount(); ++row) {
                QVERIFY(!repositoryItem(dialog, g, row)->repository().isEnabled());
                QCOMPARE(repositoryItem(dialog, g, row)->data(1, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            }
        }
        clickOk(dialog);
        QCOMPARE(emitted.size(), 1);
        const Settings result = emitted.first().first().value<Settings>();
        for (const Repository &r : result.defaultRepositories() + result.userRepositories()
                 + result.temporaryRepositories()) {
            QVERIFY(!r.isEnabled());
        }
        QCOMPARE(result.userRepositories().size(), 2);

        button(dialog, "m_selectAll")->click();
        QVERIFY(repositoryItem(dialog, 0, 0)->repository().isEnabled());
        QVERIFY(repositoryItem(dialog, 2, 1)->repository().isEnabled());
    }

    void maskedPasswords()
    {
        SettingsDialog dialog(m_core.get());
        QVERIFY(showRepositories(dialog));
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        auto *delegate = qobject_cast<PasswordDelegate *>(view->itemDelegateForColumn(3));
        QVERIFY(delegate);
        QVERIFY(qobject_cast<PasswordDelegate *>(view->itemDelegateForColumn(0)));
        QVERIFY(qobject_cast<PasswordDelegate *>(view->itemDelegateForColumn(1)));

        RepositoryItem *alice = nullptr;
        for (int row = 0; row < 2; ++row) {
            if (repositoryItem(dialog, 2, row)->repository().username() == QLatin1String("alice"))
                alice = repositoryItem(dialog, 2, row);
        }
        QVERIFY(alice);
        const QVariant password = alice->data(3, Qt::DisplayRole);
        QCOMPARE(password.toString(), QStringLiteral("pw12"));
        QCOMPARE(delegate->displayText(password, QLocale()), QString(4, circle));
        QCOMPARE(delegate->displayText(QString(), QLocale()), QString());

        // The editor of a hidden password masks it as well.
        view->setCurrentItem(alice);
        view->editItem(alice, 3);
        auto *editor = view->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->text(), QStringLiteral("pw12"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!view->viewport()->findChild<QLineEdit *>());

        auto *show = button(dialog, "m_showPasswords");
        show->click();
        QCOMPARE(show->text(), QStringLiteral("Hide Passwords"));
        QCOMPARE(delegate->displayText(password, QLocale()), QStringLiteral("pw12"));
        view->editItem(alice, 3);
        QTRY_VERIFY(view->viewport()->findChild<QLineEdit *>());
        QCOMPARE(view->viewport()->findChild<QLineEdit *>()->echoMode(), QLineEdit::Normal);
        QTest::keyClick(view->viewport()->findChild<QLineEdit *>(), Qt::Key_Escape);
        show->click();
        QCOMPARE(show->text(), QStringLiteral("Show Passwords"));
        QCOMPARE(delegate->displayText(password, QLocale()), QString(4, circle));

        // The two other delegates open no editor at all.
        QStyleOptionViewItem option;
        QVERIFY(!view->itemDelegateForColumn(1)->createEditor(view->viewport(), option, QModelIndex()));
    }

    void urlColumnHidesPassword()
    {
        Repository secret(QUrl(QStringLiteral("https://bob:hunter2@secret.test/repo")), false);
        Repository named(QUrl(QStringLiteral("https://carol:pw@named.test/repo")), false);
        named.setDisplayName(QStringLiteral("Named repository"));
        settings().setUserRepositories({ secret, named });
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        RepositoryItem *secretItem = repositoryItem(dialog, 2, 0);
        RepositoryItem *namedItem = repositoryItem(dialog, 2, 1);
        if (secretItem->repository() != secret)
            std::swap(secretItem, namedItem);

        QCOMPARE(secretItem->data(4, Qt::DisplayRole).toString(), QStringLiteral("https://bob@secret.test/repo"));
        QCOMPARE(secretItem->data(4, Qt::EditRole).toString(), QStringLiteral("https://bob@secret.test/repo"));
        QCOMPARE(namedItem->data(4, Qt::DisplayRole).toString(), QStringLiteral("Named repository"));
        QCOMPARE(namedItem->data(4, Qt::EditRole).toString(), QStringLiteral("https://carol@named.test/repo"));

        // Committing the editor's text unchanged keeps the address as it was.
        secretItem->setData(4, Qt::EditRole, secretItem->data(4, Qt::EditRole));
        namedItem->setData(4, Qt::EditRole, namedItem->data(4, Qt::EditRole));
        QCOMPARE(secretItem->repository(), secret);
        QCOMPARE(namedItem->repository(), named);
        clickOk(dialog);
        QCOMPARE(emitted.size(), 0);

        // Another host or user is another account: the password goes.
        secretItem->setData(4, Qt::EditRole, QStringLiteral("https://bob@other.test/repo"));
        QCOMPARE(secretItem->repository().url(), QUrl(QStringLiteral("https://bob@other.test/repo")));
        secretItem->setData(4, Qt::EditRole, QStringLiteral("https://eve:typed@other.test/repo"));
        QCOMPARE(secretItem->repository().url().password(), QStringLiteral("typed"));
    }

    void itemColumnsWriteRepository()
    {
        RepositoryItem item(repository(QStringLiteral("http://a.test/r"), false));
        item.setData(2, Qt::EditRole, QStringLiteral("user"));
        item.setData(3, Qt::EditRole, QStringLiteral("pass"));
        item.setData(4, Qt::EditRole, QStringLiteral("b.test/path"));
        item.setData(1, Qt::CheckStateRole, Qt::Unchecked);
        const Repository r = item.repository();
        QCOMPARE(r.username(), QStringLiteral("user"));
        QCOMPARE(r.password(), QStringLiteral("pass"));
        QCOMPARE(r.url(), QUrl(QStringLiteral("b.test/path"), QUrl::TolerantMode));
        QVERIFY(!r.isEnabled());
        QCOMPARE(item.data(2, Qt::DisplayRole).toString(), QStringLiteral("user"));
        QCOMPARE(item.data(0, Qt::UserRole).toBool(), false);
        item.setData(1, Qt::CheckStateRole, Qt::Checked);
        QVERIFY(item.repository().isEnabled());

        const RepositoryItem title(QStringLiteral("Group"));
        QCOMPARE(title.data(0, Qt::DisplayRole).toString(), QStringLiteral("Group"));
        QVERIFY(title.repository().isDefault());
        QVERIFY(title.repository().isEnabled());
        QVERIFY(title.repository().url().isEmpty());
    }

    void unchangedOkEmitsNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("no proxy") << 0;
        QTest::newRow("system proxy") << 1;
        QTest::newRow("manual proxy with credentials") << 2;
    }

    void unchangedOkEmitsNothing()
    {
        QFETCH(int, type);
        settings().setProxyType(Settings::ProxyType(type));
        setProxiesWithCredentials();
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        clickOk(dialog);
        QCOMPARE(emitted.size(), 0);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void proxyCredentialsKept_data()
    {
        QTest::addColumn<QString>("httpHost");
        QTest::addColumn<int>("httpPort");
        QTest::addColumn<bool>("httpKept");
        QTest::newRow("nothing edited but the cache path") << QStringLiteral("http.test") << 3128 << true;
        QTest::newRow("other port") << QStringLiteral("http.test") << 8080 << false;
        QTest::newRow("other host") << QStringLiteral("other.test") << 3128 << false;
    }

    void proxyCredentialsKept()
    {
        QFETCH(QString, httpHost);
        QFETCH(int, httpPort);
        QFETCH(bool, httpKept);
        settings().setProxyType(Settings::UserDefinedProxy);
        setProxiesWithCredentials();
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        child<QLineEdit>(dialog, "m_httpProxy")->setText(httpHost);
        child<QSpinBox>(dialog, "m_httpProxyPort")->setValue(httpPort);
        child<QLineEdit>(dialog, "m_cachePathLineEdit")->setText(m_dir->filePath(QStringLiteral("other")));
        clickOk(dialog);
        QCOMPARE(emitted.size(), 1);
        const Settings result = emitted.first().first().value<Settings>();
        QCOMPARE(result.proxyType(), Settings::UserDefinedProxy);
        const QNetworkProxy http = result.httpProxy();
        QCOMPARE(http.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(http.hostName(), httpHost);
        QCOMPARE(http.port(), quint16(httpPort));
        QCOMPARE(http.user(), httpKept ? QStringLiteral("proxyuser") : QString());
        QCOMPARE(http.password(), httpKept ? QStringLiteral("proxypass") : QString());
        // The FTP proxy was left alone in every row.
        QCOMPARE(result.ftpProxy(), settings().ftpProxy());
    }

    void emittedSettingsHoldNetworkValuesOnly()
    {
        settings().setProxyType(Settings::UserDefinedProxy);
        settings().setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("http.test"), 3128));
        settings().setFtpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("ftp.test"), 2121));
        QCOMPARE(settings().title(), QStringLiteral("Example Title"));
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        // The proxy fields keep their texts, but the system proxy carries none.
        child<QRadioButton>(dialog, "m_systemProxySettings")->setChecked(true);
        clickOk(dialog);
        QCOMPARE(emitted.size(), 1);
        const Settings result = emitted.first().first().value<Settings>();
        QCOMPARE(result.proxyType(), Settings::SystemProxy);
        QCOMPARE(result.httpProxy(), QNetworkProxy());
        QCOMPARE(result.ftpProxy(), QNetworkProxy());
        QVERIFY(result.title().isEmpty());
        QVERIFY(result.name().isEmpty());
        QVERIFY(result.targetDir().isEmpty());
        QCOMPARE(result.localCachePath(), settings().localCachePath());
        QCOMPARE(result.defaultRepositories(), settings().defaultRepositories());
        QCOMPARE(result.userRepositories(), settings().userRepositories());
        QCOMPARE(result.temporaryRepositories(), settings().temporaryRepositories());
        QVERIFY(!result.temporaryRepositoriesReplaceDefaults());
        // The core keeps its own settings until the controller applies these.
        QCOMPARE(settings().proxyType(), Settings::UserDefinedProxy);
        QCOMPARE(settings().title(), QStringLiteral("Example Title"));
    }

    void editsAreReported_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("replace flag") << QStringLiteral("replace");
        QTest::newRow("repository disabled") << QStringLiteral("uncheck");
        QTest::newRow("password") << QStringLiteral("password");
        QTest::newRow("repository removed") << QStringLiteral("remove");
        QTest::newRow("proxy type") << QStringLiteral("proxy");
    }

    void editsAreReported()
    {
        QFETCH(QString, edit);
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        if (edit == QLatin1String("replace")) {
            child<QCheckBox>(dialog, "m_useTmpRepositories")->setEnabled(true);
            child<QCheckBox>(dialog, "m_useTmpRepositories")->click();
        } else if (edit == QLatin1String("uncheck")) {
            repositoryItem(dialog, 0, 0)->setData(1, Qt::CheckStateRole, Qt::Unchecked);
        } else if (edit == QLatin1String("password")) {
            repositoryItem(dialog, 2, 0)->setData(3, Qt::EditRole, QStringLiteral("changed"));
        } else if (edit == QLatin1String("remove")) {
            view->setCurrentItem(repositoryItem(dialog, 1, 0));
            button(dialog, "m_removeRepository")->click();
        } else {
            child<QRadioButton>(dialog, "m_manualProxySettings")->setChecked(true);
        }
        clickOk(dialog);
        QCOMPARE(emitted.size(), 1);
    }

    void clearCache()
    {
        const QString path = settings().localCachePath();
        {
            // No cache was set up yet: nothing to clear.
            QVERIFY(!m_core->metadataCacheUsable());
            SettingsDialog unusable(m_core.get());
            QVERIFY(!button(unusable, "m_clearPushButton")->isEnabled());
        }
        m_core->resetMetadataCache(true);
        if (!m_core->metadataCacheUsable())
            QSKIP("This build's core has no metadata cache yet.");
        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        QSignalSpy clearRequested(&dialog, &SettingsDialog::clearLocalCacheClicked);
        auto *clear = button(dialog, "m_clearPushButton");
        auto *field = child<QLineEdit>(dialog, "m_cachePathLineEdit");
        QVERIFY(clear->isEnabled());

        // Only the cache in use can be cleared.
        field->setText(path + QLatin1String("-elsewhere"));
        QVERIFY(!clear->isEnabled());
        field->setText(path);
        QVERIFY(clear->isEnabled());

        // The request reaches the controller while the button is still
        // enabled; afterwards the button is done with.
        bool enabledDuringRequest = false;
        connect(&dialog, &SettingsDialog::clearLocalCacheClicked, this,
                [&] { enabledDuringRequest = clear->isEnabled(); });
        clear->click();
        QCOMPARE(clearRequested.size(), 1);
        QVERIFY(enabledDuringRequest);
        QVERIFY(!clear->isEnabled());
        field->setText(path + QLatin1String("x"));
        field->setText(path);
        QVERIFY(!clear->isEnabled());

        // A cleared cache is a change even when no value differs.
        clickOk(dialog);
        QCOMPARE(emitted.size(), 1);
        QCOMPARE(emitted.first().first().value<Settings>().localCachePath(), path);
    }

    void repositoryTest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("enabledAfter");
        QTest::newRow("working, enabled") << "/repo" << true << QMessageBox::Close << true << QString() << true;
        QTest::newRow("working, disabled, enable it")
            << "/repo" << false << QMessageBox::Yes << true << "Do you want to enable the repository?" << true;
        QTest::newRow("working, disabled, keep it")
            << "/repo" << false << QMessageBox::No << true << "Do you want to enable the repository?" << false;
        QTest::newRow("missing, enabled, disable it")
            << "/missing" << true << QMessageBox::Yes << false << "Do you want to disable the repository?" << false;
        QTest::newRow("missing, disabled")
            << "/missing" << false << QMessageBox::Close << false << QString() << false;
    }

    void repositoryTest()
    {
        QFETCH(QString, path);
        QFETCH(bool, enabled);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, passes);
        QFETCH(QString, question);
        QFETCH(bool, enabledAfter);

        TestServers::Nginx nginx(m_dir->filePath(QStringLiteral("nginx")));
        QVERIFY(TestServers::writeFile(nginx.wwwRoot() + QLatin1String("/repo/Updates.xml"), "<Updates/>"));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        Repository tested(nginx.url(path), false);
        tested.setEnabled(enabled);
        settings().setUserRepositories({ tested });

        SettingsDialog dialog(m_core.get());
        dialog.show();
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        RepositoryItem *item = repositoryItem(dialog, 2, 0);
        view->setCurrentItem(item);
        QVERIFY(button(dialog, "m_testRepository")->isEnabled());

        Answerer answerer(&dialog, answer);
        button(dialog, "m_testRepository")->click();
        QCOMPARE(answerer.boxes.size(), 1);
        const BoxSeen box = answerer.boxes.first();
        QVERIFY2(!box.formEnabled, "the tabs and buttons stay disabled while the result is shown");
        QCOMPARE(box.text, passes ? QStringLiteral("The repository was tested successfully.")
                                  : QStringLiteral("An error occurred while testing this repository."));
        QCOMPARE(box.detailedText.isEmpty(), passes);
        QCOMPARE(box.informativeText, question);
        QCOMPARE(box.buttons, question.isEmpty() ? QMessageBox::StandardButtons(QMessageBox::Close)
                                                 : QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(item->repository().isEnabled(), enabledAfter);
        QCOMPARE(item->data(1, Qt::CheckStateRole).toInt(), int(enabledAfter ? Qt::Checked : Qt::Unchecked));
        QVERIFY(child<QTabWidget>(dialog, "tabWidget")->isEnabled());
        QVERIFY(child<QDialogButtonBox>(dialog, "buttonBox")->isEnabled());
        QVERIFY(nginx.accessLog().contains(path + QLatin1String("/Updates.xml")));

        // Groups are not tested.
        view->setCurrentItem(group(dialog, 2));
        QMetaObject::invokeMethod(&dialog, "testRepository");
        QCOMPARE(answerer.boxes.size(), 1);
    }

    void repositoryTestKeepsEnteredCredentials()
    {
        TestServers::Nginx nginx(m_dir->filePath(QStringLiteral("nginx")));
        QVERIFY(TestServers::writeFile(nginx.wwwRoot() + QLatin1String("/auth/repo/Updates.xml"), "<Updates/>"));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorText()));
        settings().setUserRepositories({ Repository(nginx.url(QStringLiteral("/auth/repo")), false) });

        SettingsDialog dialog(m_core.get());
        QSignalSpy emitted(&dialog, &SettingsDialog::networkSettingsChanged);
        auto *view = child<QTreeWidget>(dialog, "m_repositoriesView");
        RepositoryItem *item = repositoryItem(dialog, 2, 0);
        view->setCurrentItem(item);
        Answerer answerer(&dialog, QMessageBox::Close, QStringLiteral("user"), QStringLiteral("secret"));
        button(dialog, "m_testRepository")->click();
        QCOMPARE(answerer.credentialDialogs, 1);
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("The repository was tested successfully."));
        QCOMPARE(item->repository().username(), QStringLiteral("user"));
        QCOMPARE(item->repository().password(), QStringLiteral("secret"));
        QCOMPARE(item->data(3, Qt::DisplayRole).toString(), QStringLiteral("secret"));

        // The credentials travel with the new settings, not into the core.
        clickOk(dialog);
        QCOMPARE(emitted.size(), 1);
        const QSet<Repository> users = emitted.first().first().value<Settings>().userRepositories();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.begin()->password(), QStringLiteral("secret"));
        QVERIFY(settings().userRepositories().begin()->password().isEmpty());
    }
};

QTEST_MAIN(tst_SettingsDialog)
#include "tst_settingsdialog.moc"
