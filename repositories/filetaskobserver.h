#pragma once

#include <QtCore/QCryptographicHash>
#include <QtCore/QObject>

#include <array>
#include <memory>

namespace Ostra {

class Sha1Hash;

// Abstract progress observer: a percentage and a one-line text.
class Observer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Observer)

public:
    Observer() = default;
    ~Observer() override = default;

    virtual int progressValue() const = 0;
    virtual QString progressText() const = 0;
};

// Follows one transfer of a file task: bytes against the expected total, a
// running hash and a speed sampled every 100 ms. Lives in the thread that
// creates it.
class FileTaskObserver : public Observer
{
    Q_OBJECT
    Q_DISABLE_COPY(FileTaskObserver)

public:
    explicit FileTaskObserver(QCryptographicHash::Algorithm algorithm);
    ~FileTaskObserver() override;

    int progressValue() const override;
    QString progressText() const override;

    QByteArray checkSum() const;
    void addCheckSumData(const QByteArray &data);
    void addCheckSumData(const char *data, qint64 length);

    void addSample(qint64 sample);
    void addBytesTransferred(qint64 bytes);
    void setBytesTransferred(qint64 bytes);
    void setBytesToTransfer(qint64 bytes);

    qint64 bytesTransferred() const { return m_bytesTransferred; }
    qint64 bytesToTransfer() const { return m_bytesToTransfer; }
    qint64 bytesPerSecond() const { return m_bytesPerSecond; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timerId = -1;
    int m_timerInterval = 100;
    qint64 m_bytesTransferred = 0;
    qint64 m_bytesToTransfer = 0;
    std::array<qint64, 50> m_samples {};
    int m_sampleIndex = 0;
    qint64 m_bytesPerSecond = 0;
    qint64 m_currentSpeedBin = 0;
    std::unique_ptr<QCryptographicHash> m_hash;
    std::unique_ptr<Sha1Hash> m_sha1; // the fast path for SHA-1
};

// Builds the remaining-time text " - %1%2%3%4 remaining." for s seconds
// (days, hours, minutes and, without minutes, seconds), shared by the
// downloaders, the observer and the archive download job.
QString remainingTimeText(qint64 seconds, const char *context);

// "R of T" with a unit shared by both sizes shown once, after T.
QString transferredOfTotalText(qint64 transferred, qint64 total, const char *context);

} // namespace Ostra
