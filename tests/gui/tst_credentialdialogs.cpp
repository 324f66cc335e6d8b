// The proxy and server credential dialogs as real widgets: what they show for
// a request, which fields they fill in, and what an accepted or rejected
// dialog hands back.
#include <gui/proxycredentialsdialog.h>
#include <gui/serverauthenticationdialog.h>

#include <QtCore/QTimer>
#include <QtNetwork/QAuthenticator>
#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace Ostra;

namespace {

// Builds a task item whose credentials travel the way the server dialog reads them: inside a
// QAuthenticator stored under TaskRole::Authenticator. An empty password gives an item that
// carries only a user name.
FileTaskItem itemWithAuthenticator(const QString &user, const QString &password)
{
    FileTaskItem item(QStringLiteral("http://repo.test/Updates.xml"));
    QAuthenticator auth;
    auth.setUser(user);
    auth.setPassword(password);
    // The variant holds its own copy of the authenticator, so user and password have to be set
    // before this insert; later changes to auth would not reach the item.
    item.insert(TaskRole::Authenticator, QVariant::fromValue(auth));
    return item;
}

// Finds a child by object name and fails the test when it is missing.
template<typename T>
T *child(const QWidget &parent, const char *name)
{
    // The lookup matches type as well as name and searches the whole subtree, so a widget of
    // another class with the same object name does not count.
    T *widget = parent.findChild<T *>(QString::fromLatin1(name));
    // qWarning only logs the name. The null pointer goes back to the caller, which is why the
    // label, site and grid lookups are each followed by QVERIFY.
    if (!widget)
        qWarning("missing child %s", name);
    return widget;
}

} // namespace

// Qt Test runs each private slot as a test function, except those ending in _data, which supply
// the rows for the slot they are named after. Every test builds its own dialog on the stack or in
// a smart pointer, so no state passes from one test to the next.
class tst_CredentialDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Checks the freshly built dialog first, then types a password and presses OK from inside the
    // modal loop, and finally reads the results from the closed dialog.
    void serverAuthentication()
    {
        ServerAuthenticationDialog dialog(QStringLiteral("Realm at repo.test"),
                                          itemWithAuthenticator(QStringLiteral("alice"), QString()));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.objectName(), QStringLiteral("Ostra__ServerAuthenticationDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Server Requires Authentication"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // Read before exec(), so this is the size the dialog has after construction, not one
        // changed by showing it.
        QCOMPARE(dialog.size(), QSize(330, 137));

        auto *label = child<QLabel>(dialog, "label");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("You need to supply a username and password to access this site."));
        QVERIFY(!label->wordWrap());
        auto *site = child<QLabel>(dialog, "siteDescription");
        QVERIFY(site);
        QCOMPARE(site->text(), QStringLiteral("Realm at repo.test"));
        QCOMPARE(site->font().weight(), QFont::Bold);
        QVERIFY(site->wordWrap());
        QCOMPARE(site->textFormat(), Qt::PlainText);

        // The grid places each widget where scripts and styles expect it.
        auto *grid = child<QGridLayout>(dialog, "gridLayout");
        QVERIFY(grid);
        // Turns a widget into its grid cell as { row, column, rowSpan, columnSpan }. For the
        // button box, { 5, 0, 1, 2 } means row 5, starting at column 0, one row high and two
        // columns wide.
        const auto cellOf = [grid](QWidget *widget) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
            return QList<int> { row, column, rowSpan, columnSpan };
        };
        // The parentheses around the list are needed: the preprocessor does not treat braces as
        // grouping, so its commas would otherwise split it into extra QCOMPARE arguments.
        QCOMPARE(cellOf(label), (QList<int> { 0, 0, 1, 2 }));
        QCOMPARE(cellOf(site), (QList<int> { 1, 1, 1, 1 }));
        QCOMPARE(cellOf(child<QLineEdit>(dialog, "userEdit")), (QList<int> { 2, 1, 1, 1 }));
        QCOMPARE(cellOf(child<QLineEdit>(dialog, "passwordEdit")), (QList<int> { 3, 1, 1, 1 }));
        QCOMPARE(cellOf(child<QDialogButtonBox>(dialog, "buttonBox")), (QList<int> { 5, 0, 1, 2 }));
        QCOMPARE(child<QLabel>(dialog, "label_2")->text(), QStringLiteral("Username:"));
        QCOMPARE(child<QLabel>(dialog, "label_3")->text(), QStringLiteral("Password:"));

        auto *password = child<QLineEdit>(dialog, "passwordEdit");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.enteredUserName(), QStringLiteral("alice"));
        QCOMPARE(dialog.user(), QStringLiteral("alice"));
        QVERIFY(dialog.enteredPassword().isEmpty());

        // exec() blocks, so the input must be queued before it. The zero timer fires only once the
        // event loop started by exec() is running, and by then the click can end that loop.
        QTimer::singleShot(0, &dialog, [&dialog, password] {
            password->setText(QStringLiteral("s3cret"));
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // exec() returns a plain int, and QCOMPARE wants both sides to have the same type, hence
        // the cast of the enum value.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        // Accepting only hides this stack-allocated dialog; its line edits still exist, so both
        // getters can be read after exec() returns.
        QCOMPARE(dialog.enteredPassword(), QStringLiteral("s3cret"));
        QCOMPARE(dialog.password(), QStringLiteral("s3cret"));
    }

    // Rows cover an item with a source but no authenticator, a default-constructed item, and an
    // authenticator with and without a password. The column names and types must match the QFETCH
    // calls in serverPrefill().
    void serverPrefill_data()
    {
        QTest::addColumn<FileTaskItem>("item");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no authenticator")
            << FileTaskItem(QStringLiteral("http://repo.test/x")) << QString() << QString();
        QTest::newRow("empty item") << FileTaskItem() << QString() << QString();
        QTest::newRow("user only") << itemWithAuthenticator(QStringLiteral("bob"), QString())
                                   << QStringLiteral("bob") << QString();
        QTest::newRow("user and password") << itemWithAuthenticator(QStringLiteral("bob"), QStringLiteral("pw"))
                                           << QStringLiteral("bob") << QStringLiteral("pw");
    }

    // The dialog is never shown here, so the fields can only have been filled by its constructor.
    void serverPrefill()
    {
        QFETCH(FileTaskItem, item);
        QFETCH(QString, user);
        QFETCH(QString, password);
        ServerAuthenticationDialog dialog(QStringLiteral("x"), item);
        // QString's == treats null and empty as equal, so the QString() in a row matches an empty
        // field.
        QCOMPARE(child<QLineEdit>(dialog, "userEdit")->text(), user);
        QCOMPARE(child<QLineEdit>(dialog, "passwordEdit")->text(), password);
    }

    // Follows the proxy dialog from the values carried by the QNetworkProxy, through replacement
    // by the setters, to the values read after OK.
    void proxyCredentials()
    {
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 3128, QStringLiteral("bob"),
                            QStringLiteral("hunter2"));
        ProxyCredentialsDialog dialog(proxy);
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.objectName(), QStringLiteral("Ostra__ProxyCredentialsDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Proxy Credentials"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.size(), QSize(262, 114));
        QCOMPARE(child<QLabel>(dialog, "infotext")->text(),
                 QStringLiteral("The proxy proxy.test:3128 requires a username and password."));

        auto *form = child<QFormLayout>(dialog, "formLayout");
        QVERIFY(form);
        auto *user = child<QLineEdit>(dialog, "usernameLineEdit");
        auto *password = child<QLineEdit>(dialog, "passwordLineEdit");
        // Rows count from 0 and FieldRole is the input side of a row, so this pins the user name
        // above the password.
        QCOMPARE(form->itemAt(0, QFormLayout::FieldRole)->widget(), user);
        QCOMPARE(form->itemAt(1, QFormLayout::FieldRole)->widget(), password);
        QCOMPARE(child<QLabel>(dialog, "usernameLabel")->text(), QStringLiteral("Username:"));
        QCOMPARE(child<QLabel>(dialog, "passwordLabel")->text(), QStringLiteral("Password:"));
        QCOMPARE(user->placeholderText(), QStringLiteral("Username"));
        QCOMPARE(password->placeholderText(), QStringLiteral("Password"));

        // Both fields open with what the proxy carries; the password masked.
        QCOMPARE(dialog.enteredUserName(), QStringLiteral("bob"));
        QCOMPARE(dialog.enteredPassword(), QStringLiteral("hunter2"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // displayText() is what the field paints, while enteredPassword() above still returns the
        // real text.
        QVERIFY(!password->displayText().contains(QLatin1String("hunter2")));

        // New values replace bob and hunter2 before the dialog opens, so the checks after exec()
        // can tell the current field contents from what the proxy supplied.
        dialog.setUserName(QStringLiteral("carol"));
        dialog.setPassword(QStringLiteral("pw"));
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.enteredUserName(), QStringLiteral("carol"));
        QCOMPARE(dialog.userName(), QStringLiteral("carol"));
        QCOMPARE(dialog.enteredPassword(), QStringLiteral("pw"));
        QCOMPARE(dialog.password(), QStringLiteral("pw"));
    }

    // Rows cover the ends of the 16-bit port range and a missing host. Port 65535 must appear
    // without a digit group separator, and an empty host with port 0 leaves just ":0" in the
    // sentence.
    void proxyInfoText_data()
    {
        QTest::addColumn<QNetworkProxy>("proxy");
        QTest::addColumn<QString>("text");
        QTest::newRow("no credentials, port 80")
            << QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("10.0.0.1"), 80)
            << QStringLiteral("The proxy 10.0.0.1:80 requires a username and password.");
        QTest::newRow("highest port")
            << QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("p.test"), 65535)
            << QStringLiteral("The proxy p.test:65535 requires a username and password.");
        QTest::newRow("no host, port 0")
            << QNetworkProxy(QNetworkProxy::HttpProxy, QString(), 0)
            << QStringLiteral("The proxy :0 requires a username and password.");
    }

    void proxyInfoText()
    {
        QFETCH(QNetworkProxy, proxy);
        QFETCH(QString, text);
        ProxyCredentialsDialog dialog(proxy);
        QCOMPARE(child<QLabel>(dialog, "infotext")->text(), text);
        // None of the rows gives the proxy a user or password, so both fields must start empty.
        QVERIFY(dialog.enteredUserName().isEmpty());
        QVERIFY(dialog.enteredPassword().isEmpty());
    }

    // Two flags make four rows: which dialog is built, and whether it is dismissed by Escape or by
    // the Cancel button.
    void rejectedByCancelAndEscape_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("escape");
        QTest::newRow("proxy, Cancel") << true << false;
        QTest::newRow("proxy, Escape") << true << true;
        QTest::newRow("server, Cancel") << false << false;
        QTest::newRow("server, Escape") << false << true;
    }

    void rejectedByCancelAndEscape()
    {
        QFETCH(bool, proxy);
        QFETCH(bool, escape);
        // Holding either dialog through the QDialog base lets one body serve both, and the pointer
        // frees it even when a failing QCOMPARE returns early.
        std::unique_ptr<QDialog> dialog;
        if (proxy)
            dialog = std::make_unique<ProxyCredentialsDialog>(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("p"), 1));
        else
            dialog = std::make_unique<ServerAuthenticationDialog>(QStringLiteral("x"), FileTaskItem());
        QDialog *shown = dialog.get();
        QTimer::singleShot(0, shown, [shown, escape] {
            // Escape goes to the dialog itself, where QDialog turns it into reject(); the other
            // branch goes through the button box. Both have to end exec() with Rejected.
            if (escape)
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(shown->exec(), int(QDialog::Rejected));
    }
};

// Supplies main() with the application object that widgets need before any dialog is built. The
// moc include after it is required because the Q_OBJECT class is declared in a source file, not a
// header.
QTEST_MAIN(tst_CredentialDialogs)
#include "tst_credentialdialogs.moc"
