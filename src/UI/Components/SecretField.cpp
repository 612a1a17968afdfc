/*
 * take() adopts the text buffer before the field clears; clear() clears that taken secret.
 */
#include "SecretField.h"

#include <QLineEdit>

namespace SecretField {

SecretBuffer take(QLineEdit& field)
{
    SecretBuffer text = SecretBuffer::adopt(field.text());
    field.clear();
    return text;
}

void clear(QLineEdit& field)
{
    take(field).clear();
}

} // namespace SecretField
