#pragma once

#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace Ostra {
namespace Internal {

// The widgets of the proxy credentials dialog. The object names are fixed:
// control scripts and automatic answers find the fields by them.
class ProxyCredentialsForm
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *infotext = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *usernameLabel = nullptr;
    QLineEdit *usernameLineEdit = nullptr;
    QLabel *passwordLabel = nullptr;
    QLineEdit *passwordLineEdit = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("Ostra__ProxyCredentialsDialog"));
        dialog->resize(262, 114);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        infotext = new QLabel(dialog);
        infotext->setObjectName(QStringLiteral("infotext"));
        verticalLayout->addWidget(infotext);

        formLayout = new QFormLayout;
        formLayout->setObjectName(QStringLiteral("formLayout"));
        usernameLabel = new QLabel(dialog);
        usernameLabel->setObjectName(QStringLiteral("usernameLabel"));
        formLayout->setWidget(0, QFormLayout::LabelRole, usernameLabel);
        usernameLineEdit = new QLineEdit(dialog);
        usernameLineEdit->setObjectName(QStringLiteral("usernameLineEdit"));
        formLayout->setWidget(0, QFormLayout::FieldRole, usernameLineEdit);
        passwordLabel = new QLabel(dialog);
        passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
        formLayout->setWidget(1, QFormLayout::LabelRole, passwordLabel);
        passwordLineEdit = new QLineEdit(dialog);
        passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
        passwordLineEdit->setEchoMode(QLineEdit::Password);
        formLayout->setWidget(1, QFormLayout::FieldRole, passwordLineEdit);
        usernameLabel->setBuddy(usernameLineEdit);
        passwordLabel->setBuddy(passwordLineEdit);
        verticalLayout->addLayout(formLayout);

        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        verticalLayout->addWidget(buttonBox);

        retranslateUi(dialog);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }

    void retranslateUi(QDialog *dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("Ostra::ProxyCredentialsDialog", "Dialog"));
        infotext->setText(QCoreApplication::translate("Ostra::ProxyCredentialsDialog",
            "The proxy %1 requires a username and password."));
        usernameLabel->setText(QCoreApplication::translate("Ostra::ProxyCredentialsDialog", "Username:"));
        usernameLineEdit->setPlaceholderText(QCoreApplication::translate("Ostra::ProxyCredentialsDialog",
            "Username"));
        passwordLabel->setText(QCoreApplication::translate("Ostra::ProxyCredentialsDialog", "Password:"));
        passwordLineEdit->setPlaceholderText(QCoreApplication::translate("Ostra::ProxyCredentialsDialog",
            "Password"));
    }
};

// The widgets of the server authentication dialog, in one grid.
class ServerAuthenticationForm
{
public:
    QGridLayout *gridLayout = nullptr;
    QLabel *label = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *siteDescription = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *userEdit = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void setupUi(QDialog *dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("Ostra__ServerAuthenticationDialog"));
        dialog->resize(330, 137);
        gridLayout = new QGridLayout(dialog);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));

        label = new QLabel(dialog);
        label->setObjectName(QStringLiteral("label"));
        label->setWordWrap(false);
        gridLayout->addWidget(label, 0, 0, 1, 2);

        label_4 = new QLabel(dialog);
        label_4->setObjectName(QStringLiteral("label_4"));
        gridLayout->addWidget(label_4, 1, 0, 1, 1);

        siteDescription = new QLabel(dialog);
        siteDescription->setObjectName(QStringLiteral("siteDescription"));
        QFont font = siteDescription->font();
        font.setWeight(QFont::Bold);
        siteDescription->setFont(font);
        siteDescription->setWordWrap(true);
        // The realm comes from the server: never let it render markup.
        siteDescription->setTextFormat(Qt::PlainText);
        gridLayout->addWidget(siteDescription, 1, 1, 1, 1);

        label_2 = new QLabel(dialog);
        label_2->setObjectName(QStringLiteral("label_2"));
        gridLayout->addWidget(label_2, 2, 0, 1, 1);
        userEdit = new QLineEdit(dialog);
        userEdit->setObjectName(QStringLiteral("userEdit"));
        gridLayout->addWidget(userEdit, 2, 1, 1, 1);

        label_3 = new QLabel(dialog);
        label_3->setObjectName(QStringLiteral("label_3"));
        gridLayout->addWidget(label_3, 3, 0, 1, 1);
        passwordEdit = new QLineEdit(dialog);
        passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
        passwordEdit->setEchoMode(QLineEdit::Password);
        gridLayout->addWidget(passwordEdit, 3, 1, 1, 1);
        label_2->setBuddy(userEdit);
        label_3->setBuddy(passwordEdit);

        gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0, 1, 1);

        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        gridLayout->addWidget(buttonBox, 5, 0, 1, 2);

        retranslateUi(dialog);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    }

    void retranslateUi(QDialog *dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("Ostra::ServerAuthenticationDialog",
            "Server Requires Authentication"));
        label->setText(QCoreApplication::translate("Ostra::ServerAuthenticationDialog",
            "You need to supply a username and password to access this site."));
        label_4->setText(QString());
        siteDescription->setText(QCoreApplication::translate("Ostra::ServerAuthenticationDialog", "%1 at %2"));
        label_2->setText(QCoreApplication::translate("Ostra::ServerAuthenticationDialog", "Username:"));
        label_3->setText(QCoreApplication::translate("Ostra::ServerAuthenticationDialog", "Password:"));
    }
};

} // namespace Internal
} // namespace Ostra
