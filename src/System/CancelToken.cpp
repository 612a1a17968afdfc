/*
 * A token's copies share one QObject whose flag marks cancellation and whose signal reaches the
 * actions linked to it.
 */
#include "CancelToken.h"

#include <QObject>

#include <atomic>

class CancelTokenState : public QObject {
    Q_OBJECT
public:
    std::atomic<bool> cancelled{false};

signals:
    void didCancel();
};

CancelToken::CancelToken() : m_state(std::make_shared<CancelTokenState>()) {}

void CancelToken::cancel() const
{
    // The exchange lets only the first cancel emit, so linked actions are scheduled once.
    if (!m_state->cancelled.exchange(true)) {
        emit m_state->didCancel();
    }
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancelToken::check() const
{
    if (isCancelled()) {
        throw Cancelled();
    }
}

QMetaObject::Connection CancelToken::onCancel(const QObject* context, std::function<void()> action) const
{
    if (isCancelled()) {
        // The signal has already fired, so the action is queued directly and no connection is
        // returned.
        QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(action), Qt::QueuedConnection);
        return {};
    }
    return QObject::connect(m_state.get(), &CancelTokenState::didCancel, context, std::move(action),
                            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

#include "CancelToken.moc"
