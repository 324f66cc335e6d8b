#include <repositories/filetaskobserver.h>

#include <repositories/sha1hash.h>

#include <foundation/utils.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimerEvent>

namespace Ostra {

QString remainingTimeText(qint64 s, const char *context)
{
    const qint64 days = s / 86400;
    const qint64 hours = s / 3600 - 24 * days;
    const qint64 minutes = s / 60 - 60 * (s / 3600);

    const QString daysText = days > 0
        ? QCoreApplication::translate(context, "%n day(s), ", "", int(days)) : QString();
    const QString hoursText = hours > 0
        ? QCoreApplication::translate(context, "%n hour(s), ", "", int(hours)) : QString();
    const QString minutesText = minutes > 0
        ? QCoreApplication::translate(context, "%n minute(s)", "", int(minutes)) : QString();
    QString secondsText;
    if (minutesText.isEmpty() && s % 60 >= 0) {
        const qint64 n = s % 60 == 0 ? 1 : s % 60;
        secondsText = QCoreApplication::translate(context, "%n second(s)", "", int(n));
    }
    return QCoreApplication::translate(context, " - %1%2%3%4 remaining.")
        .arg(daysText, hoursText, minutesText, secondsText);
}

QString transferredOfTotalText(qint64 transferred, qint64 total, const char *context)
{
    QString received = formatByteSize(transferred, 2);
    const QString all = formatByteSize(total, 2);
    const int blank = all.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        const QString unit = all.mid(blank);
        if (received.endsWith(unit))
            received.chop(unit.size());
    }
    return QCoreApplication::translate(context, "%1 of %2").arg(received, all);
}

FileTaskObserver::FileTaskObserver(QCryptographicHash::Algorithm algorithm)
{
    if (algorithm == QCryptographicHash::Sha1)
        m_sha1 = std::make_unique<Sha1Hash>();
    else
        m_hash = std::make_unique<QCryptographicHash>(algorithm);
    m_timerId = startTimer(m_timerInterval, Qt::CoarseTimer);
}

FileTaskObserver::~FileTaskObserver()
{
    if (m_timerId >= 0)
        killTimer(m_timerId);
}

int FileTaskObserver::progressValue() const
{
    if (m_bytesToTransfer <= 0 || m_bytesToTransfer < m_bytesTransferred)
        return 0;
    return int((m_bytesTransferred * 100) / m_bytesToTransfer);
}

QString FileTaskObserver::progressText() const
{
    static const char context[] = "Ostra::FileTaskObserver";
    QString text;
    if (m_bytesToTransfer > 0) {
        text = transferredOfTotalText(m_bytesTransferred, m_bytesToTransfer, context);
    } else if (m_bytesTransferred >= 1) {
        text = QCoreApplication::translate(context, "%1 received.")
                   .arg(formatByteSize(m_bytesTransferred, 2));
    }
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += QCoreApplication::translate(context, "(%1/sec)").arg(formatByteSize(m_bytesPerSecond, 2));

    if (m_bytesToTransfer > 0 && m_bytesPerSecond > 0) {
        const qint64 s = (m_bytesToTransfer - m_bytesTransferred) / m_bytesPerSecond;
        text += remainingTimeText(s, context);
    } else {
        text += QCoreApplication::translate(context, " - unknown time remaining.");
    }
    return text;
}

QByteArray FileTaskObserver::checkSum() const
{
    return m_sha1 ? m_sha1->result() : m_hash->result();
}

void FileTaskObserver::addCheckSumData(const QByteArray &data)
{
    addCheckSumData(data.constData(), data.size());
}

void FileTaskObserver::addCheckSumData(const char *data, qint64 length)
{
    if (m_sha1)
        m_sha1->addData(data, length);
    else
        m_hash->addData(QByteArrayView(data, length));
}

void FileTaskObserver::addSample(qint64 sample)
{
    m_currentSpeedBin += sample;
}

void FileTaskObserver::addBytesTransferred(qint64 bytes)
{
    m_bytesTransferred += bytes;
}

void FileTaskObserver::setBytesTransferred(qint64 bytes)
{
    m_bytesTransferred = bytes;
}

void FileTaskObserver::setBytesToTransfer(qint64 bytes)
{
    m_bytesToTransfer = bytes;
}

void FileTaskObserver::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
    m_samples[uint(m_sampleIndex) % m_samples.size()] = m_currentSpeedBin;
    ++m_sampleIndex;
    m_currentSpeedBin = 0;
    m_bytesPerSecond = 0;

    const int n = qMin(m_sampleIndex, int(m_samples.size()));
    qint64 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += m_samples[size_t(i)];
    const qint64 average = sum / n;
    m_bytesPerSecond = qint64((1000.0 / m_timerInterval) * average);
}

} // namespace Ostra
