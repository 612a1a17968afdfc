#include <VarnoletCore/MIME.h>
#include <gtest/gtest.h>
TEST(MIME, Placeholder) {}
