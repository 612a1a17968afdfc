#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Replacing a file's contents all at once or not at all. The bytes go into a new file beside it
// (QSaveFile), which is renamed over the old one only when every byte was written and synced to
// the disk; the folder is synced after the rename, so after a power cut the folder holds the old
// file or the new one. On a full disk or a quota, write(2) stops short with no error and Qt's
// buffered writes lose the failure in commit(); a network or quota file system may report its
// failure only at the sync, which commit() ignores: the new file is then dropped and the old one
// stays whole.
//
// A symbolic link at the path is followed, as QSaveFile does: the file it leads to is replaced and
// the link stays.
namespace WholeFile {

// Writes `bytes` as the file at `path`, with `permissions` when given (else those of the file
// replaced, or the default ones for a new file). Returns why it could not, in a few plain words
// ("the disk is full"), or nothing when the file holds the bytes.
std::optional<QString> write(const QString& path, const QByteArray& bytes,
                             std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The file a path leads to through symbolic links (the path itself when it is none); the last
// link's target even when that does not exist.
QString target(const QString& path);

// The plain words for a failed file operation's errno, as write() gives them.
QString reason(int error);

} // namespace WholeFile
