#pragma once

#include <gui/packagemanagerpage.h>

#include <QtCore/QMap>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTextBrowser;
QT_END_NAMESPACE

namespace Ostra {

// Shows the licences of the components about to be installed, highest
// priority first; Next stays disabled until the acceptance box is ticked.
// An acceptance holds only for the licences it was given for: entering the
// page with another set of licences clears the box.
class LicenseAgreementPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(LicenseAgreementPage)

    // Turns a click on the acceptance label into a click on the box.
    class ClickForwarder : public QObject
    {
    public:
        explicit ClickForwarder(QCheckBox *checkBox);

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        QCheckBox *m_checkBox;
    };

public:
    explicit LicenseAgreementPage(PackageManagerCore *core);

    bool isComplete() const override;
    void enterPage() override;

private Q_SLOTS:
    void openLicenseUrl(const QUrl &url);
    void currentItemChanged(QListWidgetItem *current);

private:
    void addLicenseItems();
    void updateAcceptTexts();
    // Licence name to text, as listed now.
    QMap<QString, QString> listedLicenses() const;

    QListWidget *m_licenseListWidget;
    QTextBrowser *m_textBrowser;
    QCheckBox *m_acceptCheckBox;
    QLabel *m_acceptLabel;
    QMap<QString, QString> m_acceptedLicenses;
};

} // namespace Ostra
