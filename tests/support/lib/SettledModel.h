#pragma once

// Waiting for the model's readings: ingest() hands each message to the reading pool and the item
// lands later on the main thread, so a test that expects the item at once first waits here.

#include "Model/AppModel.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace TestSupport {

// Runs the event loop until every message handed to the model's ingest() has landed. The guard
// only keeps a broken build from hanging the suite; it is no measure of speed. False when it fired.
inline bool settle(AppModel& model)
{
    if (!model.isReading()) {
        return true;
    }
    QEventLoop loop;
    QObject::connect(&model, &AppModel::readingsSettled, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(std::chrono::minutes(2));
    loop.exec();
    return !model.isReading();
}

} // namespace TestSupport
