#pragma once

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace Ostra {
namespace Internal {

// Intro text, a bold detail line, user and password fields, Ok and Cancel.
inline void buildForm(QDialog *dialog, const QString &intro, const QString &detail, QLineEdit **userEdit,
               QLineEdit **passwordEdit)
{
    auto *layout = new QVBoxLayout(dialog);
    auto *introLabel = new QLabel(intro, dialog);
    introLabel->setObjectName(QStringLiteral("introLabel"));
    introLabel->setWordWrap(true);
    layout->addWidget(introLabel);

    auto *detailLabel = new QLabel(detail, dialog);
    detailLabel->setObjectName(QStringLiteral("detailLabel"));
    detailLabel->setWordWrap(true);
    detailLabel->setTextFormat(Qt::PlainText);
    QFont font = detailLabel->font();
    font.setBold(true);
    detailLabel->setFont(font);
    layout->addWidget(detailLabel);

    auto *form = new QFormLayout;
    *userEdit = new QLineEdit(dialog);
    (*userEdit)->setObjectName(QStringLiteral("userEdit"));
    *passwordEdit = new QLineEdit(dialog);
    (*passwordEdit)->setObjectName(QStringLiteral("passwordEdit"));
    (*passwordEdit)->setEchoMode(QLineEdit::Password);
    form->addRow(QDialog::tr("Username:"), *userEdit);
    form->addRow(QDialog::tr("Password:"), *passwordEdit);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->setModal(true);
}

} // namespace Internal
} // namespace Ostra
