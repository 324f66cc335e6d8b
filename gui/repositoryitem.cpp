#include <gui/repositoryitem.h>

#include <QtCore/QCoreApplication>

namespace {

enum Column {
    TitleColumn = 0,
    UseColumn = 1,
    UsernameColumn = 2,
    PasswordColumn = 3,
    RepositoryColumn = 4
};

// The address as the tree shows and edits it: a password in the URL stays out
// of sight, like the one of the Password column.
QString visibleUrl(const Ostra::Repository &repository)
{
    return repository.url().toString(QUrl::RemovePassword);
}

} // namespace

RepositoryItem::RepositoryItem(const QString &title)
    : QTreeWidgetItem(QStringList(title), Type), m_repository(QUrl(), true)
{
}

RepositoryItem::RepositoryItem(const Ostra::Repository &repository)
    : QTreeWidgetItem(Type), m_repository(repository)
{
    if (!m_repository.isDefault())
        setFlags(flags() | Qt::ItemIsEditable);
}

QVariant RepositoryItem::data(int column, int role) const
{
    const bool textRole = role == Qt::DisplayRole || role == Qt::EditRole;
    switch (column) {
    case TitleColumn:
        if (textRole) {
            const QString title = QTreeWidgetItem::data(column, role).toString();
            return title.isEmpty() ? QStringLiteral(" ") : title;
        }
        if (role == Qt::UserRole)
            return m_repository.isDefault();
        break;
    case UseColumn:
        if (role == Qt::ToolTipRole)
            return QCoreApplication::translate("SettingsDialog", "Check this to use repository during fetch.");
        if (role == Qt::CheckStateRole)
            return m_repository.isEnabled() ? Qt::Checked : Qt::Unchecked;
        break;
    case UsernameColumn:
        if (textRole)
            return m_repository.username();
        if (role == Qt::ToolTipRole)
            return QCoreApplication::translate("SettingsDialog", "Add the username to authenticate on the server.");
        break;
    case PasswordColumn:
        if (textRole)
            return m_repository.password();
        if (role == Qt::ToolTipRole)
            return QCoreApplication::translate("SettingsDialog", "Add the password to authenticate on the server.");
        break;
    case RepositoryColumn:
        if (role == Qt::DisplayRole) {
            const QString name = m_repository.displayname();
            return name == m_repository.url().toString() ? visibleUrl(m_repository) : name;
        }
        // The editor works on the address itself, never on a display name
        // that would be taken for one.
        if (role == Qt::EditRole)
            return visibleUrl(m_repository);
        if (role == Qt::ToolTipRole)
            return QCoreApplication::translate("SettingsDialog",
                "The server's URL that contains a valid repository.");
        break;
    default:
        break;
    }
    return QTreeWidgetItem::data(column, role);
}

void RepositoryItem::setData(int column, int role, const QVariant &value)
{
    if (role == Qt::EditRole) {
        switch (column) {
        case UsernameColumn:
            m_repository.setUsername(value.toString());
            break;
        case PasswordColumn:
            m_repository.setPassword(value.toString());
            break;
        case RepositoryColumn: {
            QUrl url(value.toString(), QUrl::TolerantMode);
            // The editor never shows the URL's password: an address typed for
            // the same user at the same host keeps it.
            const QUrl held = m_repository.url();
            if (url.password().isEmpty() && !held.password().isEmpty() && url.userName() == held.userName()
                && url.host() == held.host()) {
                url.setPassword(held.password());
            }
            m_repository.setUrl(url);
            break;
        }
        default:
            break;
        }
    } else if (role == Qt::CheckStateRole && column == UseColumn) {
        m_repository.setEnabled(value.toInt() == Qt::Checked);
    }
    QTreeWidgetItem::setData(column, role, value);
}
