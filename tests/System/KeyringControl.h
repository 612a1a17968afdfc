#pragma once

// What the keyring tests ask of the private gnome-keyring they started, beside the code under test.

#include <libsecret/secret.h>

#include "SecretFailure.h"
#include "System/Secrets.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace KeyringControl {

// A connection of the test's own, never the process's shared one: that one may have been made
// while the keyring was still starting, and keeps what it saw then.
inline ::SecretService* openService(GError** error)
{
    return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr,
                                    error);
}

inline bool hasDefaultCollection()
{
    GError* error = nullptr;
    ::SecretService* service = openService(&error);
    if (service == nullptr) {
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    const bool found = collection != nullptr;
    if (collection != nullptr) {
        g_object_unref(collection);
    }
    g_object_unref(service);
    return found;
}

// Ready once its login collection is there and it answers our reads. The daemon takes its name on
// the bus before it has made that collection: a store that came first would have to create one,
// behind a prompt.
inline bool waitUntilReady()
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (hasDefaultCollection() &&
            failureOf([] { Secrets::readBlocking("probe@ready"); }) == Secrets::Code::success) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

inline void lockEverything()
{
    GError* error = nullptr;
    ::SecretService* service = openService(&error);
    ASSERT_NE(service, nullptr) << error->message;
    GList* collections = secret_service_get_collections(service);
    // An empty list would leave nothing locked, and the checks after it would test nothing.
    ASSERT_NE(collections, nullptr);
    EXPECT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), 0);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
}

} // namespace KeyringControl
