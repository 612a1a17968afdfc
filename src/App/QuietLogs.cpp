// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <glib.h>

#include "QuietLogs.h"

#include <QtGlobal>

namespace QuietLogs {

namespace {

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

void dropGLibMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput dropGLibRecord(GLogLevelFlags, const GLogField*, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

void dropGLibPrint(const gchar*) {}

} // namespace

void install()
{
    qInstallMessageHandler(dropQtMessage);
    // Structured logging goes through the writer, the classic g_log() through the default handler,
    // and g_printerr() (used by g_warning's fallbacks and some libraries) through its own handler.
    g_log_set_writer_func(dropGLibRecord, nullptr, nullptr);
    g_log_set_default_handler(dropGLibMessage, nullptr);
    g_set_printerr_handler(dropGLibPrint);
}

} // namespace QuietLogs
