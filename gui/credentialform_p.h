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

// A widget of the dialog under the given object name.
template<typename Widget>
Widget *newNamedWidget(QDialog *dialog, const char *name)
{
    auto *widget = new Widget(dialog);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A line edit that hides what is typed.
inline QLineEdit *newPasswordEdit(QDialog *dialog, const char *name)
{
    auto *edit = newNamedWidget<QLineEdit>(dialog, name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The OK and Cancel buttons both forms end with, accepting or rejecting the dialog.
inline QDialogButtonBox *newOkCancelButtons(QDialog *dialog)
{
    auto *buttonBox = newNamedWidget<QDialogButtonBox>(dialog, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttonBox;
}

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
        infotext = newNamedWidget<QLabel>(dialog, "infotext");
        verticalLayout->addWidget(infotext);

        formLayout = new QFormLayout;
        formLayout->setObjectName(QStringLiteral("formLayout"));
        usernameLabel = newNamedWidget<QLabel>(dialog, "usernameLabel");
        formLayout->setWidget(0, QFormLayout::LabelRole, usernameLabel);
        usernameLineEdit = newNamedWidget<QLineEdit>(dialog, "usernameLineEdit");
        formLayout->setWidget(0, QFormLayout::FieldRole, usernameLineEdit);
        passwordLabel = newNamedWidget<QLabel>(dialog, "passwordLabel");
        formLayout->setWidget(1, QFormLayout::LabelRole, passwordLabel);
        passwordLineEdit = newPasswordEdit(dialog, "passwordLineEdit");
        formLayout->setWidget(1, QFormLayout::FieldRole, passwordLineEdit);
        usernameLabel->setBuddy(usernameLineEdit);
        passwordLabel->setBuddy(passwordLineEdit);
        verticalLayout->addLayout(formLayout);

        buttonBox = newOkCancelButtons(dialog);
        verticalLayout->addWidget(buttonBox);

        retranslateUi(dialog);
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

        label = newNamedWidget<QLabel>(dialog, "label");
        label->setWordWrap(false);
        gridLayout->addWidget(label, 0, 0, 1, 2);

        label_4 = newNamedWidget<QLabel>(dialog, "label_4");
        gridLayout->addWidget(label_4, 1, 0, 1, 1);

        siteDescription = newNamedWidget<QLabel>(dialog, "siteDescription");
        QFont font = siteDescription->font();
        font.setWeight(QFont::Bold);
        siteDescription->setFont(font);
        siteDescription->setWordWrap(true);
        // The realm comes from the server: never let it render markup.
        siteDescription->setTextFormat(Qt::PlainText);
        gridLayout->addWidget(siteDescription, 1, 1, 1, 1);

        label_2 = newNamedWidget<QLabel>(dialog, "label_2");
        gridLayout->addWidget(label_2, 2, 0, 1, 1);
        userEdit = newNamedWidget<QLineEdit>(dialog, "userEdit");
        gridLayout->addWidget(userEdit, 2, 1, 1, 1);

        label_3 = newNamedWidget<QLabel>(dialog, "label_3");
        gridLayout->addWidget(label_3, 3, 0, 1, 1);
        passwordEdit = newPasswordEdit(dialog, "passwordEdit");
        gridLayout->addWidget(passwordEdit, 3, 1, 1, 1);
        label_2->setBuddy(userEdit);
        label_3->setBuddy(passwordEdit);

        gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0, 1, 1);

        buttonBox = newOkCancelButtons(dialog);
        gridLayout->addWidget(buttonBox, 5, 0, 1, 2);

        retranslateUi(dialog);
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
