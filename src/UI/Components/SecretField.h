#pragma once

#include "System/SecretBuffer.h"

class QLineEdit;

// A password field's text as a secret. QLineEdit::clear() lets its text go without zeroing it:
// the buffer it held stays in freed memory. Taking a share of that buffer before the clear leaves
// it to us alone (the field moves onto an empty text of its own), and it is zeroed where it lies.
namespace SecretField {

// The field's text, then the field emptied; the buffer it held is the returned secret's.
SecretBuffer take(QLineEdit& field);
// Empties the field and zeroes the text it held.
void clear(QLineEdit& field);

} // namespace SecretField
