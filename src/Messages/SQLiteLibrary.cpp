#include "SQLiteLibrary.h"

#include <VarnoletCore/SharedLibrary.h>

const SQLiteLibrary* SQLiteLibrary::get()
{
    static const SQLiteLibrary* const functions = []() -> const SQLiteLibrary* {
        static const VarnoletCore::SharedLibrary library("libsqlite3.so.0");
        static SQLiteLibrary found;
        const bool complete =
            library.bind("sqlite3_open_v2", found.open) && library.bind("sqlite3_close_v2", found.close) &&
            library.bind("sqlite3_db_config", found.config) && library.bind("sqlite3_limit", found.limit) &&
            library.bind("sqlite3_progress_handler", found.progressHandler) &&
            library.bind("sqlite3_prepare_v2", found.prepare) && library.bind("sqlite3_finalize", found.finalize) &&
            library.bind("sqlite3_reset", found.reset) && library.bind("sqlite3_clear_bindings", found.clearBindings) &&
            library.bind("sqlite3_bind_int64", found.bindInt64) && library.bind("sqlite3_step", found.step) &&
            library.bind("sqlite3_column_int64", found.columnInt64) &&
            library.bind("sqlite3_column_type", found.columnType) &&
            library.bind("sqlite3_column_text", found.columnText) &&
            library.bind("sqlite3_column_blob", found.columnBlob) &&
            library.bind("sqlite3_column_bytes", found.columnBytes);
        return complete ? &found : nullptr;
    }();
    return functions;
}
