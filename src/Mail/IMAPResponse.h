#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One complete server response. `text` holds every line, each decoded as UTF-8 (invalid sequences
// become U+FFFD) and joined with nothing in between, without CRLF; the «{n}» marker of a literal is
// part of it, the literal's bytes are not. `literals` holds those bytes in the order they arrived.
struct IMAPResponse {
    QString text;
    std::vector<QByteArray> literals;
};
